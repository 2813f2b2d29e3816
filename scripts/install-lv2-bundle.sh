#!/usr/bin/env bash
# Copies the built LV2 bundle to where Linux hosts look for a user's LV2
# plug-ins (lilv-based hosts and Ardour search ~/.lv2 before the system's).
#   scripts/install-lv2-bundle.sh [BUNDLE] [DIR]
#     (defaults: build/lv2-bundles/TarnComp.lv2, ~/.lv2)
# The bundle is assembled beside the old one and swapped in at the end, so a
# failed copy never leaves a half bundle for a host to trip on.
set -euo pipefail
bundle=${1:-build/lv2-bundles/TarnComp.lv2}
dest=${2:-$HOME/.lv2}
files=(manifest.ttl TarnComp.ttl presets.ttl TarnComp.so)
# The window's binary, where the description names it: a host that reads
# the description looks for it.
if grep -q 'TarnComp_ui.so' "$bundle/TarnComp.ttl" 2>/dev/null; then files+=(TarnComp_ui.so); fi
for file in "${files[@]}"; do
    [[ -f "$bundle/$file" ]] || { echo "install-lv2-bundle: no $file in $bundle (build first)" >&2; exit 1; }
done
mkdir -p "$dest"
name=$(basename "$bundle")
staging=$(mktemp -d "$dest/.$name.XXXXXX")
trap 'rm -rf "$staging"' EXIT
install -m 0644 "$bundle"/*.ttl "$staging/"
install -m 0755 "$bundle"/*.so "$staging/"
chmod 0755 "$staging"
rm -rf "${dest:?}/${name:?}"
mv "$staging" "$dest/$name"
echo "installed $dest/$name"
