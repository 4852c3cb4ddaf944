# kelvara.exe under wine: an output that is the input is refused and the
# input stays byte for byte; two outputs naming one file are refused; a failed
# extract leaves no partial file and an old output as it was (replaced with
# --force only); NUL is written in place as the device; "-" writes the
# video to standard output. Run with -DTOOL, -DEMULATOR, -DSAMPLE and -DWORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${SAMPLE} DESTINATION ${WORK})
get_filename_component(input ${SAMPLE} NAME)
file(SHA256 ${WORK}/${input} original)

# Runs the tool in the work folder and expects `status`; the rest are its arguments.
function(run status)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE got OUTPUT_FILE ${WORK}/stdout.bin ERROR_VARIABLE err)
  if(NOT got EQUAL status)
    message(FATAL_ERROR "kelvara ${ARGN}: status ${got}, expected ${status}: ${err}")
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../helpers/ExpectIn.cmake)

function(expect_no_temporary_files)
  file(GLOB left ${WORK}/.*.kelvara-*)
  if(left)
    message(FATAL_ERROR "left behind: ${left}")
  endif()
endfunction()

run(2 extract ${input} --video ${input})
expect_in("${err}" "is the input")
run(2 extract ${input} --audio ./${input})
expect_in("${err}" "is the input")
run(2 extract ${input} --video v.h264 --audio v.h264)
expect_in("${err}" "named as two outputs")
file(SHA256 ${WORK}/${input} now)
if(NOT now STREQUAL original)
  message(FATAL_ERROR "the input was changed")
endif()

run(0 extract ${input} --video v.h264 --audio a.raw)
expect_in("${err}" "video: 200 frames")
expect_no_temporary_files()

file(WRITE ${WORK}/garbage.bin "this is no stream at all, only words, and more words to fill a little room")
file(WRITE ${WORK}/keep.h264 "old contents")
run(1 extract garbage.bin --video keep.h264 --force)
file(READ ${WORK}/keep.h264 kept)
if(NOT kept STREQUAL "old contents")
  message(FATAL_ERROR "a failed extract changed an old output")
endif()
expect_no_temporary_files()

# An old output is kept without --force and replaced by a finished one with it.
run(1 extract ${input} --video keep.h264)
expect_in("${err}" "exists; give --force to overwrite it")
run(0 extract ${input} --video keep.h264 --force)
file(SHA256 ${WORK}/keep.h264 replaced)
file(SHA256 ${WORK}/v.h264 video)
if(NOT replaced STREQUAL video)
  message(FATAL_ERROR "the old output was not replaced by the video")
endif()

run(0 extract ${input} --video -)
file(SHA256 ${WORK}/stdout.bin piped)
if(NOT piped STREQUAL video)
  message(FATAL_ERROR "--video - did not write the video to standard output unchanged")
endif()
expect_in("${err}" "to standard output")

# NUL is the device, written in place: no file is made or renamed there.
run(0 extract ${input} --video NUL)
expect_in("${err}" "video: 200 frames, 96008 bytes to NUL")
expect_no_temporary_files()

# A path that begins with a slash is a path, not a Windows-style option.
run(0 extract ${WORK}/${input} --video ${WORK}/slash.h264)
file(SHA256 ${WORK}/slash.h264 slashed)
if(NOT slashed STREQUAL video)
  message(FATAL_ERROR "an output path beginning with / was not written")
endif()
