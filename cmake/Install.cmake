# What `cmake --install` puts in place: the public header, the library, the
# command-line tool, a CMake package (find_package(KelvaraModule) gives the
# target KelvaraModule::KelvaraModule) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS KelvaraModule EXPORT KelvaraModuleTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KelvaraModule.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET kelvara)
  # The installed tool finds the installed library beside it, wherever the prefix.
  set_target_properties(kelvara PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS kelvara RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET kelvara_convert)
  # Where the installed tool looks for its converter.
  install(TARGETS kelvara_convert LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kelvara)
endif()

set(KELVARA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KelvaraModule)
install(EXPORT KelvaraModuleTargets NAMESPACE KelvaraModule:: DESTINATION ${KELVARA_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KelvaraModuleConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KelvaraModuleConfig.cmake INSTALL_DESTINATION ${KELVARA_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KelvaraModuleConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KelvaraModuleConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KelvaraModuleConfigVersion.cmake DESTINATION ${KELVARA_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved or installed with --prefix.
file(RELATIVE_PATH KELVARA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kelvaramodule.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kelvaramodule.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kelvaramodule.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
