#!/usr/bin/env bash
# build-packages.sh [TARGET...]      (default: x86_64 arm64 armhf)
#
# Builds the Debian package of each target from this tree:
#   out/packages/tarncomp_<version>_<arch>.deb   (arch: amd64, arm64, armhf)
# Each target is built Release in out/pkg-<target>/ with the renderer and
# without tests, then packed there by cpack (DEB generator). The ARM targets
# use the cross toolchains; their renderer links the target's libsndfile and
# cairo installed through Debian multiarch (scripts/setup-deps.sh), and runs
# under qemu-user once at build time to write its manual page.
# A package is copied to out/packages/ only when it was built completely.
# Targets built by separate runs at once do not disturb one another.
# JOBS sets the build parallelism (default 2).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=("${TARNCOMP_TARGETS[@]}")
fi
packages="$TARNCOMP_ROOT/out/packages"
mkdir -p "$packages"

for target in "${targets[@]}"; do
    tarncomp_target "$target" || exit 2
    dir="$TARNCOMP_ROOT/out/pkg-$target"
    echo "== $target: building the package in $dir"
    start=$SECONDS
    tarncomp_configure "$target" "$dir" -DTARNCOMP_BUILD_TESTS=OFF \
        -DTARNCOMP_BUILD_RENDERER=ON -DTARNCOMP_PACKAGE=ON
    cmake --build "$dir" -j "$TARNCOMP_JOBS"
    # A package left from an earlier version must not be taken for this one.
    rm -rf "$dir/package"
    (cd "$dir" && cpack) >"$dir/cpack.log" 2>&1 || {
        cat "$dir/cpack.log" >&2
        exit 1
    }
    built=("$dir"/package/tarncomp_*_"$TARGET_DEB_ARCH".deb)
    if [[ ${#built[@]} -ne 1 || ! -f "${built[0]}" ]]; then
        echo "build-packages: $target: expected one tarncomp_*_$TARGET_DEB_ARCH.deb in $dir/package" >&2
        exit 1
    fi
    rm -f "$packages"/tarncomp_*_"$TARGET_DEB_ARCH".deb
    cp "${built[0]}" "$packages/.incoming-$TARGET_DEB_ARCH.deb"
    mv "$packages/.incoming-$TARGET_DEB_ARCH.deb" "$packages/$(basename "${built[0]}")"
    echo "== $target: $packages/$(basename "${built[0]}") ($(stat -c %s "${built[0]}") bytes)" \
        "in $((SECONDS - start)) s"
done
