# Installs the libraries that other programs use, kalvosh::check and kalvosh::text, with their
# public headers, a CMake package (with the components check and text) and pkg-config files, so
# that another project can find_package(kalvosh) or ask pkg-config for kalvosh or kalvosh-text.
# The program is installed too when it is built (KALVOSH_BUILD_PROGRAM); the report, the console
# writer and the stand-in are not. The top CMakeLists.txt includes this with KALVOSH_INSTALL.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KALVOSH_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/kalvosh")
set(KALVOSH_INCLUDE_DIR "${CMAKE_INSTALL_INCLUDEDIR}/kalvosh")

# A shared build installs the shared twins (cmake/library.cmake) under the same names.
set(KALVOSH_INSTALLED_LIBRARIES kalvosh_check kalvosh_text)
if(BUILD_SHARED_LIBS)
  list(TRANSFORM KALVOSH_INSTALLED_LIBRARIES APPEND _shared)
endif()
install(TARGETS ${KALVOSH_INSTALLED_LIBRARIES}
        EXPORT kalvoshTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${KALVOSH_INCLUDE_DIR})
if(KALVOSH_BUILD_PROGRAM)
  install(TARGETS kalvosh RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The public headers as the build lays them out (cmake/headers.cmake), all under include/kalvosh:
# users include them from the include folder (<kalvosh/check/kalvosh.h>, <kalvosh/kalvosh.h>)
# or, as before, from include/kalvosh (<check/kalvosh.h>).
foreach(header IN LISTS KALVOSH_PUBLIC_HEADER_FILES)
  file(RELATIVE_PATH public ${KALVOSH_PUBLIC_INCLUDE_DIR} ${header})
  get_filename_component(public_dir ${public} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${public_dir})
endforeach()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalvosh)

install(EXPORT kalvoshTargets NAMESPACE kalvosh:: DESTINATION ${KALVOSH_CMAKE_DIR})
configure_package_config_file(cmake/kalvoshConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/kalvoshConfig.cmake
                              INSTALL_DESTINATION ${KALVOSH_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kalvoshConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kalvoshConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/kalvoshConfigVersion.cmake
        DESTINATION ${KALVOSH_CMAKE_DIR})

# pkg-config: the prefix is found from where the .pc file lies, so the installed tree can be
# moved or installed with --prefix anywhere.
file(RELATIVE_PATH KALVOSH_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" KALVOSH_PC_TO_PREFIX "${KALVOSH_PC_TO_PREFIX}")
# Static libraries name the C++ runtime they need (cmake/library.cmake), so that a program that
# the C compiler links gets it too.
set(KALVOSH_PC_RUNTIME "")
if(NOT BUILD_SHARED_LIBS)
  foreach(runtime IN LISTS KALVOSH_CXX_RUNTIME)
    string(APPEND KALVOSH_PC_RUNTIME " -l${runtime}")
  endforeach()
endif()
foreach(pc IN ITEMS kalvosh kalvosh-text)
  configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
