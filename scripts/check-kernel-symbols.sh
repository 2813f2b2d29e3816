#!/usr/bin/env bash
# check-kernel-symbols.sh BUILD_DIR [x86_64|arm64|armhf]   (default x86_64)
#
# Checks that no object of the signal path defines an external function
# that runs instructions beyond the target's baseline, outside the
# namespace of its own instruction set (compressor/instruction_set.h).
# Such a function is an inline copy the linker may keep for every unit of
# the module, the baseline code's calls included: the module would then
# stop with an illegal instruction on a processor without that set. The
# kernels' own entry points only hand out addresses, so they pass.
#
# Reads the compiled objects under BUILD_DIR/compressor with the target's
# nm and objdump. Wider instructions are, on x86-64, anything VEX or EVEX
# encoded (mnemonics starting with v) and ymm/zmm registers; on armhf the
# fused multiply-adds of VFPv4, NEON's quad registers and d16 to d31. The
# arm64 target has one instruction set, so there is nothing to find there.
# Exits 1 and names each offending symbol.
set -euo pipefail
if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [x86_64|arm64|armhf]" >&2
    exit 2
fi
dir=$1
target=${2:-x86_64}
case $target in
x86_64)
    tools=""
    wide='^[[:space:]]*[0-9a-f]+:[[:space:]]+v[a-z0-9]+[[:space:]]|%[yz]mm[0-9]'
    ;;
armhf)
    tools=arm-linux-gnueabihf-
    # (Registers as operands only: followed by a comma, a brace or the end.)
    wide='[[:space:]]vfn?m[as]\.|[[:space:],{]q[0-9]+([,}]|$)|[[:space:],{]d(1[6-9]|2[0-9]|3[01])([,}]|$)'
    ;;
arm64)
    echo "check-kernel-symbols: arm64 builds every unit for its one instruction set"
    exit 0
    ;;
*)
    echo "check-kernel-symbols: unknown target $target" >&2
    exit 2
    ;;
esac

mapfile -t objects < <(find "$dir/compressor" -name '*.o' | sort)
if ((${#objects[@]} == 0)); then
    echo "check-kernel-symbols: no objects under $dir/compressor (build the signal path first)" >&2
    exit 1
fi

status=0
for object in "${objects[@]}"; do
    # External functions this object defines (strong or weak).
    external=$("${tools}nm" --defined-only --extern-only "$object" |
        awk '$2 ~ /^[TW]$/ { print $3 }')
    [[ -n $external ]] || continue
    # Each external function whose body uses a wider instruction.
    offenders=$("${tools}objdump" -d --no-show-raw-insn "$object" | awk -v wide="$wide" -v list="$external" '
        BEGIN { n = split(list, names, "\n"); for (i = 1; i <= n; ++i) external[names[i]] = 1 }
        /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); next }
        name in external && $0 ~ wide && !(name in seen) { seen[name] = 1; print name }')
    while read -r symbol; do
        [[ -n $symbol ]] || continue
        readable=$(echo "$symbol" | c++filt)
        # Copies in their own instruction set's namespace cannot be mixed up.
        if [[ $readable =~ (^|::)isa_[a-z0-9]+:: && $readable != *isa_baseline::* ]]; then
            continue
        fi
        echo "check-kernel-symbols: ${object#"$dir"/} defines $readable with wider instructions"
        status=1
    done <<<"$offenders"
done
if ((status == 0)); then
    echo "check-kernel-symbols: ${#objects[@]} objects: no external function beyond the baseline outside its own namespace"
fi
exit $status
