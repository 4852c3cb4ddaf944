# Installs the build into a fresh prefix and finds the plugin there, in
# lib/gstreamer-1.0, with the license it declares.
#   cmake -DBUILD=<build tree> -DWORK=<scratch folder> [-DINSPECT=gst-inspect-1.0] -P InstallTest.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
set(plugins ${WORK}/prefix/lib/gstreamer-1.0)
if(NOT EXISTS ${plugins}/libgstkelvara.so)
  message(FATAL_ERROR "no libgstkelvara.so in ${plugins}")
endif()
if(NOT INSPECT)
  return()  # a sanitizer build's plugin loads only beside its runtime
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env GST_PLUGIN_PATH=${plugins} GST_REGISTRY=${WORK}/registry.bin
                        ${INSPECT} kelvara
  RESULT_VARIABLE inspected OUTPUT_VARIABLE description ERROR_VARIABLE errors)
if(NOT inspected EQUAL 0)
  message(FATAL_ERROR "gst-inspect-1.0 kelvara failed: ${errors}")
endif()
foreach(expected "Filename +${plugins}/libgstkelvara.so" "License +unknown" "kelvarademux: " "application/x-kelvara: dav")
  if(NOT description MATCHES "${expected}")
    message(FATAL_ERROR "gst-inspect-1.0 kelvara does not show '${expected}':\n${description}")
  endif()
endforeach()
