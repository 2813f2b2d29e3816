#!/usr/bin/env bash
# Sets up a fresh machine, builds TarnComp.so, the LV2 bundle, TarnComp.clap
# and tarncomp-render, installs the module, the bundle and the CLAP plug-in
# where Linux hosts look for a user's plug-ins, and renders the built-in demo
# through the module (the rendered file and a picture land in ./demo/).
#   scripts/main-job.sh [VST_DIR [LV2_DIR [CLAP_DIR]]]
#   (defaults: ~/.vst, ~/.lv2, ~/.clap)
set -euo pipefail
cd "$(dirname "$0")/.."
vst_dir=${1:-$HOME/.vst}
lv2_dir=${2:-$HOME/.lv2}
clap_dir=${3:-$HOME/.clap}
scripts/setup-deps.sh --main
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNCOMP_BUILD_RENDERER=ON >/dev/null
cmake --build build -j "$(nproc)" --target TarnComp TarnComp_lv2 TarnComp_lv2_ttl TarnComp_lv2_ui \
  TarnComp_clap tarncomp-render
scripts/install-module.sh build/TarnComp.so "$vst_dir"
scripts/install-lv2-bundle.sh build/lv2-bundles/TarnComp.lv2 "$lv2_dir"
mkdir -p "$clap_dir"
install -m 0644 build/TarnComp.clap "$clap_dir/TarnComp.clap"
mkdir -p demo
(cd demo && ../build/tarncomp-render --plugin ../build/TarnComp.so --plot tarncomp-demo.png)
echo "main-job: VST 2 module: $vst_dir/TarnComp.so"
echo "main-job: LV2 bundle:   $lv2_dir/TarnComp.lv2"
echo "main-job: CLAP plug-in: $clap_dir/TarnComp.clap"
echo "main-job: demo render:  $(pwd)/demo/"
