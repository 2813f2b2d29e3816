#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
#   scripts/setup-deps.sh            everything: native, sanitizers, ARM, renderer,
#                                    Debian packages (adds the arm64 and armhf
#                                    architectures to dpkg for multiarch),
#                                    then, optionally, the DAW of the integration test
#   scripts/setup-deps.sh --main     what building the module and the renderer needs
#   scripts/setup-deps.sh --bench    what the benchmarks and their peers need
#   scripts/setup-deps.sh --daw      only the DAW (exits non-zero if it cannot be installed)
# The DAW is optional: when it cannot be installed, the full setup still
# succeeds and the DAW integration test reports that it skipped.
set -euo pipefail

main_packages=(cmake make g++ pkg-config googletest libsndfile1-dev libcairo2-dev lv2-dev)
test_packages=(
  libbenchmark-dev
  # an LV2 host library and its command-line host, to test the LV2 bundle
  liblilv-dev lilv-utils
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
  # clang: the renderer is also built with it (its warnings differ from GCC's),
  # and the libFuzzer targets (scripts/fuzz.sh) need its fuzzing runtime
  clang libclang-rt-14-dev
  # third-party VST 2 modules, used as test peers of the test host and renderer
  zam-plugins dpf-plugins-vst
  # the instruction-count gate, and the second peer of the benchmark
  valgrind lsp-plugins-vst
  # the Debian packages: cpack's DEB generator (file, dpkg-shlibdeps), the
  # manual page and the package checks
  file dpkg-dev help2man lintian
  # the renderer of the ARM packages links the target's libraries, which
  # Debian multiarch installs beside the build machine's
  libsndfile1-dev:arm64 libcairo2-dev:arm64 libsndfile1-dev:armhf libcairo2-dev:armhf
)
foreign_architectures=(arm64 armhf)
# The LV2 window's tests: an X server without a screen, a host that embeds
# the window (jalv.gtk3) on JACK's dummy backend, input events, screenshots
# and the X11 headers the window is built against.
lv2_ui_test_packages=(libx11-dev xvfb jalv jackd2 xdotool imagemagick x11-utils)
# Ardour, a real host for tests/daw/ (its Lua session tool runs headless).
daw_packages=(ardour)
# scripts/bench-peers.sh: benchmark programs, callgrind, and the peers it measures against
bench_packages=(libbenchmark-dev valgrind zam-plugins lsp-plugins-vst)

# install_missing PACKAGE...: installs those of PACKAGE... not yet installed.
install_missing() {
  local p missing=() sudo_cmd=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done

  if ((${#missing[@]} == 0)); then
    echo "setup-deps: all packages present"
    return 0
  fi

  echo "setup-deps: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "setup-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Packages of another architecture (name:arch) need it known to dpkg
  # before apt reads the package lists.
  local arch known_architectures
  known_architectures=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
  for p in "${missing[@]}"; do
    [[ "$p" == *:* ]] || continue
    arch=${p##*:}
    if [[ " ${foreign_architectures[*]} " == *" $arch "* && "$known_architectures" != *" $arch "* ]]; then
      "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
      known_architectures+="$arch "
    fi
  done
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
}

case "${1:-}" in
--main) install_missing "${main_packages[@]}" ;;
--bench) install_missing "${main_packages[@]}" "${bench_packages[@]}" ;;
--daw) install_missing "${daw_packages[@]}" ;;
*)
  install_missing "${main_packages[@]}" "${test_packages[@]}" "${lv2_ui_test_packages[@]}"
  if ! (install_missing "${daw_packages[@]}"); then
    echo "setup-deps: optional ${daw_packages[*]} not installed; the DAW integration test will skip" >&2
  fi
  ;;
esac
