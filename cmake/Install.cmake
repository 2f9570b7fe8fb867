include(CMakePackageConfigHelpers)

install(TARGETS vantorix_sdk vantorix_sdk_static EXPORT vantorix_sdkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/vantorix_sdk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The platform layer's headers come along: a host builds its views and
# controllers with them.
install(DIRECTORY src/platform DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantorix_sdk
  FILES_MATCHING PATTERN "*.h")
foreach(dir session events login overlay watermark)
  install(DIRECTORY src/${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantorix_sdk
    FILES_MATCHING PATTERN "*.h")
endforeach()

install(EXPORT vantorix_sdkTargets NAMESPACE vantorix_sdk::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vantorix_sdk)
configure_package_config_file(cmake/vantorix_sdkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vantorix_sdkConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vantorix_sdk)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantorix_sdkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantorix_sdkConfig.cmake
  ${PROJECT_BINARY_DIR}/vantorix_sdkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vantorix_sdk)

file(RELATIVE_PATH VANTORIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/vantorix_sdk.pc.in ${PROJECT_BINARY_DIR}/vantorix_sdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantorix_sdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
