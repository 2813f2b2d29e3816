# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# Test binaries run under qemu-user with the cross sysroot as the loader
# prefix, so ctest and scripts/test-cross.sh work on an x86-64 machine.
# The ARMv8-A baseline already has fused multiply-add (fmadd) and the FZ bit
# in FPCR, so no architecture flags are needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARNCOMP_CROSS_TRIPLE aarch64-linux-gnu)
set(TARNCOMP_CROSS_SYSROOT /usr/${TARNCOMP_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${TARNCOMP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARNCOMP_CROSS_TRIPLE}-g++)

# Libraries and headers come from the cross sysroot only; programs (the
# build tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${TARNCOMP_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TARNCOMP_QEMU qemu-aarch64)
if(TARNCOMP_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNCOMP_QEMU} -L ${TARNCOMP_CROSS_SYSROOT})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
