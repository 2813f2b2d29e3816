#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
#   scripts/setup-deps.sh            everything: native, sanitizers, ARM, renderer
#   scripts/setup-deps.sh --main     what building the module and the renderer needs
set -euo pipefail

main_packages=(cmake make g++ pkg-config googletest libsndfile1-dev libcairo2-dev)
test_packages=(
  libbenchmark-dev
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
  # the renderer is also built with clang, whose warnings differ from GCC's
  clang
  # third-party VST 2 modules, used as test peers of the test host and renderer
  zam-plugins dpf-plugins-vst
  # the instruction-count gate, and the second peer of the benchmark
  valgrind lsp-plugins-vst
)
# scripts/bench-peers.sh: benchmark programs, callgrind, and the peers it measures against
bench_packages=(libbenchmark-dev valgrind zam-plugins lsp-plugins-vst)

packages=("${main_packages[@]}")
case "${1:-}" in
  --main) ;;
  --bench) packages+=("${bench_packages[@]}") ;;
  *) packages+=("${test_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "setup-deps: all packages present"
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
