# Installs the build into a fresh prefix and imports the installed package
# from there with the build's interpreter, so that the extension finds the
# installed library beside it and reads a sample.
#   cmake -DBUILD=... -DWORK=... -DPYTHON=... -DPACKAGE_DIR=... -DSAMPLE=... -P InstallTest.cmake
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PACKAGE_DIR} PYTHONDONTWRITEBYTECODE=1
          ${PYTHON} -c "import kelvara; print(kelvara.__file__, kelvara.info('${SAMPLE}')['records'])"
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^${prefix}/${PACKAGE_DIR}/kelvara/__init__.py 401")
  message(FATAL_ERROR "the installed package did not read the sample: ${out}\n${err}")
endif()
