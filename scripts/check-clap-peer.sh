#!/usr/bin/env bash
# check-clap-peer.sh BUILD_DIR [RELEASE]      (default RELEASE: trixie)
#
# The CLAP test host against a CLAP plug-in Debian ships, so that a
# misreading of the interface shared by our host and our plug-in shows:
# fetches RELEASE's lsp-plugins-clap for amd64 with the libraries it links
# (a private apt configuration, as fetch-debian-libc.sh does: the system's
# apt state stays untouched and no root is needed; cached in
# ${TARNCOMP_LIBC_CACHE:-~/.cache/tarncomp}/clap-peer-RELEASE/), and runs
# BUILD_DIR/clap_check on that release's C library, through its own loader,
# with LSP's stereo compressor: it must load, activate, take a parameter
# event mid-block and play finite, non-silent audio. The same check then
# runs on TarnComp.clap. The graphics drivers (Mesa, LLVM) are left out:
# they are opened only when a window draws, which this check never does.
# Skips, saying so, without the Debian archive keyring.
set -euo pipefail
if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [RELEASE]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
release=${2:-trixie}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [[ ! -r $keyring ]]; then
    echo "check-clap-peer: SKIPPED: no Debian archive keyring (debian-archive-keyring)"
    exit 0
fi
cache=${TARNCOMP_LIBC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarncomp}/clap-peer-$release
plugin_id=${CLAP_PEER_PLUGIN:-in.lsp-plug.compressor_stereo}

mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [[ ! -f $cache/.complete ]]; then
    work=$(mktemp -d "$cache.partial.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/debs"
    source "$(dirname "${BASH_SOURCE[0]}")/private-apt.sh"
    private_apt "$work/apt" "$release" amd64
    apt_options=("${private_apt_options[@]}")
    echo "check-clap-peer: package lists of Debian $release"
    apt-get "${apt_options[@]}" -qq update
    # Everything lsp-plugins-clap needs on an empty system, less the
    # graphics drivers and what only they need.
    mapfile -t names < <(apt-get "${apt_options[@]}" --print-uris -qq --no-install-recommends \
        install lsp-plugins-clap | awk '{print $2}' | sed 's/_.*//' |
        grep -v -E '^(mesa-|libllvm|libz3|libgl1-mesa|libglx-mesa|libdrm|libvulkan|libwayland|libxshmfence|libsensors|libelf|libedit|libxml2|libicu|perl|fonts-)')
    (cd "$work/debs" && apt-get "${apt_options[@]}" -qq download "${names[@]}")
    mkdir -p "$work/root"
    for deb in "$work/debs"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
    dpkg-deb -f "$work/debs"/lsp-plugins-clap_*.deb Version >"$work/root/.complete"
    rm -rf "$cache"
    mv "$work/root" "$cache"
fi
echo "check-clap-peer: lsp-plugins-clap $(cat "$cache/.complete") from Debian $release"

libs=$cache/usr/lib/x86_64-linux-gnu
loader=$libs/ld-linux-x86-64.so.2
[[ -x $loader ]] || loader=$cache/lib64/ld-linux-x86-64.so.2
bundle=$(find "$cache/usr/lib/clap" -name '*.clap' | head -n1)
[[ -n $bundle ]] || {
    echo "check-clap-peer: FAIL: no .clap file in the package" >&2
    exit 1
}
run=("$loader" --library-path "$libs:$cache/lib/x86_64-linux-gnu")
status=0
echo "== $plugin_id in $(basename "$bundle") on $release's C library"
"${run[@]}" "$build/clap_check" "$bundle" "$plugin_id" || status=1
echo "== TarnComp.clap on $release's C library"
"${run[@]}" "$build/clap_check" "$build/TarnComp.clap" || status=1
if [[ $status -ne 0 ]]; then
    echo "check-clap-peer: FAIL" >&2
else
    echo "check-clap-peer: OK"
fi
exit $status
