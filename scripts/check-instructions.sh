#!/usr/bin/env bash
# check-instructions.sh [BUILD_DIR]
#
# The speed gate: counts TarnComp's instructions per stereo frame under
# callgrind (oversampling off, 2x and switching continuously; blocks of 512
# and 64; each kernel test module found beside TarnComp.so as well) and
# compares them with bench/instructions-baseline.txt. A figure more than
# INSTRUCTION_MARGIN percent (default 3) above its baseline fails and is
# named; one further below than that passes with a note that the baseline
# can be lowered. Instruction counts do not depend on the machine's load,
# so the gate never looks at time. The baseline holds for the CPU flags
# named on its "requires" line (glibc picks its maths code by CPU); where
# one is missing the figures are shown but not gated, and the script exits
# 77 (skipped): a gate that could not judge has not passed.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build}
baseline=${INSTRUCTION_BASELINE:-bench/instructions-baseline.txt}
margin=${INSTRUCTION_MARGIN:-3}

gated=1
read -ra required < <(awk '$1 == "requires" { $1 = ""; print }' "$baseline")
for flag in "${required[@]}"; do
  if ! grep -qw -- "$flag" /proc/cpuinfo; then
    echo "check-instructions: note: this CPU lacks $flag, which the baseline assumes: figures are not gated"
    gated=0
  fi
done

measured=$(mktemp)
trap 'rm -f "$measured"' EXIT
scripts/measure-instructions.sh "$dir" --no-peers --blocks 512,64 >"$measured"

# The plain module's settings must be measured; a kernel module may be
# absent, or its kernel beyond this CPU.
awk -v margin="$margin" -v gated="$gated" '
  FNR == NR { measured[$1 " " $2] = $3; next }
  /^[[:space:]]*(#|$)/ || $1 == "requires" { next }
  {
    key = $1 " " $2; base = $3; name = $1 " at blocks of " $2
    if (!(key in measured)) {
      if ($1 ~ /^tarncomp-(off|2x|switching)$/) {
        printf "check-instructions: FAIL: %s was not measured\n", name; failed = 1
      } else {
        printf "check-instructions: note: %s not measured here\n", name
      }
      next
    }
    value = measured[key]; change = 100 * (value - base) / base
    printf "  %-28s %5d  %9.2f  baseline %9.2f  %+6.2f %%\n", $1, $2, value, base, change
    if (change > margin) {
      printf "check-instructions: FAIL: %s: %.2f instructions/frame, more than %s %% above the baseline %.2f\n",
        name, value, margin, base
      failed = 1
    } else if (change < -margin) {
      printf "check-instructions: note: %s: %.2f instructions/frame, %.1f %% below the baseline; the baseline can be lowered\n",
        name, value, -change
    }
    seen[key] = 1
  }
  END {
    for (key in measured) if (!(key in seen)) printf "check-instructions: note: no baseline for %s\n", key
    if (!gated) { print "check-instructions: SKIPPED: the figures are not gated on this CPU"; exit 77 }
    if (failed) exit 1
    print "check-instructions: every figure within " margin " % of its baseline or below"
  }' "$measured" "$baseline"
