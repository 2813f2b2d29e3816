#!/usr/bin/env bash
# fetch-debian-libc.sh [RELEASE]      (default RELEASE: trixie; sid for unstable)
#
# Fetches another Debian release's C runtime (libc6, libgcc-s1, libstdc++6)
# for amd64, arm64 and armhf and unpacks each into
#   ${TARNCOMP_LIBC_CACHE:-~/.cache/tarncomp}/libc-RELEASE/<arch>/
# so the golden renders can run on that release's C library
# (scripts/check-golden-libc.sh). The maths functions live in libc6, and a
# new release may round some of them differently from the machine's own.
#
# apt works on a private sources list, state and cache inside that folder:
# the system's apt configuration and package lists stay untouched, and no
# root is needed. A release already fetched is reused; delete its folder to
# fetch again. Prints the folder on the last line.
# The packages come from the archive this machine's apt uses
# (debian_archive_uri in scripts/debian-archive.sh says how it is chosen),
# through apt's own proxy settings.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"

release=${1:-trixie}
architectures=(amd64 arm64 armhf)
packages=(libc6 libgcc-s1 libstdc++6)
cache=${TARNCOMP_LIBC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarncomp}/libc-$release
fetch_once fetch-debian-libc "$cache"
done_mark=$cache/.complete

# Build everything in a scratch folder beside the cache and move it in place
# at the end, so an interrupted fetch leaves nothing half made.
work=$(mktemp -d "$cache.partial.XXXXXX")
trap 'rm -rf "$work"' EXIT
apt_dir=$work/apt
private_apt "$apt_dir" "$release" "${architectures[@]}"

versions=()
for arch in "${architectures[@]}"; do
    mkdir -p "$work/debs/$arch" "$work/root/$arch"
    names=()
    for package in "${packages[@]}"; do names+=("$package:$arch"); done
    (cd "$work/debs/$arch" && apt-get "${apt_options[@]}" -qq download "${names[@]}")
    for deb in "$work/debs/$arch"/*.deb; do
        dpkg-deb -x "$deb" "$work/root/$arch"
    done
    versions+=("$arch libc6 $(dpkg-deb -f "$work/debs/$arch"/libc6_*.deb Version)")
done

rm -rf "$cache"
mv "$work/root" "$cache"
(
    IFS=,
    echo "${versions[*]}"
) >"$done_mark"
echo "fetch-debian-libc: $release: $(cat "$done_mark")"
echo "$cache"
