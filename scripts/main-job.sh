#!/usr/bin/env bash
# Sets up a fresh machine, builds TarnComp.so and tarncomp-render, installs the
# module where Linux hosts look for VST 2 plug-ins, and renders the built-in
# demo through it (the rendered file and a picture land in ./demo/).
#   scripts/main-job.sh [VST_DIR]     (default VST_DIR: ~/.vst)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh --main
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNCOMP_BUILD_RENDERER=ON >/dev/null
cmake --build build -j "$(nproc)" --target TarnComp tarncomp-render
scripts/install-module.sh build/TarnComp.so "${1:-$HOME/.vst}"
mkdir -p demo
cd demo
../build/tarncomp-render --plugin ../build/TarnComp.so --plot tarncomp-demo.png
