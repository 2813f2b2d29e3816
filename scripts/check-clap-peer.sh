#!/usr/bin/env bash
# check-clap-peer.sh BUILD_DIR [RELEASE]      (default RELEASE: trixie)
#
# The CLAP test host against a CLAP plug-in Debian ships, so that a
# misreading of the interface shared by our host and our plug-in shows:
# fetches RELEASE's lsp-plugins-clap for amd64 with the libraries it links
# (scripts/fetch-debian-package.sh: a private apt configuration, the
# system's apt state untouched, no root needed, cached), and runs
# BUILD_DIR/clap_check on that release's C library, through its own loader,
# with LSP's stereo compressor: it must load, activate, take a parameter
# event mid-block and play finite, non-silent audio. The same check then
# runs on TarnComp.clap.
set -euo pipefail
if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [RELEASE]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
release=${2:-trixie}
plugin_id=${CLAP_PEER_PLUGIN:-in.lsp-plug.compressor_stereo}
cache=$("$(dirname "${BASH_SOURCE[0]}")/fetch-debian-package.sh" lsp-plugins-clap "$release" |
    tail -n1)
echo "check-clap-peer: $(cat "$cache/.complete") from Debian $release"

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
