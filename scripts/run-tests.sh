#!/usr/bin/env bash
# Sets up a fresh machine and runs every test of the project:
#   native x86-64 build and tests (module, framework, signal path, renderer),
#   the renderer built with clang as well,
#   export and dependency checks of the VST 2 module and the LV2 binary,
#   the LV2 bundle in lilv and lv2apply against the VST 2 module,
#   the module in a real DAW (Ardour, headless; skipped when it cannot be installed),
#   the plug-in window under a virtual display, the source formatting,
#   the instruction-count gate (callgrind, against bench/instructions-baseline.txt),
#   the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
#   the kernel tests and the golden renders with every signal kernel on
#   every processor model, the golden renders also on the next Debian
#   release's C library,
#   an exhaustive check of the logarithm the gain computer relies on,
#   the arm64 and armhf builds with the suite under qemu-user on each
#   target's baseline processor model,
#   the fuzz targets, the three-thread host under ThreadSanitizer, a short soak,
#   the bit-identity comparison of the three targets' output,
#   and the Debian packages of the three targets: built, checked with
#   lintian, the amd64 one installed, used and purged again.
#
# After the setup and the native build, steps run two at a time in two
# lanes (the machine's two cores; the emulated runs are single-threaded):
# each step writes build-logs/STEP.log, and its log is printed whole when it
# ends, with its wall time, so the lanes' output never interleaves.
# The last line is the total: "N passed, N failed": every GoogleTest case
# (and DAW check) that passed or failed, plus one failure for every failed
# step in which no test case failed (a build, a check script, a crash, a
# step killed after its time budget, a step that left no result), and
# ", N skipped" where steps or cases skipped on a machine that allows it
# (see skips_fail). docs/ci.md says how steps are counted, timed and
# skipped.
# RUN_ONLY="STEP..." runs only those steps, on the builds already there.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$(pwd)
logs=$root/build-logs
started=$SECONDS
# TARNCOMP_PLAN_ONLY=1 prints the names of the steps it would run, in order,
# and runs nothing: the runner reads its own plan this way first, so that a
# step whose result never appears (its lane killed, or a RUN_ONLY name that
# is no step) is a failure rather than a line missing from the table.
plan_only=${TARNCOMP_PLAN_ONLY:-0}
if ((!plan_only)); then
    rm -rf "$logs"
    mkdir -p "$logs"
    mapfile -t all_steps < <(TARNCOMP_PLAN_ONLY=1 RUN_ONLY="" "$0")
    if [[ -n ${RUN_ONLY:-} ]]; then
        read -ra planned_steps <<<"$RUN_ONLY"
    else
        planned_steps=("${all_steps[@]}")
    fi
fi

# Skips. A step that exits 77 skipped (what it needs is missing), and one
# whose GoogleTest cases skipped did so in part: neither is an "ok". Where
# scripts/setup-deps.sh can install everything (Debian 12 and 13, and so
# CI), a skip is a failure; elsewhere it is counted apart and shown as
# SKIPPED. TARNCOMP_SKIPS=fail|allow overrides the guess.
skips_fail() {
    case ${TARNCOMP_SKIPS:-} in
    fail) return 0 ;;
    allow) return 1 ;;
    esac
    local ID="" VERSION_ID=""
    # shellcheck disable=SC1091
    [[ -r /etc/os-release ]] && source /etc/os-release
    [[ $ID == debian && ($VERSION_ID == 12 || $VERSION_ID == 13) ]]
}
skips_fail && skip_policy=fail || skip_policy=allow

# Time budgets, several times a step's usual wall time on a 2-core machine
# (and more than the slowest machine seen). A step past its budget is
# killed with its process group and fails. TARNCOMP_STEP_BUDGET=SECONDS
# sets one budget for every step.
budget_of() {
    local minutes
    case $1 in
    build-sanitize) minutes=40 ;;
    setup | build-native | math-exhaustive | test-arm64 | test-armhf | fuzz) minutes=20 ;;
    *) minutes=10 ;;
    esac
    echo "${TARNCOMP_STEP_BUDGET:-$((minutes * 60))}"
}

# run_within BUDGET LOG COMMAND...: runs COMMAND in a process group of its
# own (job control), its output in LOG; past BUDGET seconds the group gets
# SIGTERM, 10 seconds later SIGKILL, and LOG.timeout marks why it ended.
run_within() {
    local budget=$1 log=$2 pid watchdog status
    shift 2
    set -m
    ("$@") >"$log" 2>&1 </dev/null &
    pid=$!
    : >"$logs/.groups/$pid"
    (
        sleep "$budget"
        echo "$budget" >"$log.timeout"
        kill -TERM -- "-$pid" 2>/dev/null
        sleep 10
        kill -KILL -- "-$pid" 2>/dev/null
    ) >/dev/null 2>&1 &
    watchdog=$!
    set +m
    wait "$pid"
    status=$?
    rm -f "$logs/.groups/$pid"
    kill -- "-$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    return $status
}

# The steps' process groups are not the runner's, so a signal that stops the
# runner (Ctrl-C, or CI's own limit) is passed on to the steps still running.
stop_steps() {
    local group
    for group in "$logs"/.groups/*; do
        [[ -e $group ]] && kill -TERM -- "-${group##*/}" 2>/dev/null
    done
}
if ((!plan_only)); then
    mkdir -p "$logs/.groups"
    trap 'stop_steps; exit 130' INT TERM HUP
fi

# step NAME COMMAND...: runs a step within its time budget with its output
# in build-logs/NAME.log, then prints that log, its verdict and wall time in
# one piece, and records "VERDICT STATUS PASSED FAILED SKIPPED SECONDS" in
# build-logs/NAME.result. VERDICT is ok, failed, timeout, skipped, or
# skip-failed (a skip where skips fail).
# RUN_ONLY="NAME..." runs only the steps named (on builds already made).
step() {
    local name=$1 start=$SECONDS status passed failed skipped verdict budget text
    shift
    [[ -z ${RUN_ONLY:-} || " $RUN_ONLY " == *" $name "* ]] || return 0
    if ((plan_only)); then
        echo "$name"
        return 0
    fi
    budget=$(budget_of "$name")
    {
        flock 9
        echo "--- $name started (lane ${lane:-main}, at $(clock $((SECONDS - started))))"
    } 9>"$logs/.print"
    run_within "$budget" "$logs/$name.log" "$@"
    status=$?
    read -r passed failed skipped < <("$root/scripts/count-cases.sh" "$logs/$name.log")
    if [[ -e $logs/$name.log.timeout ]]; then
        verdict=timeout text="FAILED (killed after its budget, $(clock "$budget"))"
        echo "run-tests: $name ran past its budget of ${budget}s and was killed" >>"$logs/$name.log"
    elif ((status == 77)); then
        verdict=skipped text=SKIPPED
    elif ((status != 0)); then
        verdict=failed text="FAILED (exit $status)"
    elif ((skipped > 0)); then
        verdict=skipped text="SKIPPED ($skipped cases)"
    else
        verdict=ok text=ok
    fi
    [[ $verdict == skipped ]] && ((skipped == 0)) && skipped=1
    if [[ $skip_policy == fail ]] && ((skipped > 0)); then
        [[ $verdict == skipped ]] &&
            verdict=skip-failed text="FAILED (skipped, on a machine that can install everything)"
        failed=$((failed + skipped)) skipped=0
    fi
    [[ $verdict == ok || $verdict == skipped ]] || ((failed > 0)) || failed=1
    echo "$verdict $status $passed $failed $skipped $((SECONDS - start))" >"$logs/$name.result"
    {
        flock 9
        echo "=== $name"
        cat "$logs/$name.log"
        echo "=== $name: $text in $(clock $((SECONDS - start)))"
    } 9>"$logs/.print"
    return 0
}
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# lanes FUNCTION_A FUNCTION_B: runs two lists of steps side by side, one
# core each, and waits for both.
lanes() {
    if ((plan_only)); then
        "$1"
        "$2"
        return
    fi
    (lane=A JOBS=1 "$1") &
    (lane=B JOBS=1 "$2") &
    wait
}

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
        cmake --build "$dir" -j "${JOBS:-2}"
}

# The renderer with clang instead of GCC: its warnings differ, and -Werror
# applies to both. Only the renderer's targets, to keep the step short.
build_renderer_with_clang() {
    CC=clang CXX=clang++ cmake -S "$root" -B build-clang -DCMAKE_BUILD_TYPE=Release \
        -DTARNCOMP_BUILD_RENDERER=ON -DTARNCOMP_BUILD_TESTS=OFF >/dev/null &&
        cmake --build build-clang -j "${JOBS:-2}" --target tarncomp-render tarncomp-factory-bank
}

run_native_suite() {
    local dir=$1 status=0 binary
    for binary in tarncomp_tests tarncomp_realtime_tests tarncomp_render_tests \
        tarncomp_lv2_tests tarncomp_lv2_ui_tests tarncomp_lilv_tests; do
        if [[ -x "$dir/$binary" ]]; then
            "$dir/$binary" --gtest_brief=1 || status=1
        elif [[ $binary == tarncomp_tests || $binary == tarncomp_lv2_tests ]]; then
            echo "no $dir/$binary" >&2
            status=1
        fi
    done
    # Fuzz seeds and the inputs that once broke the plug-in, replayed.
    local name inputs
    for name in chunk dispatcher text; do
        inputs=("$root/fuzz/corpus/$name")
        [[ -d "$root/fuzz/regressions/$name" ]] && inputs+=("$root/fuzz/regressions/$name")
        "$dir/${name}_replay" "${inputs[@]}" || status=1
    done
    return $status
}

# Sanitizer reports abort the process, so any report fails the step.
sanitized() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}

check_native_modules() {
    local module status=0
    for module in build/TarnComp.so build/TarnComp-kernel-*.so; do
        scripts/check-module.sh "$module" x86_64 || status=1
    done
    scripts/check-module.sh build/lv2-bundles/TarnComp.lv2/TarnComp.so x86_64 lv2_descriptor ||
        status=1
    scripts/check-module.sh build/lv2-bundles/TarnComp.lv2/TarnComp_ui.so x86_64 lv2ui_descriptor ||
        status=1
    return $status
}

step setup scripts/setup-deps.sh
# Tests, renderer, benchmarks, LV2 and fuzz replays: what most steps use.
step build-native configure_and_build build -DTARNCOMP_BUILD_RENDERER=ON \
    -DTARNCOMP_BUILD_BENCHMARKS=ON

# Lane A: the sanitizer build (the longest build), the arm64 target and
# the ThreadSanitizer run.
lane_a() {
    step build-sanitize configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARNCOMP_SANITIZE=ON -DTARNCOMP_BUILD_RENDERER=ON
    step test-sanitize sanitized run_native_suite build-sanitize
    step test-vst3-sanitize sanitized build-sanitize/tarncomp_vst3_tests --gtest_brief=1
    step test-clap-sanitize sanitized build-sanitize/tarncomp_clap_tests --gtest_brief=1
    step test-arm64 scripts/test-cross.sh arm64
    step golden-trixie-libc-arm64 scripts/check-golden-libc.sh arm64 build-arm64
    step golden-sid-libc-arm64 scripts/check-golden-libc.sh arm64 build-arm64 sid
    # The three-thread host under ThreadSanitizer for a minute.
    step thread-sanitizer scripts/thread-test.sh "${THREAD_TEST_SECONDS:-60}"
}
# Lane B: everything on the native build, the fuzzers, then the armhf target.
lane_b() {
    step test-native run_native_suite build
    step check-module-native check_native_modules
    # No kernel's wider instructions in an inline copy the baseline may call.
    step kernel-symbols-x86_64 scripts/check-kernel-symbols.sh build x86_64
    step check-lv2-install scripts/check-lv2-install.sh build
    step golden-native scripts/check-golden.sh x86_64 build
    # The VST 3 bundle: its suite in the project's VST 3 host, its exports,
    # and the golden renders through it.
    step test-vst3 build/tarncomp_vst3_tests --gtest_brief=1
    step check-module-vst3 scripts/check-module.sh build/TarnComp.vst3/Contents/x86_64-linux/TarnComp.so \
        x86_64 GetPluginFactory,ModuleEntry,ModuleExit
    step golden-vst3 scripts/check-golden.sh x86_64 build TarnComp.vst3
    step vst3-fuzz-replay build/vst3_replay fuzz/corpus/vst3
    # The VST 3 host against Debian 13's LSP compressor on Debian 13's C library.
    step third-party-vst3 scripts/check-third-party-vst3.sh build lsp-plugins-vst3 "Compressor Stereo"
    # TarnComp.clap: its exports, its suite in the CLAP test host, and the
    # reference renders through it.
    step check-module-clap scripts/check-module.sh build/TarnComp.clap x86_64 clap_entry
    step test-clap build/tarncomp_clap_tests --gtest_brief=1
    step golden-clap scripts/check-golden.sh x86_64 build TarnComp.clap
    step clap-fuzz-replay build/clap_replay fuzz/corpus/clap fuzz/regressions/clap
    step clap-gui scripts/test-clap-gui.sh build
    # The CLAP test host against LSP's CLAP plug-ins from Debian 13, on its C library.
    step clap-peer-lsp scripts/check-clap-peer.sh build
    # Qtractor's scanner on TarnComp.clap. The session playing through it
    # needs an ALSA sequencer device, which no setup can give a machine
    # without one: scripts/test-clap-qtractor.sh without --scan-only runs it.
    step clap-qtractor-scan scripts/test-clap-qtractor.sh --scan-only build
    # TarnComp's logarithm on every positive float and its power of ten on
    # the gain computer's whole range (a few minutes).
    step math-exhaustive build/tarncomp_math_tests --gtest_brief=1
    # Every kernel, each through its forced module, on an emulated baseline
    # processor and on this machine.
    step kernels-x86_64 scripts/test-kernels.sh x86_64 build
    step golden-trixie-libc-x86_64 scripts/check-golden-libc.sh x86_64 build
    step golden-sid-libc-x86_64 scripts/check-golden-libc.sh x86_64 build sid
    step daw-ardour-vst2 tests/daw/ardour_session_test.sh build/daw_wav_tool build/TarnComp.so \
        LXVST "Tarn Comp"
    step daw-ardour-lv2 tests/daw/ardour_session_test.sh build/daw_wav_tool \
        build/lv2-bundles/TarnComp.lv2 LV2 urn:korvane:tarncomp
    step daw-ardour-vst3 tests/daw/ardour_session_test.sh build/daw_wav_tool \
        build/TarnComp.vst3 VST3 "Tarn Comp"
    # The LV2 window in jalv.gtk3 under Xvfb, and opened and closed 100
    # times under valgrind.
    step lv2-ui scripts/test-lv2-ui.sh build
    # The window in the hands of careless hosts (under Xvfb), and the
    # instructions each host call costs it under callgrind: at most 5 M a
    # call (docs/window.md).
    step lv2-ui-abuse scripts/test-ui-abuse.sh build
    step lv2-ui-calls env UI_CALL_LIMIT=5000000 scripts/measure-ui-calls.sh build
    # The VST 3 editor view of the shipped bundle under Xvfb, and the
    # window's host-abuse matrix through it.
    step vst3-editor scripts/with-xvfb.sh build/tarncomp_vst3_editor_tests --gtest_brief=1
    step vst3-ui-abuse scripts/test-ui-abuse.sh build build/TarnComp.vst3 tarncomp-vst3-abuse
    # The same matrix through TarnComp.clap's gui extension, on the host's
    # timers and descriptor watch.
    step clap-ui-abuse scripts/test-ui-abuse.sh build build/TarnComp.clap tarncomp-clap-abuse
    step check-format scripts/check-format.sh
    # The runner's own count of test cases, over small logs.
    step count-cases tests/scripts/count_cases_test.sh
    step check-docs scripts/check-docs.py
    step build-clang-renderer build_renderer_with_clang
    # Cost per frame in instructions under callgrind, against the committed
    # baseline (never time).
    step check-instructions scripts/check-instructions.sh build
    step soak scripts/soak.sh
    # libFuzzer targets (ASan and UBSan) for a minute each.
    step fuzz scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
    step test-armhf scripts/test-cross.sh armhf
    step kernel-symbols-armhf scripts/check-kernel-symbols.sh build-armhf armhf
    step golden-trixie-libc-armhf scripts/check-golden-libc.sh armhf build-armhf
    step golden-sid-libc-armhf scripts/check-golden-libc.sh armhf build-armhf sid
    step build-packages-x86_64 scripts/build-packages.sh x86_64
}
lanes lane_a lane_b

# The three targets' renders against one another, from the builds above,
# and the ARM packages.
lane_c() {
    step compare-targets env COMPARE_BUILD_DIRS="build build-arm64 build-armhf" \
        scripts/compare-targets.sh
    step build-packages-arm64 scripts/build-packages.sh arm64
}
lane_d() { step build-packages-armhf scripts/build-packages.sh armhf; }
lanes lane_c lane_d
step check-packages scripts/package-check.sh --no-build

((plan_only)) && exit 0

# The closing table, in the order of the plan: every step meant to run has a
# line, and one without a result fails.
echo
echo "step times:"
passed=0
failed=0
skipped=0
failed_steps=()
skipped_steps=()
for name in "${planned_steps[@]}"; do
    result=$logs/$name.result
    if [[ ! -e $result ]]; then
        if [[ " ${all_steps[*]} " == *" $name "* ]]; then
            shown="FAILED (no result: its lane was cut short)"
        else
            shown="FAILED (no such step)"
        fi
        printf '  %-28s %6s  %s\n' "$name" - "$shown"
        failed=$((failed + 1))
        failed_steps+=("$name")
        continue
    fi
    read -r verdict status p f s seconds <"$result"
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
    case $verdict in
    ok) shown=ok ;;
    skipped) shown=SKIPPED skipped_steps+=("$name") ;;
    timeout) shown="FAILED (timed out)" failed_steps+=("$name") ;;
    skip-failed) shown="FAILED (skipped)" failed_steps+=("$name") ;;
    *) shown=FAILED failed_steps+=("$name") ;;
    esac
    printf '  %-28s %6s  %s\n' "$name" "$(clock "$seconds")" "$shown"
done
echo "total wall time $(clock $((SECONDS - started)))"
if ((${#failed_steps[@]})); then
    echo "failed steps: ${failed_steps[*]}"
fi
if ((${#skipped_steps[@]})); then
    echo "skipped steps: ${skipped_steps[*]}"
fi
if ((skipped > 0)); then
    echo "$passed passed, $failed failed, $skipped skipped"
else
    echo "$passed passed, $failed failed"
fi
[[ $failed -eq 0 && ${#failed_steps[@]} -eq 0 ]]
