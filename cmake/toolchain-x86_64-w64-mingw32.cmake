# 64-bit Windows, the same sources as the 32-bit program; its programs run here under 64-bit
# Wine, in a Wine prefix of the build's own (<build>/wineprefix).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KALVOSH_MINGW_TRIPLE x86_64-w64-mingw32)
set(KALVOSH_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
