# Install rules: `cmake --install <build> --prefix P` puts every engine module's library and
# public headers under P and a package config, so that another project finds the engine with
# find_package(Vorn) and links vorn::<module> (see examples/).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The game is the program on top, not part of the engine a project links.
function(vorn_install_module name target)
  if(name STREQUAL "game")
    return()
  endif()
  # Installed shared modules find each other beside themselves.
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name} INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} EXPORT VornTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()

function(vorn_install_package)
  install(EXPORT VornTargets NAMESPACE vorn:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vorn)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VornConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/VornConfig.cmake
                                INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vorn)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VornConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/VornConfig.cmake ${PROJECT_BINARY_DIR}/VornConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vorn)
endfunction()
