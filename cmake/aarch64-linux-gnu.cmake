# Cross build for 64-bit Raspberry Pi OS (arm64: Pi 3, 4, 5, Zero 2 W) with
# Debian's aarch64-linux-gnu toolchain; the tests run under qemu-aarch64 on a
# Cortex-A53, the core of the Pi 3 and Zero 2 W.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(ARM64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "Library root of the cross toolchain")
set(CMAKE_FIND_ROOT_PATH ${ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu cortex-a53 -L ${ARM64_SYSROOT})
