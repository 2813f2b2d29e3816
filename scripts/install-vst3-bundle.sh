#!/usr/bin/env bash
# Copies the built VST 3 bundle to where Linux hosts look for a user's VST 3
# plug-ins.
#   scripts/install-vst3-bundle.sh [BUNDLE] [DIR]
#     (defaults: build/TarnComp.vst3, ~/.vst3)
# The bundle is assembled beside the old one and swapped in at the end, so a
# failed copy never leaves a half bundle for a host to trip on.
set -euo pipefail
bundle=${1:-build/TarnComp.vst3}
dest=${2:-$HOME/.vst3}
[[ -f "$bundle/Contents/Resources/moduleinfo.json" ]] ||
    { echo "install-vst3-bundle: no moduleinfo.json in $bundle (build first)" >&2; exit 1; }
binaries=("$bundle"/Contents/*-linux/*.so)
[[ -f "${binaries[0]}" ]] ||
    { echo "install-vst3-bundle: no Contents/<arch>-linux/*.so in $bundle (build first)" >&2; exit 1; }
mkdir -p "$dest"
name=$(basename "$bundle")
staging=$(mktemp -d "$dest/.$name.XXXXXX")
trap 'rm -rf "$staging"' EXIT
install -d -m 0755 "$staging/Contents/Resources"
install -m 0644 "$bundle/Contents/Resources/moduleinfo.json" "$staging/Contents/Resources/"
for binary in "${binaries[@]}"; do
    arch=$(basename "$(dirname "$binary")")
    install -d -m 0755 "$staging/Contents/$arch"
    install -m 0755 "$binary" "$staging/Contents/$arch/"
done
chmod 0755 "$staging"
rm -rf "${dest:?}/${name:?}"
mv "$staging" "$dest/$name"
echo "installed $dest/$name"
