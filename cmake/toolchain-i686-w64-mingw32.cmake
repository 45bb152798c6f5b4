# 32-bit Windows: the program as it ships. Its programs run here under 32-bit Wine, in a 32-bit
# Wine prefix of the build's own (<build>/wineprefix); where the machine cannot run 32-bit x86
# code, its tests are skipped (tests/wine/wine-run.sh).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KALVOSH_MINGW_TRIPLE i686-w64-mingw32)
set(KALVOSH_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
