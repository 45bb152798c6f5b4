# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu). Its programs run here
# under user-mode emulation (qemu-aarch64-static), which takes the target's shared libraries
# from its sysroot; which processor it plays is set by QEMU_CPU (the aarch64 test presets).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers and libraries from the target's sysroot only; programs (the build's tools) from the
# host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KALVOSH_QEMU_AARCH64 qemu-aarch64-static)
if(KALVOSH_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KALVOSH_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
