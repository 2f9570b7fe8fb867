include(CMakePackageConfigHelpers)

install(TARGETS vantorix_sdk vantorix_sdk_static EXPORT vantorix_sdkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Only the public headers; the SDL2 backend's comes with its library.
install(DIRECTORY include/vantorix_sdk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "sdl2" EXCLUDE)
install(EXPORT vantorix_sdkTargets NAMESPACE vantorix_sdk::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vantorix_sdk)

# The SDL2 backend, a component of its own: vantorix_sdk::vantorix_sdl2.
if(TARGET vantorix_sdl2)
  install(TARGETS vantorix_sdl2 EXPORT vantorix_sdkSdl2Targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY include/vantorix_sdk/sdl2 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantorix_sdk)
  install(EXPORT vantorix_sdkSdl2Targets NAMESPACE vantorix_sdk::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vantorix_sdk)
endif()

configure_package_config_file(cmake/vantorix_sdkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vantorix_sdkConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vantorix_sdk)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantorix_sdkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantorix_sdkConfig.cmake
  ${PROJECT_BINARY_DIR}/vantorix_sdkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vantorix_sdk)

file(RELATIVE_PATH VANTORIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
# One file per library: a program linking a shared one is not asked for
# the static library's dependencies.
set(pc_names vantorix_sdk vantorix_sdk_static)
if(TARGET vantorix_sdk_c)
  list(APPEND pc_names vantorix_sdk_c)
endif()
foreach(name ${pc_names})
  configure_file(cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
