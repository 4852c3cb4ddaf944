# Builds the Python extension with clang's AddressSanitizer (LeakSanitizer
# with it) in a build folder of its own, and runs test_hostile.py in the
# machine's python3 with the sanitizer's runtime preloaded, so that a bad
# access, a use after free or a leak of the extension fails the test. The
# interpreter's own allocations that live until its exit are suppressed
# (asan-python.supp); the extension's never are.
#   cmake -DSOURCE=... -DWORK=... -DPYTHON=... -DCLANG=... -P AsanTest.cmake
set(flags "-fsanitize=address -fno-omit-frame-pointer -shared-libasan")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
          -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANG}++ -DKELVARA_BUILD_TESTS=OFF
          -DPython_EXECUTABLE=${PYTHON} "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_CXX_FLAGS=${flags}"
          "-DCMAKE_SHARED_LINKER_FLAGS=${flags}" "-DCMAKE_MODULE_LINKER_FLAGS=${flags}"
          "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the sanitized extension failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target _kelvara -j 2 RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the sanitized extension failed")
endif()

execute_process(COMMAND ${CLANG}++ -print-file-name=libclang_rt.asan-x86_64.so OUTPUT_VARIABLE runtime
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${runtime}")
  message(FATAL_ERROR "clang's AddressSanitizer runtime not found")
endif()
set(here ${CMAKE_CURRENT_LIST_DIR})
set(sanitized_python ${CMAKE_COMMAND} -E env LD_PRELOAD=${runtime} PYTHONPATH=${WORK}/python
    PYTHONDONTWRITEBYTECODE=1 TZ=UTC
    "ASAN_OPTIONS=detect_leaks=1:malloc_context_size=2:abort_on_error=0:detect_odr_violation=0"
    "LSAN_OPTIONS=suppressions=${here}/asan-python.supp:print_suppressions=0" ${PYTHON})

# First a library that leaks on purpose: the leak must be reported, or the
# run below would pass whatever the extension leaks.
separate_arguments(flag_list UNIX_COMMAND "${flags}")
execute_process(COMMAND ${CLANG} -shared -fPIC -g ${flag_list} ${here}/LeakCanary.c -o ${WORK}/libleakcanary.so
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the leak canary failed")
endif()
execute_process(
  COMMAND ${sanitized_python} -c "import ctypes; ctypes.CDLL('${WORK}/libleakcanary.so').kelvara_leak_canary()"
  RESULT_VARIABLE rc ERROR_VARIABLE report)
if(rc EQUAL 0 OR NOT report MATCHES "LeakSanitizer: detected memory leaks.*kelvara_leak_canary")
  message(FATAL_ERROR "LeakSanitizer did not report the canary's leak (status ${rc}):\n${report}")
endif()

execute_process(COMMAND ${sanitized_python} -m pytest -q -p no:cacheprovider ${here}/test_hostile.py
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "test_hostile.py failed under AddressSanitizer (status ${rc})")
endif()
