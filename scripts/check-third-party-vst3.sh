#!/usr/bin/env bash
# check-third-party-vst3.sh BUILD_DIR [PACKAGE [CLASS_NAME]]
#
# The project's VST 3 host against a plug-in it was not written with: fetches
# a Debian 13 VST 3 package (default lsp-plugins-vst3) with everything it
# needs (scripts/fetch-debian-package.sh), then runs BUILD_DIR/vst3-probe on
# that release's C library and libraries, started through its own loader,
# on every bundle the package installs. Passes when the probe finds an audio
# effect in a bundle and processes a tone through it with sound coming out.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: check-third-party-vst3.sh BUILD_DIR [PACKAGE [CLASS_NAME]]}
package=${2:-lsp-plugins-vst3}
class=${3:-}
probe=$(realpath "$build/vst3-probe")

root=$("$here/fetch-debian-package.sh" "$package" | tail -n1)
loader=$root/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
[[ -x $loader ]] || loader=$root/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
libraries=$root/usr/lib/x86_64-linux-gnu:$root/lib/x86_64-linux-gnu
echo "check-third-party-vst3: $(cat "$root/.complete"), on $("$loader" --version 2>/dev/null | head -n1)"

status=1
shopt -s nullglob
for bundle in "$root"/usr/lib/vst3/*.vst3; do
    if "$loader" --library-path "$libraries" "$probe" "$bundle" ${class:+"$class"}; then
        status=0
    fi
done
if ((status != 0)); then
    echo "check-third-party-vst3: FAIL: no bundle of $package processed audio" >&2
fi
exit $status
