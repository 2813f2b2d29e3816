# Included by the cross toolchain files after they set TARNCOMP_CROSS_TRIPLE.
#
# The cross sysroot (/usr/<triple>) holds only the C and C++ runtimes. The
# renderer's libraries for the target (libsndfile1-dev:arm64,
# libcairo2-dev:armhf ...) come from Debian multiarch, which installs them in
# /usr/lib/<triple> with their headers under /usr/include, where the cross
# compiler and linker already look. CMake's own searches and pkg-config have
# to be pointed there as well.

# "/" as a second root lets find_library reach /usr/lib/<triple>; the
# library architecture CMake takes from the compiler keeps the build
# machine's /usr/lib/x86_64-linux-gnu out of the search.
list(APPEND CMAKE_FIND_ROOT_PATH /)

# pkg-config must read the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TARNCOMP_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
