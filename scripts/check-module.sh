#!/usr/bin/env bash
# check-module.sh PATH [TARGET [ENTRY]]
#
# Checks a built plug-in binary (the VST 2 module TarnComp.so, with ENTRY
# lv2_descriptor the binary of the LV2 bundle, with clap_entry TarnComp.clap,
# with ENTRY GetPluginFactory,ModuleEntry,ModuleExit the binary of the VST 3
# bundle, with lv2ui_descriptor the LV2 window)
# the way a host's loader will meet it:
#   - it is an ELF shared object for TARGET (x86_64 | arm64 | armhf; taken
#     from the ELF header when omitted or empty);
#   - the entry points of ENTRY (default VSTPluginMain; several separated by
#     commas) are its only exported defined symbols, and functions, except
#     clap_entry, a constant structure the host reads (data: D, or R);
#   - it needs no library beyond the C library, libm and the loader, so it
#     cannot clash with the C++ runtime or anything else a host has loaded;
#     a binary with a window (the CLAP and VST 3 binaries) may also need libX11 and
#     libcairo, and import their functions (X..., cairo_...) unversioned;
#   - every symbol it imports is bound to a versioned C library symbol, and
#     none needs a C library newer than glibc 2.27 (Ubuntu 18.04, Debian 10),
#     the oldest systems the module is made to load on.
# Uses the binutils of the target (aarch64-linux-gnu-nm ...). Prints what it
# found; exits 1 with the reasons on any violation, 2 on usage errors.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

if [[ $# -lt 1 || $# -gt 3 ]]; then
    echo "usage: $0 PATH [x86_64|arm64|armhf [VSTPluginMain|lv2_descriptor|clap_entry|ENTRY,ENTRY...]]" >&2
    exit 2
fi
module="$1"
entry="${3:-VSTPluginMain}"
if [[ ! -f "$module" ]]; then
    echo "check-module: no such file: $module" >&2
    exit 2
fi

# readelf reads the header of any ELF file, whichever machine it targets.
machine="$(readelf -h "$module" 2>/dev/null | sed -n 's/^ *Machine: *//p')"
type="$(readelf -h "$module" 2>/dev/null | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')"
target="${2:-}"
if [[ -z "$target" ]]; then
    for candidate in "${TARNCOMP_TARGETS[@]}"; do
        tarncomp_target "$candidate"
        if [[ "$machine" == "$TARGET_MACHINE" ]]; then
            target="$candidate"
            break
        fi
    done
    if [[ -z "$target" ]]; then
        echo "check-module: FAIL: $module: unknown machine '${machine:-not an ELF file}'" >&2
        exit 1
    fi
fi
tarncomp_target "$target" || exit 2
nm="${TARGET_TOOLPREFIX}nm"
readelf="${TARGET_TOOLPREFIX}readelf"

fail() {
    echo "check-module: FAIL: $module" >&2
    for reason in "$@"; do echo "  $reason" >&2; done
    exit 1
}
if [[ "$machine" != "$TARGET_MACHINE" ]]; then
    fail "built for '${machine:-unknown}', expected '$TARGET_MACHINE' ($target)"
fi
if [[ "$type" != "DYN" ]]; then
    fail "ELF type '${type:-unknown}', expected DYN (shared object)"
fi

failures=()

# Exported defined symbols: exactly the entry points, as text symbols (CLAP's
# entry is a structure: relocated data reads as D, read-only data as R; both
# are shown as D here).
mapfile -t exported < <("$nm" -D --defined-only "$module" |
    awk '{kind = $(NF-1); if (kind == "R") kind = "D"; print $NF " " kind}' | sort)
mapfile -t wanted < <(tr ',' '\n' <<<"$entry" |
    awk '{print $0 " " ($0 == "clap_entry" ? "D" : "T")}' | sort)
if [[ "${exported[*]}" != "${wanted[*]}" ]]; then
    failures+=("exported defined symbols must be exactly: ${wanted[*]}; found:")
    for found in "${exported[@]}"; do failures+=("    $found"); done
fi

# NEEDED entries: the C library, libm and the dynamic loader only, and the
# window's libraries for a binary that shows one.
window=false
[[ ",$entry," == *,GetPluginFactory,* || ",$entry," == *,clap_entry,* ||
    ",$entry," == *,lv2ui_descriptor,* ]] && window=true
mapfile -t needed < <("$readelf" -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in "${needed[@]}"; do
    case "$library" in
    libc.so.6 | libm.so.6 | ld-linux*.so*) ;;
    libX11.so.6 | libcairo.so.2) $window || failures+=("needs '$library' (a binary without a window)") ;;
    *) failures+=("needs '$library' (allowed: libc.so.6, libm.so.6, ld-linux*.so*)") ;;
    esac
done

# Imports: every strong undefined symbol must carry a GLIBC version, i.e.
# resolve in the libraries above; an unversioned one would bind to whatever
# the host happens to have loaded.
mapfile -t unbound < <("$nm" -D --undefined-only "$module" |
    awk -v window=$window '$1 == "U" && $2 !~ /@GLIBC_[0-9.]+$/ &&
        !(window == "true" && $2 ~ /^(X|cairo_)/) {print $2}')
for symbol in "${unbound[@]:0:20}"; do
    failures+=("imports '$symbol' without a C library version")
done
if [[ ${#unbound[@]} -gt 20 ]]; then
    failures+=("... and $((${#unbound[@]} - 20)) more imports without a C library version")
fi
newest_glibc="$("$nm" -D --undefined-only "$module" | sed -n 's/.*@GLIBC_\([0-9.]*\)$/\1/p' |
    sort -t. -k1,1n -k2,2n -u | tail -n1)"

# A loader refuses the whole module when one import names a C library
# version the system lacks, so each import newer than the oldest supported
# glibc is named.
oldest_glibc=2.27
glibc_newer() {  # VERSION: true when VERSION is above oldest_glibc
    local IFS=.
    local -a have=($1) limit=($oldest_glibc)
    local i
    for i in 0 1 2; do
        if ((${have[i]:-0} != ${limit[i]:-0})); then
            ((${have[i]:-0} > ${limit[i]:-0}))
            return
        fi
    done
    return 1
}
while read -r symbol version; do
    if glibc_newer "$version"; then
        failures+=("imports '$symbol' from GLIBC_$version, newer than GLIBC_$oldest_glibc")
    fi
done < <("$nm" -D --undefined-only "$module" |
    sed -n 's/^ *[A-Za-z] \([^@]*\)@GLIBC_\([0-9.]*\)$/\1 \2/p' | sort -u)

echo "check-module: $module ($target, $machine)"
echo "  exports: $(printf '%s, ' "${exported[@]%% *}" | sed 's/, $//')"
echo "  needs:   ${needed[*]:-nothing}"
echo "  newest C library symbol version: GLIBC_${newest_glibc:-none} (at most GLIBC_$oldest_glibc)"
if [[ ${#failures[@]} -gt 0 ]]; then
    fail "${failures[@]}"
fi
echo "check-module: OK"
