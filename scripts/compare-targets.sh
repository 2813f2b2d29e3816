#!/usr/bin/env bash
# compare-targets.sh
#
# Cross-target bit identity. Builds TarnComp.so and golden_render for every
# target in out/<target>/ (as build-all.sh does; only these two targets),
# renders the fixed test signal with each (arm64 and armhf under qemu-user)
# into out/golden/<target>/, and compares every pair of targets:
#   - "exact" settings (plain signal path) must be bit-identical: any
#     differing sample fails the run;
#   - "approx" settings (oversampled, whose filter design uses the maths
#     library) are measured: the count of differing samples and the largest
#     absolute difference are printed.
# Every render of every target must also match tests/golden/renders.sha256.
# Exits non-zero when an exact setting differs or a step fails.
# JOBS sets the build parallelism (default 2). COMPARE_BUILD_DIRS="X A B"
# names existing Release build trees of x86_64, arm64 and armhf to take
# instead (run-tests.sh passes the ones its other steps built).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

out="$TARNCOMP_ROOT/out"
read -r -a dirs <<<"${COMPARE_BUILD_DIRS:-$out/x86_64 $out/arm64 $out/armhf}"
declare -A build
for i in 0 1 2; do
    target=${TARNCOMP_TARGETS[$i]}
    build[$target]=$(realpath -m "${dirs[$i]}")
    [[ -f "${build[$target]}/CMakeCache.txt" ]] || tarncomp_configure "$target" "${build[$target]}"
    cmake --build "${build[$target]}" -j "$TARNCOMP_JOBS" --target TarnComp golden_render >/dev/null
done
compare="${build[x86_64]}/compare_renders"
cmake --build "${build[x86_64]}" --target compare_renders >/dev/null

for target in "${TARNCOMP_TARGETS[@]}"; do
    tarncomp_target "$target"
    renders="$out/golden/$target"
    rm -rf "$renders"
    mkdir -p "$renders"
    start=$SECONDS
    "${TARGET_RUN[@]}" "${build[$target]}/golden_render" "${build[$target]}/TarnComp.so" "$renders"
    echo "== rendered $target in $((SECONDS - start)) s"
done

# Every target's renders must also be the reference samples themselves.
for target in "${TARNCOMP_TARGETS[@]}"; do
    if ! (cd "$out/golden/$target" && sha256sum --quiet -c "$TARNCOMP_ROOT/tests/golden/renders.sha256"); then
        echo "compare-targets: FAIL: the renders of $target differ from tests/golden/renders.sha256" >&2
        exit 1
    fi
done

manifest="$out/golden/x86_64/manifest.txt"
for target in "${TARNCOMP_TARGETS[@]}"; do
    if ! cmp -s "$manifest" "$out/golden/$target/manifest.txt"; then
        echo "compare-targets: FAIL: the settings rendered on $target differ from x86_64" >&2
        exit 1
    fi
done

failures=0
pairs=("x86_64 arm64" "x86_64 armhf" "arm64 armhf")
while read -r setting kind; do
    echo "== $setting ($kind)"
    for pair in "${pairs[@]}"; do
        read -r a b <<<"$pair"
        set +e
        result="$("$compare" "$out/golden/$a/$setting.f32" "$out/golden/$b/$setting.f32" 2>&1)"
        status=$?
        set -e
        verdict="measured"
        if [[ $status -eq 2 ]]; then
            verdict="FAIL"
            failures=$((failures + 1))
        elif [[ "$kind" == exact ]]; then
            if [[ $status -eq 0 ]]; then
                verdict="identical"
            else
                verdict="FAIL: must be bit-identical"
                failures=$((failures + 1))
            fi
        fi
        printf '   %-16s %s  [%s]\n' "$a-$b" "$result" "$verdict"
    done
done <"$manifest"

if [[ $failures -gt 0 ]]; then
    echo "compare-targets: FAIL: $failures comparison(s) failed" >&2
    exit 1
fi
echo "compare-targets: OK (exact settings bit-identical on ${TARNCOMP_TARGETS[*]})"
