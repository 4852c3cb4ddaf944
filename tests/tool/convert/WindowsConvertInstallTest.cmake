# The installed kelvara.exe converts with FFmpeg's DLLs beside it, and the
# install carries FFmpeg's licence; taken away from beside it, those DLLs are
# not looked for where the current folder or PATH holds copies of them: the
# conversion fails and writes nothing. Run with -DBUILD, -DEMULATOR,
# -DSAMPLE and -DWORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/elsewhere)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install: ${err}")
endif()
set(prefix ${WORK}/prefix)
foreach(file bin/kelvara.exe lib/kelvara/kelvara_convert.dll share/licenses/ffmpeg/LICENSE.md
             share/licenses/ffmpeg/COPYING.LGPLv2.1 share/licenses/ffmpeg/SOURCE.txt)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()
set(dlls)
foreach(library avformat avcodec avutil)
  file(GLOB dll ${prefix}/bin/${library}-*.dll)
  if(NOT dll)
    message(FATAL_ERROR "the install has no ${library} DLL beside kelvara.exe")
  endif()
  list(APPEND dlls ${dll})
endforeach()
file(COPY ${SAMPLE} DESTINATION ${WORK})
get_filename_component(input ${SAMPLE} NAME)

execute_process(COMMAND ${EMULATOR} ${prefix}/bin/kelvara.exe convert --no-progress ${input} installed.mkv
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed kelvara.exe convert: status ${status}: ${err}")
endif()
execute_process(COMMAND ffprobe -v error -show_entries stream=codec_name -of csv=p=0 installed.mkv
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE codecs ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT codecs MATCHES "h264")
  message(FATAL_ERROR "ffprobe installed.mkv: ${codecs} ${err}")
endif()

# The DLLs in the current folder and in a folder on PATH, none beside the tool.
file(COPY ${dlls} DESTINATION ${WORK})
file(COPY ${dlls} DESTINATION ${WORK}/elsewhere)
file(REMOVE ${dlls})
execute_process(COMMAND ${CMAKE_COMMAND} -E env "WINEPATH=Z:${WORK}/elsewhere"
    ${EMULATOR} ${prefix}/bin/kelvara.exe convert --no-progress ${input} planted.mkv
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "cannot load .*kelvara_convert.dll.*not beside the executable")
  message(FATAL_ERROR "with FFmpeg's DLLs only in the current folder and on PATH: status ${status}: ${err}")
endif()
if(EXISTS ${WORK}/planted.mkv)
  message(FATAL_ERROR "planted.mkv was written")
endif()
