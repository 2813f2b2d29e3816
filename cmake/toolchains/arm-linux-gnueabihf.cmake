# Cross build for 32-bit ARM hard-float Linux with Debian's
# arm-linux-gnueabihf toolchain.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
#
# FPU: Debian's armhf baseline is ARMv7-A with VFPv3-D16, which has no fused
# multiply-add, so every std::fma in the signal path would become a call to
# the C library's software fmaf. VFPv4 adds vfma.f32; it is present on every
# core from Cortex-A5 (with FPU) and Cortex-A7 on, and on every ARMv8 core
# running 32-bit code. The D16 variant is chosen over neon-vfpv4: the code is
# single precision, which only ever uses s0..s31 (the D16 register file), and
# GCC never auto-vectorises float arithmetic onto NEON without unsafe-math
# (NEON is not IEEE compliant), so NEON would add nothing here but exclude
# VFPv4 parts that lack it. Both fmaf and vfma.f32 round once, so the choice
# changes speed, not samples. The ABI stays hard-float, Thumb-2 as Debian's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TARNCOMP_CROSS_TRIPLE arm-linux-gnueabihf)
set(TARNCOMP_CROSS_SYSROOT /usr/${TARNCOMP_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${TARNCOMP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARNCOMP_CROSS_TRIPLE}-g++)

# -Wno-psabi: GCC notes on every by-value aggregate that its passing changed
# in GCC 7.1; that concerns only linking with objects from older compilers.
set(TARNCOMP_ARMHF_FLAGS "-march=armv7-a -mfpu=vfpv4-d16 -mfloat-abi=hard -mthumb -Wno-psabi")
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
