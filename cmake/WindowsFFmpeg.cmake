# FFmpeg's libraries for the Windows build of `kelvara convert`: the DLLs
# that scripts/windows-ffmpeg.sh cross-builds from Debian's source package
# into a prefix under the build folder. Where that prefix holds a finished
# build, gives the target kelvara_windows_ffmpeg (libavformat, libavcodec and
# libavutil, imported), the DLLs in KELVARA_WINDOWS_FFMPEG_DLLS and the
# licence folder in KELVARA_WINDOWS_FFMPEG_LICENCES, and sets
# KELVARA_FFMPEG_FOUND; otherwise the converter is left out.
set(KELVARA_WINDOWS_FFMPEG_PREFIX "${PROJECT_SOURCE_DIR}/build/win32-ffmpeg/prefix"
  CACHE PATH "FFmpeg's libraries cross-built for 32-bit Windows (scripts/windows-ffmpeg.sh)")
set(KELVARA_FFMPEG_FOUND FALSE)
set(prefix ${KELVARA_WINDOWS_FFMPEG_PREFIX})
# The script writes its stamp last, after a build and install that succeeded.
if(NOT EXISTS ${prefix}/kelvara-ffmpeg.stamp)
  message(STATUS "FFmpeg's libraries for Windows are not built in ${prefix} (scripts/windows-ffmpeg.sh)")
  return()
endif()
# A build of another version than the Linux build links is out of date: the
# script makes the new one.
file(STRINGS ${prefix}/kelvara-ffmpeg.stamp built LIMIT_COUNT 1)
execute_process(COMMAND dpkg-query -W -f=\${Version} libavformat-dev
  OUTPUT_VARIABLE linux_version RESULT_VARIABLE status ERROR_QUIET)
if(status EQUAL 0 AND NOT built STREQUAL "ffmpeg ${linux_version}")
  message(WARNING "${prefix} holds ${built}, but the Linux build links FFmpeg ${linux_version}: "
                  "kelvara convert is left out until scripts/windows-ffmpeg.sh has built that version")
  return()
endif()

add_library(kelvara_windows_ffmpeg INTERFACE)
set(KELVARA_WINDOWS_FFMPEG_DLLS)
foreach(library avformat avcodec avutil)
  file(GLOB dll ${prefix}/bin/${library}-*.dll)
  if(NOT dll OR NOT EXISTS ${prefix}/lib/lib${library}.dll.a)
    message(STATUS "${prefix} lacks lib${library}: kelvara convert is left out")
    return()
  endif()
  add_library(kelvara_windows_${library} SHARED IMPORTED)
  set_target_properties(kelvara_windows_${library} PROPERTIES
    IMPORTED_LOCATION ${dll}
    IMPORTED_IMPLIB ${prefix}/lib/lib${library}.dll.a
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
  target_link_libraries(kelvara_windows_ffmpeg INTERFACE kelvara_windows_${library})
  list(APPEND KELVARA_WINDOWS_FFMPEG_DLLS ${dll})
endforeach()
set(KELVARA_WINDOWS_FFMPEG_LICENCES ${prefix}/share/licenses/ffmpeg)
set(KELVARA_FFMPEG_FOUND TRUE)
message(STATUS "FFmpeg's libraries for Windows: ${prefix}")
