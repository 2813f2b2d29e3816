#!/usr/bin/env bash
# count-cases.sh LOG: prints "PASSED FAILED SKIPPED", the test cases a step's
# log reports (GoogleTest's output, with or without --gtest_brief=1, and the
# DAW test's, which prints the same lines). scripts/run-tests.sh adds these
# up for its closing line.
#
# What GoogleTest prints, and how it is read:
# - "[  PASSED  ] N tests." closes every run: the passes come from it, as
#   --gtest_brief=1 prints no line per passing case.
# - "[  FAILED  ] Suite.Name (N ms)" once per failed case; without
#   --gtest_brief the failures are listed again below "[  FAILED  ] N tests,
#   listed below:" (skipped here), and the DAW test closes with
#   "[  FAILED  ] N tests." (a total, skipped too).
# - Skips: "[  SKIPPED ] N tests." closes a brief run; a full run prints
#   "[  SKIPPED ] Suite.Name (N ms)" per case, then "[  SKIPPED ] N tests,
#   listed below:" and the list again. The totals are taken, not the lines.
# - A run that crashes prints no totals: its "[       OK ]" and
#   "[  SKIPPED ]" case lines are counted instead, and a case that began
#   ("[ RUN      ]") but never ended counts as failed. A brief run that
#   crashes shows nothing to count; the runner fails its step by the exit
#   status alone.
set -euo pipefail
if [[ $# -ne 1 ]]; then
    echo "usage: $0 LOG" >&2
    exit 2
fi
awk '
    # The end of one test program run (or of the log): a run with no totals
    # contributes the cases it printed, and the case it was in when it
    # stopped is a failure.
    function close_run() {
        if (!totals) { passed += run_ok; skipped += run_skipped }
        if (running) failed++
        run_ok = run_skipped = totals = running = 0
    }
    /^\[==========\] Running / { close_run(); listing = 0; next }
    /^\[ RUN      \] / { running = 1; next }
    /^\[       OK \] / { running = 0; run_ok++; next }
    /^\[  PASSED  \] [0-9]+ tests?\.$/ { passed += $4; totals = 1; next }
    /^\[  (FAILED  |SKIPPED )\] [0-9]+ tests?, listed below:/ {
        if ($2 == "SKIPPED") skipped += $4
        totals = 1; listing = 1; next
    }
    listing && /^\[  (FAILED  |SKIPPED )\] / { next }
    { listing = 0 }
    /^\[  SKIPPED \] [0-9]+ tests?\.$/ { skipped += $4; totals = 1; next }
    /^\[  FAILED  \] [0-9]+ tests?\.$/ { next }
    /^\[  SKIPPED \] / { running = 0; run_skipped++; next }
    /^\[  FAILED  \] / { running = 0; failed++; next }
    END { close_run(); print passed + 0, failed + 0, skipped + 0 }' "$1"
