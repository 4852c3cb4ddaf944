# kelvara.exe convert under wine, judged on Linux: the file it writes is read
# by ffprobe and decoded by ffmpeg without a word on standard error, an MP4
# carries audio as AAC only (and has it where -DEXPECT_AAC is 1), and its packets (stream, pts, dts, flags and the
# MD5 of the data) are those of the file that the Linux kelvara writes from
# the same input. Run with -DTOOL, -DEMULATOR, -DINPUT, -DOPTIONS (words apart by spaces),
# -DCONTAINER (mkv or mp4), -DLINUX_TOOL and -DWORK; with -DSTDOUT=1 both
# tools write to standard output ("-", MP4 then as fragments).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${INPUT} DESTINATION ${WORK})
get_filename_component(input ${INPUT} NAME)
separate_arguments(OPTIONS UNIX_COMMAND "${OPTIONS}")

function(check what status err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${what}: status ${status}: ${err}")
  endif()
endfunction()

# The packets of `file` as ffprobe lists them, one line each, and its streams.
function(probe file)
  execute_process(COMMAND ffprobe -v error -show_data_hash MD5 -of compact=nk=0
      -show_entries packet=stream_index,pts,dts,flags,data_hash ${file}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE packets ERROR_VARIABLE err)
  check("ffprobe ${file}" "${status}" "${err}")
  execute_process(COMMAND ffprobe -v error -of csv=p=0 -show_entries stream=codec_type,codec_name ${file}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE streams ERROR_VARIABLE err)
  check("ffprobe ${file}" "${status}" "${err}")
  string(STRIP "${streams}" streams)
  string(REPLACE "\n" "; " streams "${streams}")
  set(packets "${packets}" PARENT_SCOPE)
  set(streams "${streams}" PARENT_SCOPE)
endfunction()

# Converts the input into `output` with the tool that the rest of the arguments run.
function(convert output)
  if(STDOUT)
    execute_process(COMMAND ${ARGN} convert --no-progress ${input} - --format ${CONTAINER} ${OPTIONS}
      WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_FILE ${WORK}/${output} ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${ARGN} convert --no-progress ${input} ${output} ${OPTIONS}
      WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
  endif()
  set(status "${status}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

set(windows windows.${CONTAINER})
convert(${windows} ${EMULATOR} ${TOOL})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kelvara.exe convert ${input} ${windows}: status ${status}: ${err}")
endif()
message(STATUS "kelvara.exe: ${err}")

probe(${windows})
message(STATUS "${windows}: ${streams}")
if(NOT streams MATCHES "(^|; )(h264|hevc),video(;|$)")
  message(FATAL_ERROR "${windows} has no H.264 or H.265 video: ${streams}")
endif()
if(CONTAINER STREQUAL "mp4")
  string(REGEX REPLACE "(^|; )aac,audio" "" others "${streams}")
  if(others MATCHES ",audio")
    message(FATAL_ERROR "${windows} has audio other than AAC: ${streams}")
  endif()
  if(EXPECT_AAC AND NOT streams MATCHES "(^|; )aac,audio(;|$)")
    message(FATAL_ERROR "${windows} has no AAC audio: ${streams}")
  endif()
endif()
string(REGEX MATCHALL "\n" lines "${packets}")
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "${windows} holds no packets")
endif()
execute_process(COMMAND ffmpeg -nostdin -v error -i ${windows} -f null -
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
check("ffmpeg -f null ${windows}" "${status}" "${err}")

if(NOT EXISTS ${LINUX_TOOL})
  message(STATUS "comparison with the Linux kelvara skipped: ${LINUX_TOOL} is not built")
  return()
endif()
set(linux linux.${CONTAINER})
convert(${linux} ${LINUX_TOOL})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kelvara convert ${input} ${linux}: status ${status}: ${err}")
endif()
set(windows_packets "${packets}")
set(windows_streams "${streams}")
probe(${linux})
if(NOT windows_streams STREQUAL streams)
  message(FATAL_ERROR "streams differ: ${windows_streams} (Windows) and ${streams} (Linux)")
endif()
if(NOT windows_packets STREQUAL packets)
  file(WRITE ${WORK}/windows-packets.txt "${windows_packets}")
  file(WRITE ${WORK}/linux-packets.txt "${packets}")
  message(FATAL_ERROR "the packets differ: see ${WORK}/windows-packets.txt and linux-packets.txt")
endif()
message(STATUS "${count} packets, the same as the Linux kelvara's")
