# Cross build for 32-bit ARM hard-float Linux with Debian's
# arm-linux-gnueabihf toolchain.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
#
# Debian's armhf baseline: ARMv7-A, VFPv3-D16, Thumb-2, hard-float ABI.
# Everything is built for it, so the module runs on every armhf processor
# (Cortex-A8 and A9 included). The one unit that uses VFPv4's fused
# multiply-add (compressor/kernels/kernel_vfpv4.cpp) adds -mfpu=vfpv4-d16 for
# itself and is chosen at run time only where the processor reports VFPv4.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TARNCOMP_CROSS_TRIPLE arm-linux-gnueabihf)
set(TARNCOMP_CROSS_SYSROOT /usr/${TARNCOMP_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${TARNCOMP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARNCOMP_CROSS_TRIPLE}-g++)

# -Wno-psabi: GCC notes on every by-value aggregate that its passing changed
# in GCC 7.1; that concerns only linking with objects from older compilers.
set(TARNCOMP_ARMHF_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${TARNCOMP_ARMHF_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TARNCOMP_ARMHF_FLAGS}")

set(CMAKE_FIND_ROOT_PATH ${TARNCOMP_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TARNCOMP_QEMU qemu-arm)
if(TARNCOMP_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNCOMP_QEMU} -L ${TARNCOMP_CROSS_SYSROOT})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
