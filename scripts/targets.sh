# Sourced by the build and test scripts: what each build target needs.
#
#   tarncomp_target TARGET   sets, for x86_64 | arm64 | armhf:
#     TARGET_TOOLCHAIN   CMake toolchain file (empty for the native build)
#     TARGET_RUN         command prefix that runs one of its binaries here
#                        (qemu-user with the cross sysroot; empty when native,
#                        qemu-x86_64 when QEMU_CPU names an x86-64 model)
#     TARGET_TOOLPREFIX  binutils prefix (aarch64-linux-gnu- ...; empty native)
#     TARGET_MACHINE     ELF machine name as readelf -h prints it
#     TARGET_DEB_ARCH    Debian architecture of its packages (amd64 ...)
#     TARGET_VST3_ARCH   its folder in a VST 3 bundle's Contents (x86_64-linux ...)
#   Returns non-zero for an unknown target.

TARNCOMP_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARNCOMP_TARGETS=(x86_64 arm64 armhf)
TARNCOMP_JOBS="${JOBS:-2}"

tarncomp_target() {
    case "$1" in
    x86_64)
        TARGET_TOOLCHAIN=""
        TARGET_RUN=()
        # A named processor model is emulated, as for the ARM targets.
        if [[ -n "${QEMU_CPU:-}" ]]; then TARGET_RUN=(qemu-x86_64); fi
        TARGET_TOOLPREFIX=""
        TARGET_MACHINE="Advanced Micro Devices X86-64"
        TARGET_DEB_ARCH=amd64
        TARGET_VST3_ARCH=x86_64-linux
        ;;
    arm64)
        TARGET_TOOLCHAIN="$TARNCOMP_ROOT/cmake/toolchains/aarch64-linux-gnu.cmake"
        TARGET_RUN=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
        TARGET_TOOLPREFIX="aarch64-linux-gnu-"
        TARGET_MACHINE="AArch64"
        TARGET_DEB_ARCH=arm64
        TARGET_VST3_ARCH=aarch64-linux
        ;;
    armhf)
        TARGET_TOOLCHAIN="$TARNCOMP_ROOT/cmake/toolchains/arm-linux-gnueabihf.cmake"
        TARGET_RUN=(qemu-arm -L /usr/arm-linux-gnueabihf)
        TARGET_TOOLPREFIX="arm-linux-gnueabihf-"
        TARGET_MACHINE="ARM"
        TARGET_DEB_ARCH=armhf
        TARGET_VST3_ARCH=armv7l-linux
        ;;
    *)
        echo "unknown target '$1' (expected one of: ${TARNCOMP_TARGETS[*]})" >&2
        return 1
        ;;
    esac
}

# tarncomp_libc_run ROOT   (after tarncomp_target)
# Makes TARGET_RUN start a binary on another C library: ROOT holds unpacked
# Debian runtimes, one folder per Debian architecture
# (scripts/fetch-debian-libc.sh). The binary starts through that library's
# own loader with its folder first on the search path, so the plug-in's libm
# calls resolve there too; under qemu-user without the cross sysroot, as the
# loader finds every library itself.
tarncomp_libc_run() {
    local triple libs loader
    case "$TARGET_DEB_ARCH" in
    amd64) triple=x86_64-linux-gnu ;;
    arm64) triple=aarch64-linux-gnu ;;
    armhf) triple=arm-linux-gnueabihf ;;
    esac
    libs="$1/$TARGET_DEB_ARCH/usr/lib/$triple"
    loader=$(find "$libs" -maxdepth 1 -name 'ld-linux*.so.*' 2>/dev/null | head -n1)
    if [[ ! -x "$loader" ]]; then
        echo "no $TARGET_DEB_ARCH loader under $1" >&2
        return 1
    fi
    TARGET_RUN=("${TARGET_RUN[@]:0:1}" "$loader" --library-path "$libs")
}

# tarncomp_configure TARGET BUILD_DIR [extra cmake arguments...]
# Configures (or refreshes) a Release build of TARGET in BUILD_DIR.
tarncomp_configure() {
    local target="$1" dir="$2"
    shift 2
    tarncomp_target "$target" || return 1
    local args=(-S "$TARNCOMP_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release)
    if [[ -n "$TARGET_TOOLCHAIN" ]]; then
        args+=(-DCMAKE_TOOLCHAIN_FILE="$TARGET_TOOLCHAIN")
    fi
    mkdir -p "$dir"
    cmake "${args[@]}" "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log" >&2
        return 1
    }
}

# The tests whose results a processor model or a kernel can change: the
# kernels themselves, the filters, and everything that sends samples through
# the core or the loaded module (TARNCOMP_TEST_MODULE). The rest of the
# suite (parameters, texts, state, the framework) runs the same code on
# every model, so the whole suite runs once per target, on its baseline
# model, and this filter on every further model and kernel.
TARNCOMP_KERNEL_TESTS='*Kernel*:*Halfband*:*FusedStep*:*FlushToZero*:SignalPath.*:ExtremeInput.*'
TARNCOMP_KERNEL_TESTS+=':*NonFinite*:OversamplingSwitch.*:ProcessingDriver.*:Callbacks.*'
TARNCOMP_KERNEL_TESTS+=':ProcessReplacing.*:TarnCompDispatcher.*:Meter.*:*Fingerprint*'
TARNCOMP_KERNEL_TESTS+=':*StereoCoupling*:*MidSideDecode*:*GainComputer*:ProcessFrame.*'
TARNCOMP_KERNEL_TESTS+=':Saturator.*:SidechainFilter.*:Envelope.*:DcBlocker.*'
TARNCOMP_KERNEL_TESTS+=':RoundedLog10.*:PowerOfTen.*'

# tarncomp_cpu_models TARGET
# Prints the processor models TARGET's suite runs on, one word each,
# MODEL:KERNEL[,KERNEL...], naming the signal kernels that model can run:
# the architecture's baseline processor and a newer one (qemu-user models for
# the ARM targets; "native" is this machine).
tarncomp_cpu_models() {
    case "$1" in
    x86_64)
        # Nehalem (emulated) has SSE4.2 but no AVX: the baseline kernel only.
        local kernels=sse2
        if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then
            kernels+=,avx2fma
        fi
        echo "Nehalem:sse2 native:$kernels"
        ;;
    arm64) echo "cortex-a53:neon max:neon" ;;
    armhf) echo "cortex-a8:vfpv3 cortex-a15:vfpv3,vfpv4" ;;
    *)
        echo "unknown target '$1'" >&2
        return 1
        ;;
    esac
}
