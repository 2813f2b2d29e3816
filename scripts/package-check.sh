#!/usr/bin/env bash
# package-check.sh [--no-build]
#
# Builds the three Debian packages (scripts/build-packages.sh; --no-build
# takes those already in out/packages/) and checks them:
#   every package: its name and version (project() in CMakeLists.txt), its
#     Architecture, Section, Maintainer and Depends fields, its file list with
#     modes and owners, the ELF machine of the module and the renderer, that
#     both are stripped, that the module and TarnComp.clap pass
#     check-module.sh, and that
#     Depends asks for a C library at least as new as the newest symbol
#     version the binaries import, and that the packaged module renders the
#     reference samples (ARM under qemu-user); lintian must report no error;
#   all packages: every file that is not machine code is the same in each;
#   the amd64 package on this machine: installed with apt-get, the demo
#     rendered by the installed renderer through the installed module (found
#     in /usr/lib/vst with no --plugin) and compared bit for bit with the
#     build tree's render, the installed module's renders compared with the
#     reference hashes, then the package purged and every file and every
#     folder it created checked gone.
# The package is always purged at the end, also when a check fails or the
# script is interrupted. Installing needs root or sudo. Prints the file
# lists, sizes and lintian's output; exits 1 when a check failed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

if [[ "${1:-}" != --no-build ]]; then
    "$TARNCOMP_ROOT/scripts/build-packages.sh"
fi
packages="$TARNCOMP_ROOT/out/packages"
version="$(sed -n 's/^project(TarnComp VERSION \([0-9][0-9.]*\).*/\1/p' "$TARNCOMP_ROOT/CMakeLists.txt")"
if [[ -z "$version" ]]; then
    echo "package-check: no version in project() of CMakeLists.txt" >&2
    exit 2
fi
IFS=. read -r major minor patch <<<"$version"
effect_version=$((major * 1000 + minor * 100 + patch))

# Installing needs root: directly, or through sudo as setup-deps.sh does.
as_root=()
if [[ $(id -u) -ne 0 ]] && command -v sudo >/dev/null; then
    as_root=(sudo)
fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)

work="$(mktemp -d)"
installed=0
cleanup() {
    if [[ $installed -eq 1 ]]; then
        echo "== removing the test installation of tarncomp"
        "${apt[@]}" purge -y tarncomp >/dev/null 2>&1 ||
            "${as_root[@]}" dpkg --purge tarncomp >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
    echo "package-check: FAIL: $*" >&2
    failures=$((failures + 1))
}

# What every package holds, as dpkg-deb -c shows it: mode, owner, path.
# The plug-in bundles under /usr/lib/lv2/TarnComp.lv2/ and
# /usr/lib/vst3/TarnComp.vst3/ are checked on their own.
expected_files() {
    cat <<'EOF'
drwxr-xr-x root/root /usr/
drwxr-xr-x root/root /usr/bin/
-rwxr-xr-x root/root /usr/bin/tarncomp-render
drwxr-xr-x root/root /usr/lib/
drwxr-xr-x root/root /usr/lib/clap/
-rw-r--r-- root/root /usr/lib/clap/TarnComp.clap
drwxr-xr-x root/root /usr/lib/vst/
-rw-r--r-- root/root /usr/lib/vst/TarnComp.so
drwxr-xr-x root/root /usr/share/
drwxr-xr-x root/root /usr/share/doc/
drwxr-xr-x root/root /usr/share/doc/tarncomp/
-rw-r--r-- root/root /usr/share/doc/tarncomp/README.md
-rw-r--r-- root/root /usr/share/doc/tarncomp/changelog.gz
-rw-r--r-- root/root /usr/share/doc/tarncomp/copyright
drwxr-xr-x root/root /usr/share/man/
drwxr-xr-x root/root /usr/share/man/man1/
-rw-r--r-- root/root /usr/share/man/man1/tarncomp-render.1.gz
EOF
}

# Trees that other folders of the source tree install into the package.
added_trees=' /usr/lib/lv2/| /usr/lib/vst3/| /usr/share/tarncomp/| /usr/share/doc/tarncomp/docs/'

# contents DEB: one line per entry, "mode owner path" (a path may hold
# spaces), without the archive's root folder, which some tools record.
contents() {
    dpkg-deb -c "$1" | sed -E 's#^([^ ]+) ([^ ]+) +[0-9]+ [0-9-]+ [0-9:]+ \./#\1 \2 /#' | grep -v ' /$'
}

# newest_glibc FILE...: the newest GLIBC_x.y symbol version the files import.
newest_glibc() {
    "${TARGET_TOOLPREFIX}nm" -D --undefined-only "$@" | sed -n 's/.*@GLIBC_\([0-9.]*\)$/\1/p' |
        sort -V -u | tail -n1
}

check_package() {
    local target="$1" deb="$2" root="$3"
    tarncomp_target "$target"
    local arch="$TARGET_DEB_ARCH"
    echo "== $target: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

    [[ "$(basename "$deb")" == "tarncomp_${version}_${arch}.deb" ]] ||
        fail "$target: file name $(basename "$deb"), expected tarncomp_${version}_${arch}.deb"
    local field expected value
    for field in Package:tarncomp Version:"$version" Architecture:"$arch" Section:sound \
        Priority:optional; do
        expected="${field#*:}"
        value="$(dpkg-deb -f "$deb" "${field%%:*}")"
        [[ "$value" == "$expected" ]] || fail "$target: ${field%%:*} is '$value', expected '$expected'"
    done
    local maintainer depends
    maintainer="$(dpkg-deb -f "$deb" Maintainer)"
    [[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
        fail "$target: Maintainer '$maintainer' is not 'Name <address>'"
    [[ -n "$(dpkg-deb -f "$deb" Description | sed -n 2p)" ]] ||
        fail "$target: no extended description"
    depends="$(dpkg-deb -f "$deb" Depends)"
    echo "   Depends: $depends"
    for library in libsndfile1 libcairo2; do
        [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
            fail "$target: Depends does not name $library"
    done

    # File list: modes, owners and paths, nothing missing and nothing extra.
    # The trees other folders install (the LV2 bundle, data files under
    # /usr/share/tarncomp/) are checked by what they must hold instead.
    contents "$deb" >"$work/$arch.list"
    grep -v -E "$added_trees" "$work/$arch.list" >"$work/$arch.main" || true
    if ! diff -u <(expected_files) "$work/$arch.main" >"$work/$arch.diff"; then
        fail "$target: file list differs from the expected one (- expected, + in the package):"
        sed -n '3,$p' "$work/$arch.diff" >&2
    fi
    local bundle_files data_files
    bundle_files="$(grep -v '^d' "$work/$arch.list" | grep -c ' /usr/lib/lv2/' || true)"
    if [[ $bundle_files -gt 0 ]]; then
        while read -r line; do
            fail "$target: unexpected file beside the LV2 bundle: $line"
        done < <(grep ' /usr/lib/lv2/' "$work/$arch.list" | grep -v -E ' /usr/lib/lv2/(TarnComp\.lv2/.*)?$')
        grep -q ' /usr/lib/lv2/TarnComp\.lv2/manifest\.ttl$' "$work/$arch.list" ||
            fail "$target: LV2 bundle without manifest.ttl"
    fi
    # The VST 3 bundle: its moduleinfo.json and this target's binary, nothing else.
    while read -r line; do
        fail "$target: unexpected file beside or in the VST 3 bundle: $line"
    done < <(grep -v '^d' "$work/$arch.list" | grep ' /usr/lib/vst3/' | grep -v -E \
        " /usr/lib/vst3/TarnComp\.vst3/Contents/(Resources/moduleinfo\.json|$TARGET_VST3_ARCH/TarnComp\.so)$")
    for file in Resources/moduleinfo.json "$TARGET_VST3_ARCH/TarnComp.so"; do
        grep -q " /usr/lib/vst3/TarnComp\.vst3/Contents/$file\$" "$work/$arch.list" ||
            fail "$target: the VST 3 bundle lacks Contents/$file"
    done
    data_files="$(grep -v '^d' "$work/$arch.list" | grep -c ' /usr/share/tarncomp/' || true)"
    while read -r line; do
        fail "$target: data file not readable by all, or not root's: $line"
    done < <(grep -v '^d' "$work/$arch.list" | grep ' /usr/share/tarncomp/' | grep -v '^-rw-r--r-- root/root ')
    echo "   files: $(grep -vc '^d' "$work/$arch.list") ($bundle_files under /usr/lib/lv2," \
        "$data_files under /usr/share/tarncomp)"

    mkdir -p "$root" "$root.golden"
    dpkg-deb -x "$deb" "$root"
    local binary machine
    local binaries=("$root/usr/lib/vst/TarnComp.so" "$root/usr/lib/clap/TarnComp.clap"
        "$root/usr/bin/tarncomp-render")
    while IFS= read -r -d '' binary; do binaries+=("$binary"); done \
        < <(find "$root/usr/lib/lv2" -name '*.so' -print0 2>/dev/null)
    while IFS= read -r -d '' binary; do binaries+=("$binary"); done \
        < <(find "$root/usr/lib/vst3" -name '*.so' -print0 2>/dev/null)
    for binary in "${binaries[@]}"; do
        [[ -f "$binary" ]] || continue
        machine="$(readelf -h "$binary" | sed -n 's/^ *Machine: *//p')"
        [[ "$machine" == "$TARGET_MACHINE" ]] ||
            fail "$target: ${binary#"$root"} is built for '$machine', expected '$TARGET_MACHINE'"
        if readelf -S "$binary" | grep -q '\.symtab'; then
            fail "$target: ${binary#"$root"} is not stripped"
        fi
    done
    "$TARNCOMP_ROOT/scripts/check-module.sh" "$root/usr/lib/vst/TarnComp.so" "$target" >"$work/$arch.module" 2>&1 ||
        fail "$target: the packaged module fails check-module.sh: $(cat "$work/$arch.module")"
    "$TARNCOMP_ROOT/scripts/check-module.sh" \
        "$root/usr/lib/vst3/TarnComp.vst3/Contents/$TARGET_VST3_ARCH/TarnComp.so" "$target" \
        GetPluginFactory,ModuleEntry,ModuleExit >"$work/$arch.vst3" 2>&1 ||
        fail "$target: the packaged VST 3 binary fails check-module.sh: $(cat "$work/$arch.vst3")"
    "$TARNCOMP_ROOT/scripts/check-module.sh" "$root/usr/lib/clap/TarnComp.clap" "$target" clap_entry \
        >"$work/$arch.clap" 2>&1 ||
        fail "$target: the packaged CLAP plug-in fails check-module.sh: $(cat "$work/$arch.clap")"

    # The packaged (stripped) module gives the reference samples; the ARM
    # ones run under qemu-user.
    local golden_render="$TARNCOMP_ROOT/out/pkg-$target/golden_render"
    if [[ ! -x "$golden_render" ]]; then
        fail "$target: no $golden_render to render with (build the packages first)"
    elif "${TARGET_RUN[@]}" "$golden_render" "$root/usr/lib/vst/TarnComp.so" "$root.golden" >/dev/null &&
        (cd "$root.golden" && sha256sum --quiet -c "$TARNCOMP_ROOT/tests/golden/renders.sha256"); then
        echo "   the packaged module's renders match tests/golden/renders.sha256"
    else
        fail "$target: the packaged module's renders differ from tests/golden/renders.sha256"
    fi

    # The package must ask for a C library that has every symbol version its
    # binaries import.
    local needed_glibc depends_glibc
    needed_glibc="$(newest_glibc "${binaries[@]}")"
    depends_glibc="$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")"
    echo "   imports up to GLIBC_$needed_glibc; Depends: libc6 (>= ${depends_glibc:-?})"
    if [[ -z "$depends_glibc" ]]; then
        fail "$target: Depends names no libc6 (>= version)"
    elif [[ "$(printf '%s\n%s\n' "$needed_glibc" "$depends_glibc" | sort -V | tail -n1)" != "$depends_glibc" ]]; then
        fail "$target: Depends asks for libc6 >= $depends_glibc, the binaries need $needed_glibc"
    fi

    # lintian: no errors. Its other findings are shown, not failed on.
    local status=0
    lintian --pedantic --fail-on error "$deb" >"$work/$arch.lintian" 2>&1 || status=$?
    grep -v 'running with root privileges' "$work/$arch.lintian" | sed 's/^/   lintian: /' || true
    [[ $status -eq 0 ]] || fail "$target: lintian reports errors (exit $status)"
}

declare -A roots
for target in "${TARNCOMP_TARGETS[@]}"; do
    tarncomp_target "$target"
    debs=("$packages"/tarncomp_*_"$TARGET_DEB_ARCH".deb)
    if [[ ${#debs[@]} -ne 1 || ! -f "${debs[0]}" ]]; then
        fail "$target: no package tarncomp_*_$TARGET_DEB_ARCH.deb in $packages"
        continue
    fi
    roots[$target]="$work/root-$target"
    check_package "$target" "${debs[0]}" "${roots[$target]}"
done

# The files that are not machine code (documents, the manual page written by
# each target's own renderer, data made by each target's own module) must be
# the same bytes in every package.
if [[ -n "${roots[x86_64]:-}" ]]; then
    while IFS= read -r -d '' file; do
        relative="${file#"${roots[x86_64]}"}"
        readelf -h "$file" >/dev/null 2>&1 && continue
        for target in arm64 armhf; do
            [[ -n "${roots[$target]:-}" ]] || continue
            cmp -s "$file" "${roots[$target]}$relative" ||
                fail "$target: $relative differs from the x86_64 package's"
        done
    done < <(find "${roots[x86_64]}" -type f -print0)
fi

# --- the amd64 package, installed on this machine -------------------------
install_check() {
    local deb="$1" build="$TARNCOMP_ROOT/out/pkg-x86_64"
    if [[ $(id -u) -ne 0 && ${#as_root[@]} -eq 0 ]]; then
        fail "installing the package needs root (or sudo)"
        return
    fi
    if dpkg-query -W -f='${Status}' tarncomp 2>/dev/null | grep -q 'ok installed'; then
        fail "tarncomp is already installed here; this check installs and purges its own copy"
        return
    fi
    # dpkg would silently take over files nobody owns; and a module in a
    # folder the renderer searches before /usr/lib/vst would hide the
    # installed one.
    local path mode owner blocked=0
    while read -r mode owner path; do
        if [[ "$mode" != d* && -e "$path" ]]; then
            fail "$path exists already; it would be overwritten"
            blocked=1
        fi
    done <"$work/amd64.list"
    for path in /usr/bin/TarnComp.so /usr/local/lib/lxvst/TarnComp.so /usr/local/lib/vst/TarnComp.so \
        /usr/lib/lxvst/TarnComp.so; do
        if [[ -e "$path" ]]; then
            fail "$path exists and would be found before the installed module"
            blocked=1
        fi
    done
    [[ $blocked -eq 0 ]] || return

    # Folders the package shares with the system stay; its own must go.
    local preexisting="$work/preexisting"
    : >"$preexisting"
    while read -r mode owner path; do
        [[ "$mode" == d* && -d "$path" ]] && echo "${path%/}" >>"$preexisting"
    done <"$work/amd64.list"

    echo "== amd64: apt-get install $deb"
    installed=1
    if ! "${apt[@]}" install -y --no-install-recommends "$deb" \
        >"$work/apt-install.log" 2>&1; then
        fail "apt-get install failed: $(tail -n 5 "$work/apt-install.log")"
        return
    fi
    local status
    status="$(dpkg-query -W -f='${Status} ${Version} ${Architecture}' tarncomp)"
    [[ "$status" == "install ok installed $version amd64" ]] || fail "installed package status: '$status'"
    dpkg -L tarncomp | grep -v '^/\.$' | sort >"$work/installed-paths"
    while read -r path; do
        [[ -e "$path" ]] || fail "dpkg lists $path, which is not there"
    done <"$work/installed-paths"

    # Clean environment: no module folders from the caller, a fresh home.
    local run=(env -u VST_PATH -u LXVST_PATH HOME="$work/home")
    mkdir -p "$work/home" "$work/installed" "$work/reference" "$work/golden"
    "${run[@]}" /usr/bin/tarncomp-render --list >"$work/list.txt" 2>&1 ||
        fail "tarncomp-render --list: $(cat "$work/list.txt")"
    grep -q '^ *module *//*usr/lib/vst/TarnComp\.so ' "$work/list.txt" ||
        fail "the installed renderer did not load /usr/lib/vst/TarnComp.so: $(sed -n 2p "$work/list.txt")"
    grep -q "^Tarn Comp by Korvane, version $effect_version\$" "$work/list.txt" ||
        fail "the installed module does not report version $effect_version: $(head -n1 "$work/list.txt")"
    [[ "$("${run[@]}" /usr/bin/tarncomp-render --version)" == "tarncomp-render $version" ]] ||
        fail "tarncomp-render --version does not print $version"

    echo "== amd64: rendering the demo through the installed renderer and module"
    (cd "$work/installed" && "${run[@]}" /usr/bin/tarncomp-render) | sed 's/^/   /' ||
        fail "the installed renderer failed to render the demo"
    (cd "$work/reference" && "${run[@]}" "$build/tarncomp-render" --plugin "$build/TarnComp.so" >/dev/null) ||
        fail "the build tree's renderer failed to render the demo"
    if ! cmp "$work/installed/tarncomp-demo.wav" "$work/reference/tarncomp-demo.wav"; then
        fail "the installed renderer's demo differs from the build tree's"
    fi
    if "$build/golden_render" /usr/lib/vst/TarnComp.so "$work/golden" >/dev/null &&
        (cd "$work/golden" && sha256sum --quiet -c "$TARNCOMP_ROOT/tests/golden/renders.sha256"); then
        echo "   the installed module's renders match tests/golden/renders.sha256"
    else
        fail "the installed module's renders differ from tests/golden/renders.sha256"
    fi

    echo "== amd64: apt-get purge tarncomp"
    if ! "${apt[@]}" purge -y tarncomp >"$work/apt-purge.log" 2>&1; then
        fail "apt-get purge failed: $(tail -n 5 "$work/apt-purge.log")"
        return
    fi
    installed=0
    if dpkg-query -W -f='${Status}' tarncomp 2>/dev/null | grep -qv 'not-installed'; then
        fail "dpkg still knows tarncomp after the purge: $(dpkg-query -W -f='${Status}' tarncomp)"
    fi
    local left=0
    while read -r path; do
        if [[ -d "$path" ]]; then
            grep -qxF "$path" "$preexisting" && continue
            fail "folder left behind: $path"
            left=1
        elif [[ -e "$path" || -L "$path" ]]; then
            fail "file left behind: $path"
            left=1
        fi
    done <"$work/installed-paths"
    if compgen -G '/var/lib/dpkg/info/tarncomp.*' >/dev/null; then
        fail "dpkg's records left behind: $(echo /var/lib/dpkg/info/tarncomp.*)"
        left=1
    fi
    [[ $left -eq 1 ]] || echo "   nothing of the package is left ($(wc -l <"$work/installed-paths") paths checked)"
}

if [[ -n "${roots[x86_64]:-}" ]]; then
    install_check "$(echo "$packages"/tarncomp_*_amd64.deb)"
fi

echo
for target in "${TARNCOMP_TARGETS[@]}"; do
    tarncomp_target "$target"
    [[ -f "$work/$TARGET_DEB_ARCH.list" ]] || continue
    echo "== contents of tarncomp_${version}_$TARGET_DEB_ARCH.deb" \
        "($(stat -c %s "$packages/tarncomp_${version}_$TARGET_DEB_ARCH.deb") bytes)"
    dpkg-deb -c "$packages/tarncomp_${version}_$TARGET_DEB_ARCH.deb" | grep -v '^d' |
        sed -E 's#^([^ ]+) [^ ]+ +([0-9]+) [0-9-]+ [0-9:]+ \./#   \1 \2 /#'
done
if [[ $failures -gt 0 ]]; then
    echo "package-check: FAIL: $failures check(s) failed" >&2
    exit 1
fi
echo "package-check: OK (${TARNCOMP_TARGETS[*]})"
