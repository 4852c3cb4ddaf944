# kelvara.exe carve under wine, on three threads: a recording cut into blocks
# and shuffled among zeros and text comes back byte for byte, the AVI file
# whole as found, and the manifest gives the image's SHA-256 (the system's
# digest, as CMake's own gives it); a folder that is not empty is refused, and
# one with no stopped carve cannot be resumed. Run with -DTOOL, -DEMULATOR,
# -DPYTHON, -DSOURCE (this folder), -DSAMPLES and -DWORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${PYTHON} ${SOURCE}/ShuffledImage.py ${SAMPLES}/camera.dav ${SAMPLES}/camera.avi disk.img
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the image could not be made")
endif()

function(carve status)
  execute_process(COMMAND ${EMULATOR} ${TOOL} carve --no-progress disk.img ${ARGN} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL status)
    message(FATAL_ERROR "kelvara carve ${ARGN}: status ${got}, expected ${status}: ${out}${err}")
  endif()
  set(said "${out}${err}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../helpers/ExpectIn.cmake)

function(expect_same_file made original)
  file(SHA256 ${made} a)
  file(SHA256 ${original} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${made} is not ${original} byte for byte")
  endif()
endfunction()

carve(0 -o recovered --threads 3)
expect_in("${said}" "1 recording (401 frames")
expect_in("${said}" "1 AVI file, 0 findings")
file(GLOB recordings ${WORK}/recovered/ch00-*.dav)
file(GLOB avi ${WORK}/recovered/avi-at-*.avi)
list(LENGTH recordings count)
if(NOT count EQUAL 1 OR NOT avi)
  message(FATAL_ERROR "expected one recording and one AVI file, found: ${recordings} ${avi}")
endif()
expect_same_file(${recordings} ${SAMPLES}/camera.dav)
expect_same_file(${avi} ${SAMPLES}/camera.avi)
file(SHA256 ${WORK}/disk.img image)
file(READ ${WORK}/recovered/manifest.json manifest)
expect_in("${manifest}" "\"sha256\": \"${image}\"")
file(SHA256 ${SAMPLES}/camera.dav recording)
expect_in("${manifest}" "\"sha256\": \"${recording}\"")
file(GLOB_RECURSE scratch ${WORK}/recovered/.kelvara-carve-*)
if(scratch)
  message(FATAL_ERROR "scratch files left: ${scratch}")
endif()

carve(1 -o recovered)
expect_in("${said}" "is not empty")
carve(1 -o recovered --resume)
expect_in("${said}" "no carve to resume")
