#!/usr/bin/env bash
# fetch-debian-package.sh PACKAGE [RELEASE]   (default RELEASE: trixie)
#
# Fetches a plug-in package of another Debian release for amd64, with every
# package it needs down to that release's C library, and unpacks them all
# into one folder:
#   ${TARNCOMP_LIBC_CACHE:-~/.cache/tarncomp}/package-PACKAGE-RELEASE/
# so the project's test hosts can load a third party's plug-in on the C
# library it was built for (scripts/check-third-party-vst3.sh with
# lsp-plugins-vst3, scripts/check-clap-peer.sh with lsp-plugins-clap).
# Debian 12 ships no CLAP or VST 3 plug-in; Debian 13 does.
#
# apt works on a private sources list, state and cache in a scratch folder
# (private_apt in scripts/debian-archive.sh), with the archive this
# machine's apt uses. A folder already fetched is reused; delete it to fetch
# again. Prints the folder on the last line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"

package=${1:?usage: fetch-debian-package.sh PACKAGE [RELEASE]}
release=${2:-trixie}
cache=${TARNCOMP_LIBC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarncomp}/package-$package-$release
fetch_once fetch-debian-package "$cache"

# Made in a scratch folder and moved in place at the end, so an interrupted
# fetch leaves nothing half made.
work=$(mktemp -d "$cache.partial.XXXXXX")
trap 'rm -rf "$work"' EXIT
apt_dir=$work/apt
private_apt "$apt_dir" "$release" amd64
apt_options+=(-o APT::Install-Recommends=0)
# With an empty package state, the download is the package's whole
# dependency closure, the C library included.
echo "fetch-debian-package: $package and what it needs"
apt-get "${apt_options[@]}" -qq -y --download-only install "$package"
mkdir -p "$work/root"
for deb in "$apt_dir"/cache/archives/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
done
version=$(dpkg-deb -f "$apt_dir"/cache/archives/"${package}"_*.deb Version)
count=$(find "$apt_dir/cache/archives" -name '*.deb' | wc -l)

rm -rf "$cache"
mv "$work/root" "$cache"
echo "$package $version, $count packages" >"$cache/.complete"
echo "fetch-debian-package: $release: $(cat "$cache/.complete")"
echo "$cache"
