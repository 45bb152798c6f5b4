# Shared part of the mingw-w64 toolchains; the including file sets KALVOSH_MINGW_TRIPLE and
# KALVOSH_WINE_ARCH first.
#
# The -posix compilers (threads through winpthread) are used, and every program is linked
# statically, libgcc, libstdc++ and winpthread included, so that an .exe needs nothing beside
# itself but the system DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KALVOSH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALVOSH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KALVOSH_MINGW_TRIPLE}-windres)

# Headers and libraries from the target's sysroot only; programs (the build's tools) from the
# host.
set(CMAKE_FIND_ROOT_PATH /usr/${KALVOSH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine (the including file sets KALVOSH_WINE_ARCH).
get_filename_component(_kalvosh_wine_run ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine-run.sh
                       ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_kalvosh_wine_run} --arch=${KALVOSH_WINE_ARCH}
                                  --prefix=${CMAKE_BINARY_DIR}/wineprefix)
