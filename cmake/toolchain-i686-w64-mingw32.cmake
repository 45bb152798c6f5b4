# 32-bit Windows (the program as it ships). This machine cannot run 32-bit code, so this build
# has no emulator: its program is checked by its header (scripts/check-pe.sh).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KALVOSH_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
