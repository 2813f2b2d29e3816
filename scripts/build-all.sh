#!/usr/bin/env bash
# build-all.sh
#
# Builds every target Release from this tree: x86-64 natively, arm64 and
# armhf with the cross toolchains in cmake/toolchains/. Each target's build
# tree is out/<target>/ and holds, at its top, the module and the binaries:
#   out/<target>/TarnComp.so
#   out/<target>/lv2-bundles/TarnComp.lv2/ (the LV2 bundle)
#   out/<target>/TarnComp.vst3/ (the VST 3 bundle, the target's binary only)
#   out/<target>/TarnComp.clap (the CLAP plug-in)
#   out/<target>/tarncomp_tests, tarncomp_realtime_tests (the test suites)
#   out/<target>/golden_render (renders for the cross-target comparison)
# Every module is then checked with check-module.sh. Exits non-zero when a
# build or a check fails. JOBS sets the build parallelism (default 2).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

for target in "${TARNCOMP_TARGETS[@]}"; do
    dir="$TARNCOMP_ROOT/out/$target"
    echo "== $target: building in $dir"
    start=$SECONDS
    tarncomp_configure "$target" "$dir" -DTARNCOMP_BUILD_TESTS=ON
    cmake --build "$dir" -j "$TARNCOMP_JOBS"
    echo "== $target: built in $((SECONDS - start)) s"
done
for target in "${TARNCOMP_TARGETS[@]}"; do
    "$TARNCOMP_ROOT/scripts/check-module.sh" "$TARNCOMP_ROOT/out/$target/TarnComp.so" "$target"
    "$TARNCOMP_ROOT/scripts/check-module.sh" \
        "$TARNCOMP_ROOT/out/$target/lv2-bundles/TarnComp.lv2/TarnComp.so" "$target" lv2_descriptor
    tarncomp_target "$target"
    "$TARNCOMP_ROOT/scripts/check-module.sh" \
        "$TARNCOMP_ROOT/out/$target/TarnComp.vst3/Contents/$TARGET_VST3_ARCH/TarnComp.so" "$target" \
        GetPluginFactory,ModuleEntry,ModuleExit
    "$TARNCOMP_ROOT/scripts/check-module.sh" "$TARNCOMP_ROOT/out/$target/TarnComp.clap" "$target" \
        clap_entry
done
