#!/usr/bin/env bash
# Copies a built TarnComp.so to where Linux hosts look for VST 2 plug-ins.
#   scripts/install-module.sh [MODULE] [DIR]   (defaults: build/TarnComp.so, ~/.vst)
set -euo pipefail
module=${1:-build/TarnComp.so}
dest=${2:-$HOME/.vst}
[[ -f "$module" ]] || { echo "install-module: no module at $module (build first)" >&2; exit 1; }
mkdir -p "$dest"
install -m 0755 "$module" "$dest/TarnComp.so"
echo "installed $dest/TarnComp.so"
