# Packages of what the build installs (cmake/install-rules.cmake): the libraries, their headers,
# the CMake package, the pkg-config files and the program. `cpack` in a build folder makes a
# .deb and a .tar.gz (a .zip for Windows). The package holds the kind of libraries the build
# made: static by default, shared with BUILD_SHARED_LIBS.
set(CPACK_PACKAGE_NAME kalvosh)
set(CPACK_PACKAGE_VENDOR "The kalvosh developers")
set(CPACK_PACKAGE_CONTACT "The kalvosh developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The digit-class check KALVOSH (kalvosh/check/kalvosh.h) and the report's value texts "
       "(kalvosh/text/value_text.h) as C++20 libraries, with their CMake package and pkg-config "
       "files, and the kalvosh program, which shows the self-test report on a terminal.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

# The .deb installs under /usr (the .tar.gz has the tree from its top); its file name comes from
# the package's name, version and architecture, the shared libraries' dependencies from
# dpkg-shlibdeps (dpkg-dev), and it registers the libraries for ldconfig.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
find_program(KALVOSH_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KALVOSH_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

include(CPack)
