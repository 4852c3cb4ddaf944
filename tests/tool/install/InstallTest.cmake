# Installs the build into a fresh prefix, then builds the tiny host twice
# against what was installed, once through the CMake package and once through
# the pkg-config file, and runs both on a sample.
#   cmake -DBUILD=... -DWORK=... -DHOST=... -DSAMPLE=... -DCC=... [-DFLAGS=...] -P InstallTest.cmake
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_frames program)
  run(${program} ${SAMPLE})
  if(NOT last_output MATCHES "^type 8, 401 frames, 401 kept")
    message(FATAL_ERROR "${program} printed: ${last_output}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(installed include/KelvaraModule.h bin/kelvara)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run(${prefix}/bin/kelvara info --no-progress ${SAMPLE})
if(NOT last_output MATCHES "DHAV \\(8\\)")
  message(FATAL_ERROR "the installed tool printed: ${last_output}")
endif()

# Where the build has a converter, the installed tool finds it in the prefix.
file(GLOB_RECURSE converter ${prefix}/*/kelvara_convert.so)
if(converter)
  run(${prefix}/bin/kelvara convert ${SAMPLE} ${WORK}/converted.mkv)
  file(SIZE ${WORK}/converted.mkv converted_size)
  if(converted_size LESS 1000)
    message(FATAL_ERROR "the installed converter wrote ${converted_size} bytes")
  endif()
endif()

run(${CMAKE_COMMAND} -S ${HOST} -B ${WORK}/cmake-host -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC}
    "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" "-DCMAKE_BUILD_RPATH=${prefix}/lib")
run(${CMAKE_COMMAND} --build ${WORK}/cmake-host)
expect_frames(${WORK}/cmake-host/host)

file(GLOB_RECURSE pc_files ${prefix}/*/kelvaramodule.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs kelvaramodule)
string(STRIP "${last_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
run(${CC} ${extra} ${HOST}/host.c ${pc_flags} -Wl,-rpath,${prefix}/lib -o ${WORK}/pc-host)
expect_frames(${WORK}/pc-host)
message(STATUS "installed package and pkg-config file both build a working host")
