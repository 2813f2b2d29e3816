#!/usr/bin/env bash
# Sets up a fresh machine, builds TarnComp.so, the LV2 and VST 3 bundles,
# TarnComp.clap and tarncomp-render, installs the module, the bundles and the
# CLAP plug-in where Linux hosts look for a user's plug-ins, and renders the
# built-in demo through the module (the rendered file and a picture land in
# ./demo/).
#   scripts/main-job.sh [VST_DIR [LV2_DIR [VST3_DIR [CLAP_DIR]]]]
#     (defaults: ~/.vst, ~/.lv2, ~/.vst3, ~/.clap)
set -euo pipefail
cd "$(dirname "$0")/.."
vst_dir=${1:-$HOME/.vst}
lv2_dir=${2:-$HOME/.lv2}
vst3_dir=${3:-$HOME/.vst3}
clap_dir=${4:-$HOME/.clap}
scripts/setup-deps.sh --main
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNCOMP_BUILD_RENDERER=ON >/dev/null
cmake --build build -j "$(nproc)" --target TarnComp TarnComp_lv2 TarnComp_lv2_ttl TarnComp_lv2_ui \
  TarnComp_vst3 TarnComp_clap tarncomp-render
scripts/install-module.sh build/TarnComp.so "$vst_dir"
scripts/install-lv2-bundle.sh build/lv2-bundles/TarnComp.lv2 "$lv2_dir"
scripts/install-vst3-bundle.sh build/TarnComp.vst3 "$vst3_dir"
mkdir -p "$clap_dir"
install -m 0644 build/TarnComp.clap "$clap_dir/TarnComp.clap"
mkdir -p demo
(cd demo && ../build/tarncomp-render --plugin ../build/TarnComp.so --plot tarncomp-demo.png)
echo "main-job: VST 2 module: $vst_dir/TarnComp.so"
echo "main-job: LV2 bundle:   $lv2_dir/TarnComp.lv2"
echo "main-job: VST 3 bundle: $vst3_dir/TarnComp.vst3"
echo "main-job: CLAP plug-in: $clap_dir/TarnComp.clap"
echo "main-job: demo render:  $(pwd)/demo/"
