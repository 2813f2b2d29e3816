#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
#   scripts/setup-deps.sh            everything: native, sanitizers, ARM, renderer,
#                                    Debian packages (adds the arm64 and armhf
#                                    architectures to dpkg for multiarch),
#                                    then the optional groups (the DAW of the
#                                    integration test, the plug-in window's
#                                    test tools, the Debian keyring)
#   scripts/setup-deps.sh --main     what building the module and the renderer needs
#   scripts/setup-deps.sh --bench    what the benchmarks and their peers need
#   scripts/setup-deps.sh --daw      only the DAW (exits non-zero if it cannot be installed)
#   scripts/setup-deps.sh --qtractor-vm   qemu and debootstrap, for the Qtractor session
#                                    in a virtual machine (not part of "everything")
#   scripts/setup-deps.sh --dry-run [GROUP]   prints what would be installed, changes nothing
#
# Runs on Debian 12 and 13 and Ubuntu 24.04 alike: names that differ between
# releases are written as alternatives, "a|b", and the first one the
# archive offers is taken (after apt-get update): the clang runtime of the
# default clang's version, and whichever Ardour package exists. A required
# package the archive lacks is an error. An optional one the archive lacks,
# or that fails to install, is reported and skipped, and the steps that need
# it say that they skipped; it never makes apt refuse the rest.
set -euo pipefail

main_packages=(cmake make g++ pkg-config googletest libsndfile1-dev libcairo2-dev libx11-dev lv2-dev)
test_packages=(
  libbenchmark-dev
  # an LV2 host library and its command-line host, to test the LV2 bundle
  liblilv-dev lilv-utils
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
  # clang: the renderer is also built with it (its warnings differ from GCC's),
  # and the libFuzzer targets (scripts/fuzz.sh) need its fuzzing runtime, the
  # one of the default clang's version (see clang_runtime)
  clang @clang-runtime
  # the format check (scripts/check-format.sh)
  clang-format
  # the check of the documentation's links and commands (scripts/check-docs.py)
  python3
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
# Optional groups. Ardour, a real host for tests/daw/ (its Lua session tool
# runs headless): Debian 12 ships it as ardour (ardour7-lua inside), Debian
# 13 as ardour (ardour8-lua inside); a split-out package is preferred.
daw_packages=("ardour8-lua|ardour7-lua|ardour")
# The plug-in window under a virtual display (scripts/test-lv2-ui.sh).
# (JACK's example clients, jack_metro among them, are a package of their own
# from Debian 13 on.)
ui_packages=(xvfb jalv jackd2 "jack-example-tools|jackd2" xdotool imagemagick x11-utils)
# Qtractor, a real CLAP host, under a virtual display with JACK's dummy
# backend (scripts/test-clap-qtractor.sh; its X server and JACK come with
# the window group above).
qtractor_packages=(qtractor xvfb jackd2 "jack-example-tools|jackd2" x11-utils xdotool imagemagick)
# The same session inside a virtual machine, whose kernel has the ALSA
# sequencer that containers lack (scripts/test-clap-qtractor-vm.sh): a
# Debian root by debootstrap, made into an ext4 image and booted by qemu.
qtractor_vm_packages=(qemu-system-x86 debootstrap e2fsprogs)
# The archive's signing keys, to fetch another release's C library for the
# golden renders (scripts/fetch-debian-libc.sh).
keyring_packages=(debian-archive-keyring)
# scripts/bench-peers.sh: benchmark programs, callgrind, and the peers it measures against;
# llvm for llvm-mca, which models the core chain's floor (bench/chain-avx2fma.s), and gdb,
# with which bench/trace_chain.py records that chain
bench_packages=(libbenchmark-dev valgrind zam-plugins lsp-plugins-vst llvm gdb)

dry_run=0
sudo_cmd=()
updated=0

installed() { [[ $(dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null) == *"install ok installed"* ]]; }
# offered NAME...: those of NAME... the archive has a candidate for, one a
# line (one apt-cache call: each call reads all package lists again).
offered() {
  apt-cache policy "$@" 2>/dev/null |
    awk '/^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) }
         /^  Candidate: / && $2 != "(none)" { print name }'
}

# clang_runtime: the fuzzing runtime's package for the clang that is (or
# will be) installed: libclang-rt-N-dev, N the default clang's major version.
clang_runtime() {
  local major=""
  if command -v clang >/dev/null; then
    major=$(clang --version | sed -nE '1s/.*clang version ([0-9]+).*/\1/p')
  fi
  [[ -n $major ]] || major=$(apt-cache depends clang 2>/dev/null | sed -nE 's/^ *Depends: clang-([0-9]+)$/\1/p' | head -n1)
  echo "${major:+libclang-rt-$major-dev|}libclang-rt-dev"
}

# apt_update ENTRY...: apt-get update, once; first, the architectures of
# ENTRY... (name:arch) are made known to dpkg, as apt needs them before it
# reads the package lists.
apt_update() {
  local arch known added=0
  ((dry_run)) && return 0
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "setup-deps: need root (or sudo) to install packages" >&2; exit 1; }
    sudo_cmd=(sudo)
  fi
  known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
  for arch in "${foreign_architectures[@]}"; do
    if [[ " $* " == *":$arch "* && $known != *" $arch "* ]]; then
      "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
      added=1
    fi
  done
  ((updated && !added)) && return 0
  updated=1
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update
}

# install_group required|optional LABEL ENTRY...: installs the missing ones.
# An ENTRY is a package, "a|b|..." (the first installed one, else the first
# the archive offers) or @clang-runtime. Returns non-zero when an optional
# group is left incomplete.
install_group() {
  local kind=$1 label=$2 entry name choice found
  shift 2
  local pending=() picked=() unavailable=()
  for entry in "$@"; do
    found=""
    if [[ $entry == @clang-runtime ]]; then
      IFS='|' read -r -a names <<<"$(clang_runtime)"
    else
      IFS='|' read -r -a names <<<"$entry"
    fi
    for name in "${names[@]}"; do installed "$name" && found=$name && break; done
    [[ -n $found ]] || pending+=("$entry")
  done
  if ((${#pending[@]} == 0)); then
    echo "setup-deps: $label: all packages present"
    return 0
  fi
  apt_update "${pending[@]}"
  # The clang runtime's name depends on the clang the lists now offer.
  [[ " ${pending[*]} " == *" @clang-runtime "* ]] &&
    pending=("${pending[@]/#@clang-runtime/$(clang_runtime)}")
  local all=() offers
  for entry in "${pending[@]}"; do IFS='|' read -r -a names <<<"$entry" && all+=("${names[@]}"); done
  offers=" $(offered "${all[@]}" | tr '\n' ' ') "
  for entry in "${pending[@]}"; do
    choice=""
    IFS='|' read -r -a names <<<"$entry"
    for name in "${names[@]}"; do [[ $offers == *" $name "* ]] && choice=$name && break; done
    if [[ -n $choice ]]; then picked+=("$choice"); else unavailable+=("${entry//|/ or }"); fi
  done
  if ((${#unavailable[@]})); then
    if [[ $kind == required ]]; then
      echo "setup-deps: $label: this archive has no ${unavailable[*]}" >&2
      exit 1
    fi
    echo "setup-deps: NOTE: $label: this archive has no ${unavailable[*]}; the steps that need it will skip"
  fi
  ((${#picked[@]})) || return 1
  echo "setup-deps: $label: installing ${picked[*]}"
  ((dry_run)) && { ((${#unavailable[@]} == 0)); return; }
  if ! DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 \
    install -y --no-install-recommends "${picked[@]}"; then
    [[ $kind == required ]] && exit 1
    echo "setup-deps: NOTE: $label: ${picked[*]} could not be installed; the steps that need it will skip"
    return 1
  fi
  ((${#unavailable[@]} == 0))
}

if [[ ${1:-} == --dry-run ]]; then
  dry_run=1
  shift
fi
case "${1:-}" in
--main) install_group required main "${main_packages[@]}" ;;
--bench) install_group required bench "${main_packages[@]}" "${bench_packages[@]}" ;;
--daw) install_group optional daw "${daw_packages[@]}" ;;
--qtractor) install_group optional qtractor "${qtractor_packages[@]}" ;;
--qtractor-vm) install_group optional "qtractor in a virtual machine" "${qtractor_vm_packages[@]}" ;;
"")
  install_group required main "${main_packages[@]}"
  install_group required tests "${test_packages[@]}"
  install_group optional "daw (tests/daw)" "${daw_packages[@]}" || true
  install_group optional "plug-in window (scripts/test-lv2-ui.sh)" "${ui_packages[@]}" || true
  install_group optional "CLAP host (scripts/test-clap-qtractor.sh)" "${qtractor_packages[@]}" ||
    true
  install_group optional "archive keyring (golden renders on another C library)" \
    "${keyring_packages[@]}" || true
  ;;
*)
  echo "usage: $0 [--dry-run] [--main|--bench|--daw|--qtractor|--qtractor-vm]" >&2
  exit 2
  ;;
esac
