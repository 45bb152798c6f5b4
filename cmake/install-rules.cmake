# Installs the libraries, their public headers, a CMake package and a pkg-config file, so that
# another project can find_package(kalvosh) and link kalvosh::check (and kalvosh::report).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KALVOSH_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/kalvosh")

install(TARGETS kalvosh_check kalvosh_report kalvosh_console kalvosh_win32
        EXPORT kalvoshTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalvosh)
install(TARGETS kalvosh RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES check/kalvosh.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalvosh/check)
install(FILES report/value_text.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalvosh/report)

install(EXPORT kalvoshTargets NAMESPACE kalvosh:: DESTINATION ${KALVOSH_CMAKE_DIR})
configure_package_config_file(cmake/kalvoshConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/kalvoshConfig.cmake
                              INSTALL_DESTINATION ${KALVOSH_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kalvoshConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kalvoshConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/kalvoshConfigVersion.cmake
        DESTINATION ${KALVOSH_CMAKE_DIR})

configure_file(cmake/kalvosh.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kalvosh.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kalvosh.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
