#!/usr/bin/env bash
# fetch-debian-vst3.sh [PACKAGE [RELEASE]]   (defaults: lsp-plugins-vst3, trixie)
#
# Fetches a VST 3 plug-in package of another Debian release for amd64, with
# every package it needs down to that release's C library, and unpacks them
# all into one folder:
#   ${TARNCOMP_LIBC_CACHE:-~/.cache/tarncomp}/vst3-PACKAGE-RELEASE/
# so the VST 3 test host can load a third party's plug-in on the C library
# it was built for (scripts/check-third-party-vst3.sh). Debian 12 ships no
# VST 3 plug-in; Debian 13 does.
#
# apt works on a private sources list, state and cache inside a scratch
# folder, as in fetch-debian-libc.sh: the system's apt configuration stays
# untouched. A folder already fetched is reused; delete it to fetch again.
# Prints the folder on the last line.
set -euo pipefail

package=${1:-lsp-plugins-vst3}
release=${2:-trixie}
cache=${TARNCOMP_LIBC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarncomp}/vst3-$package-$release
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
done_mark=$cache/.complete
if [[ -f $done_mark ]]; then
    echo "fetch-debian-vst3: $package from $release already fetched ($(cat "$done_mark"))"
    echo "$cache"
    exit 0
fi
[[ -r $keyring ]] || {
    echo "fetch-debian-vst3: no Debian archive keyring at $keyring" \
        "(scripts/setup-deps.sh installs debian-archive-keyring)" >&2
    exit 1
}

# Made in a scratch folder and moved in place at the end, so an interrupted
# fetch leaves nothing half made.
work=$(mktemp -d "$cache.partial.XXXXXX")
trap 'rm -rf "$work"' EXIT
apt_dir=$work/apt
mkdir -p "$apt_dir"/{state/lists/partial,cache/archives/partial,parts,preferences}
touch "$apt_dir/state/status"
echo "deb [signed-by=$keyring] http://deb.debian.org/debian $release main" \
    >"$apt_dir/sources.list"
apt_options=(
    -o Dir::Etc::sourcelist="$apt_dir/sources.list"
    -o Dir::Etc::sourceparts="$apt_dir/parts"
    -o Dir::Etc::preferences="$apt_dir/preferences/none"
    -o Dir::Etc::preferencesparts="$apt_dir/preferences"
    -o Dir::State="$apt_dir/state"
    -o Dir::State::status="$apt_dir/state/status"
    -o Dir::Cache="$apt_dir/cache"
    -o APT::Architecture=amd64
    -o APT::Architectures=amd64
    -o APT::Install-Recommends=0
    -o Debug::NoLocking=1
    -o APT::Sandbox::User="$(id -un)"
)
echo "fetch-debian-vst3: package lists of Debian $release"
apt-get "${apt_options[@]}" -qq update
# With an empty package state, the download is the package's whole
# dependency closure, the C library included.
echo "fetch-debian-vst3: $package and what it needs"
apt-get "${apt_options[@]}" -qq -y --download-only install "$package"
mkdir -p "$work/root"
for deb in "$apt_dir"/cache/archives/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
done
version=$(dpkg-deb -f "$apt_dir"/cache/archives/"${package}"_*.deb Version)
count=$(ls "$apt_dir"/cache/archives/*.deb | wc -l)

rm -rf "$cache"
mv "$work/root" "$cache"
echo "$package $version, $count packages" >"$done_mark"
echo "fetch-debian-vst3: $release: $(cat "$done_mark")"
echo "$cache"
