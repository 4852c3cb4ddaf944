# kelvara.exe convert under wine, one test per input and container
# (WindowsConvertTest.cmake): every format of the samples, whose G.711 audio
# an MP4 carries as AAC, and the AVI fixture of H.265 with pictures out of
# decoding order. The packets are compared with those of the Linux kelvara
# of the native build, where built.
set(KELVARA_LINUX_TOOL ${PROJECT_SOURCE_DIR}/build/native/bin/kelvara
  CACHE FILEPATH "The Linux kelvara whose converted files the Windows one's are compared with")
# name|input|whether its MP4 must have AAC audio|options
set(windows_convert_cases
  "dhav|samples/camera.dav|aac|"
  "jfav|samples/camera-jfav.dav|aac|"
  "startcode_v0|samples/startcode-v0.bin|aac|"
  "startcode_v1|samples/startcode-v1.bin|aac|--variant 1"
  "avi|samples/camera.avi|aac|"
  "avi_hevc|tests/fixtures/avi/hevc-320x240-15fps-alaw-hev1.avi|-|")
foreach(case IN LISTS windows_convert_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 input)
  list(GET fields 2 audio)
  set(options "")
  list(LENGTH fields count)
  if(count GREATER 3)
    list(GET fields 3 options)
  endif()
  foreach(container mkv mp4)
    set(test kelvara_convert_windows_${name}_${container})
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:kelvara> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
              -DINPUT=${PROJECT_SOURCE_DIR}/${input} "-DOPTIONS=${options}" -DCONTAINER=${container}
              -DEXPECT_AAC=$<STREQUAL:${audio},aac>
              -DLINUX_TOOL=${KELVARA_LINUX_TOOL} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${test}
              -P ${CMAKE_CURRENT_LIST_DIR}/WindowsConvertTest.cmake)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "WINEDEBUG=-all"
      SKIP_REGULAR_EXPRESSION "comparison with the Linux kelvara skipped")
  endforeach()
endforeach()

add_test(NAME kelvara_convert_windows_install
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DSAMPLE=${PROJECT_SOURCE_DIR}/samples/camera.dav -DWORK=${CMAKE_CURRENT_BINARY_DIR}/convert-install
          -P ${CMAKE_CURRENT_LIST_DIR}/WindowsConvertInstallTest.cmake)
set_tests_properties(kelvara_convert_windows_install PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
