#!/usr/bin/env bash
# The runner's count of test cases (scripts/count-cases.sh) over small
# excerpts of the logs it reads: one case per kind of output, each with the
# "PASSED FAILED SKIPPED" it must give. Reports in GoogleTest's words, so
# the runner counts these cases like any other.
set -uo pipefail
count=$(cd "$(dirname "$0")/../.." && pwd)/scripts/count-cases.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0
failed=0

# expect NAME "PASSED FAILED SKIPPED" < LOG_EXCERPT
expect() {
    cat >"$log"
    local got
    got=$("$count" "$log")
    if [[ $got == "$2" ]]; then
        passed=$((passed + 1))
        echo "[       OK ] CountCases.$1"
    else
        failed=$((failed + 1))
        echo "[  FAILED  ] CountCases.$1 (counted \"$got\", expected \"$2\")"
    fi
}

expect BriefPass "12 0 0" <<'LOG'
[==========] 12 tests from 3 test suites ran. (40 ms total)
[  PASSED  ] 12 tests.
LOG

expect BriefFailure "10 2 0" <<'LOG'
[  FAILED  ] Meter.Falls (1 ms)
[  FAILED  ] Curve/Knee.Smooth/3, where GetParam() = 3 (0 ms)
[==========] 12 tests from 3 test suites ran. (40 ms total)
[  PASSED  ] 10 tests.
LOG

expect FullPass "2 0 0" <<'LOG'
[==========] Running 2 tests from 1 test suite.
[----------] 2 tests from Meter
[ RUN      ] Meter.Rises
[       OK ] Meter.Rises (0 ms)
[ RUN      ] Meter.Falls
[       OK ] Meter.Falls (0 ms)
[----------] 2 tests from Meter (0 ms total)

[==========] 2 tests from 1 test suite ran. (0 ms total)
[  PASSED  ] 2 tests.
LOG

# The listing below the totals names the failures a second time.
expect FullFailureWithListing "1 2 0" <<'LOG'
[==========] Running 3 tests from 1 test suite.
[ RUN      ] Meter.Rises
[       OK ] Meter.Rises (0 ms)
[ RUN      ] Meter.Falls
meter_test.cpp:40: Failure
[  FAILED  ] Meter.Falls (0 ms)
[ RUN      ] Meter.Holds
meter_test.cpp:52: Failure
[  FAILED  ] Meter.Holds (1 ms)
[==========] 3 tests from 1 test suite ran. (1 ms total)
[  PASSED  ] 1 test.
[  FAILED  ] 2 tests, listed below:
[  FAILED  ] Meter.Falls
[  FAILED  ] Meter.Holds

 2 FAILED TESTS
LOG

expect BriefSkip "4 0 2" <<'LOG'
[==========] 6 tests from 2 test suites ran. (3 ms total)
[  PASSED  ] 4 tests.
[  SKIPPED ] 2 tests.
LOG

expect FullSkipWithListing "1 0 1" <<'LOG'
[==========] Running 2 tests from 1 test suite.
[ RUN      ] Halfband.Avx
halfband_filter_test.cpp:349: Skipped
avx kernel: not on this build or processor
[  SKIPPED ] Halfband.Avx (0 ms)
[ RUN      ] Halfband.Baseline
[       OK ] Halfband.Baseline (2 ms)
[==========] 2 tests from 1 test suite ran. (2 ms total)
[  PASSED  ] 1 test.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Halfband.Avx
LOG

# Two programs in one step: each run's totals count once.
expect TwoRuns "5 1 1" <<'LOG'
[  FAILED  ] Meter.Falls (1 ms)
[==========] 3 tests from 1 test suite ran. (1 ms total)
[  PASSED  ] 2 tests.
[==========] Running 4 tests from 1 test suite.
[ RUN      ] Lv2.Loads
[       OK ] Lv2.Loads (0 ms)
[ RUN      ] Lv2.Skips
[  SKIPPED ] Lv2.Skips (0 ms)
[==========] 4 tests from 1 test suite ran. (5 ms total)
[  PASSED  ] 3 tests.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Lv2.Skips
LOG

# The DAW test prints a line per check and totals in the same words.
expect DawTotals "3 1 0" <<'LOG'
ardour_session_test: Ardour 8.12.0 (ardour8-lua)
[       OK ] plugin loads
[       OK ] render matches (0 differing samples)
[  FAILED  ] automation round trip (Threshold 3 of 4)
[       OK ] session saved
[  PASSED  ] 3 tests.
[  FAILED  ] 1 tests.
LOG

# A crash leaves no totals: the cases that ended are counted, and the one
# it crashed in is a failure.
expect CrashMidLog "2 1 1" <<'LOG'
[==========] Running 5 tests from 1 test suite.
[ RUN      ] Core.One
[       OK ] Core.One (0 ms)
[ RUN      ] Core.Two
[  SKIPPED ] Core.Two (0 ms)
[ RUN      ] Core.Three
[       OK ] Core.Three (0 ms)
[ RUN      ] Core.Four
AddressSanitizer: SEGV on unknown address 0x000000000000
LOG

# A brief run that crashes shows nothing: the exit status fails the step.
expect BriefCrash "0 0 0" <<'LOG'
AddressSanitizer: SEGV on unknown address 0x000000000000
LOG

expect NoTests "0 0 0" </dev/null

echo "[  PASSED  ] $passed tests."
if ((failed > 0)); then
    echo "[  FAILED  ] $failed tests."
    exit 1
fi
