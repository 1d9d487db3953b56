# Cross build for every 32-bit Raspberry Pi, the Pi 1 and Zero (ARM1176,
# ARMv6KZ with VFPv2) included. Debian's armhf toolchain and libraries are
# ARMv7 with Thumb-2, which dies with SIGILL on an ARMv6 core; its armel
# toolchain (soft-float ABI, ARMv5TE libraries) builds ARMv6 code with VFP
# instructions, and a static link makes the float ABI the program's own
# business, so the result runs on every 32-bit Pi OS and under 64-bit kernels
# that run 32-bit programs. The tests run under qemu-arm on an ARM1176.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(ARM_SYSROOT /usr/arm-linux-gnueabi CACHE PATH "Library root of the cross toolchain")
set(CMAKE_FIND_ROOT_PATH ${ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "-march=armv6kz+fp -mfloat-abi=softfp -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6kz+fp -mfloat-abi=softfp -marm -Wno-psabi")
# armel's C library has no start file for static PIE (rcrt1.o): the
# executables are static and not position-independent.
set(VOLTMETER_STATIC ON CACHE BOOL "Link the executables statically")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm1176)
