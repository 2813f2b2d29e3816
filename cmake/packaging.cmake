# Install rules and the Debian package (CPack, DEB generator).
#
# `cmake --install` lays the files out as a Debian system expects them
# (prefix /usr in the package):
#   lib/vst/TarnComp.so                 beside Debian's other VST 2 modules
#   lib/clap/TarnComp.clap              where CLAP hosts look (clap/CMakeLists.txt)
#   bin/tarncomp-render                 when the renderer is built
#   share/man/man1/tarncomp-render.1.gz with TARNCOMP_PACKAGE (help2man)
#   share/doc/tarncomp/                 README.md, copyright, changelog.gz
#   share/doc/tarncomp/docs/            the pages and pictures README.md links to
# Other folders add their own install() rules (a plug-in bundle, presets);
# the package takes whatever is installed, so they join it without a change
# here. `cpack` in a build tree configured with -DTARNCOMP_PACKAGE=ON writes
# tarncomp_<version>_<arch>.deb for that tree's target (amd64, arm64, armhf).

set(TARNCOMP_DOC_DIR share/doc/tarncomp)

# Plug-in modules are loaded with dlopen, never run: no execute bit, as
# Debian installs its own VST 2 modules.
set(TARNCOMP_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS TarnComp
  LIBRARY DESTINATION lib/vst PERMISSIONS ${TARNCOMP_LIBRARY_PERMISSIONS})
if(TARGET tarncomp-render)
  install(TARGETS tarncomp-render RUNTIME DESTINATION bin)
endif()

install(FILES README.md DESTINATION ${TARNCOMP_DOC_DIR})
# Beside the README, so that its links lead somewhere in the installed copy.
install(DIRECTORY docs/ DESTINATION ${TARNCOMP_DOC_DIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES packaging/copyright DESTINATION ${TARNCOMP_DOC_DIR})

# The changelog is history kept by hand; its newest entry must name the
# version project() gives, or the package would describe another release.
file(STRINGS packaging/changelog TARNCOMP_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TARNCOMP_CHANGELOG_TOP MATCHES "^tarncomp \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${TARNCOMP_CHANGELOG_TOP}': "
    "add an entry for version ${PROJECT_VERSION} at its top")
endif()

# Debian wants documentation compressed without a timestamp or name (-n), so
# the same tree gives the same bytes.
set(TARNCOMP_PACKAGE_FILES_DIR ${PROJECT_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${TARNCOMP_PACKAGE_FILES_DIR})
add_custom_command(OUTPUT ${TARNCOMP_PACKAGE_FILES_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog changelog
  COMMAND gzip -9nf changelog
  WORKING_DIRECTORY ${TARNCOMP_PACKAGE_FILES_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(tarncomp_changelog ALL DEPENDS ${TARNCOMP_PACKAGE_FILES_DIR}/changelog.gz)
install(FILES ${TARNCOMP_PACKAGE_FILES_DIR}/changelog.gz DESTINATION ${TARNCOMP_DOC_DIR})

if(NOT TARNCOMP_PACKAGE)
  return()
endif()

if(NOT TARGET tarncomp-render)
  message(FATAL_ERROR "TARNCOMP_PACKAGE needs TARNCOMP_BUILD_RENDERER=ON: the package ships "
    "tarncomp-render")
endif()

# The manual page is made from the shipped program's own --help and
# --version, so it cannot drift from it. A cross-built renderer runs under
# the toolchain's emulator (qemu-user), which keeps this the target's binary.
find_program(TARNCOMP_HELP2MAN help2man REQUIRED)
set(TARNCOMP_RENDER_COMMAND "$<TARGET_FILE:tarncomp-render>")
if(CMAKE_CROSSCOMPILING)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "a cross-built package needs CMAKE_CROSSCOMPILING_EMULATOR "
      "(qemu-user) to run tarncomp-render for its manual page")
  endif()
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " TARNCOMP_EMULATOR_TEXT)
  set(TARNCOMP_RENDER_COMMAND "${TARNCOMP_EMULATOR_TEXT} ${TARNCOMP_RENDER_COMMAND}")
endif()
add_custom_command(OUTPUT ${TARNCOMP_PACKAGE_FILES_DIR}/tarncomp-render.1.gz
  COMMAND ${TARNCOMP_HELP2MAN} --no-info --section=1
    "--name=render audio files through the TarnComp VST 2 plug-in"
    --output=tarncomp-render.1 ${TARNCOMP_RENDER_COMMAND}
  COMMAND gzip -9nf tarncomp-render.1
  WORKING_DIRECTORY ${TARNCOMP_PACKAGE_FILES_DIR}
  DEPENDS tarncomp-render
  COMMENT "Writing the manual page of tarncomp-render"
  VERBATIM)
add_custom_target(tarncomp_manpage ALL DEPENDS ${TARNCOMP_PACKAGE_FILES_DIR}/tarncomp-render.1.gz)
install(FILES ${TARNCOMP_PACKAGE_FILES_DIR}/tarncomp-render.1.gz DESTINATION share/man/man1)

# Debian's name for the target's architecture, from the compiler's multiarch
# triplet (dpkg would report the build machine's, which is wrong when cross
# building).
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "x86_64-linux-gnu")
  set(TARNCOMP_DEB_ARCH amd64)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
  set(TARNCOMP_DEB_ARCH arm64)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(TARNCOMP_DEB_ARCH armhf)
else()
  message(FATAL_ERROR "no Debian architecture known for '${CMAKE_LIBRARY_ARCHITECTURE}'")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarncomp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARNCOMP_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvane <tarncomp@korvane.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends: computed by dpkg-shlibdeps from what the module and the renderer
# import (the C library version the module needs, libsndfile, cairo ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "valve-style stereo compressor (VST 2 plug-in)")
# The summary is the synopsis line; this is the extended description.
set(CPACK_PACKAGE_DESCRIPTION "TarnComp is a stereo compressor in the manner of a vintage valve compressor,
as a VST 2 plug-in module for Linux hosts. A feedback peak detector drives
a soft knee whose ratio rises with the overshoot; an asymmetric saturator
and a DC blocker follow the gain stage. It offers input gain, threshold,
attack, release, output volume, a side-chain high-pass filter, dual, linked
and mid/side stereo modes, dry/wet mix, optional 2x oversampling and a
gain-reduction meter, with seven factory programs and a constant latency
of 31 samples that it reports to the host.
.
The package also contains tarncomp-render, which renders audio files
through the plug-in (or through another VST 2 plug-in) from the command
line and reports levels and gain reduction.")

# dpkg-shlibdeps looks for the libraries of the architecture it is told, so
# a cross-built package finds the arm64 or armhf ones installed through
# multiarch. The file is read by cpack itself, when it builds the package.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-project-config.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{DEB_HOST_ARCH} ${TARNCOMP_DEB_ARCH})\n")

include(CPack)
