# kelvara.exe convert under wine, one test per input and container
# (WindowsConvertTest.cmake): every format of the samples, whose G.711 audio
# an MP4 carries as AAC, and the AVI fixture of H.265 with pictures out of
# decoding order; and the DHAV sample written to standard output. The
# packets are compared with those of the Linux kelvara of the native build,
# where built.
set(KELVARA_LINUX_TOOL ${PROJECT_SOURCE_DIR}/build/native/bin/kelvara
  CACHE FILEPATH "The Linux kelvara whose converted files the Windows one's are compared with")
# name|input|whether its MP4 must have AAC audio|written to a file or stdout|options
set(windows_convert_cases
  "dhav|samples/camera.dav|aac|file|"
  "jfav|samples/camera-jfav.dav|aac|file|"
  "startcode_v0|samples/startcode-v0.bin|aac|file|"
  "startcode_v1|samples/startcode-v1.bin|aac|file|--variant 1"
  "avi|samples/camera.avi|aac|file|"
  "avi_hevc|tests/fixtures/avi/hevc-320x240-15fps-alaw-hev1.avi|-|file|"
  "dhav_stdout|samples/camera.dav|aac|stdout|")
foreach(case IN LISTS windows_convert_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 input)
  list(GET fields 2 audio)
  list(GET fields 3 to)
  set(options "")
  list(LENGTH fields count)
  if(count GREATER 4)
    list(GET fields 4 options)
  endif()
  foreach(container mkv mp4)
    set(test kelvara_convert_windows_${name}_${container})
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:kelvara> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
              -DINPUT=${PROJECT_SOURCE_DIR}/${input} "-DOPTIONS=${options}" -DCONTAINER=${container}
              -DEXPECT_AAC=$<STREQUAL:${audio},aac> -DSTDOUT=$<STREQUAL:${to},stdout>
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
