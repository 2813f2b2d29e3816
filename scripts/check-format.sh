#!/usr/bin/env bash
# check-format.sh [FILE...]
#
# Checks that the C++ sources are formatted as the repository's .clang-format
# says (Debian's clang-format, in check mode: nothing is rewritten), and that
# no line of them is longer than its 100 columns (a comment or a string that
# clang-format cannot break). Without arguments every tracked C++ source and
# header is checked; with arguments just those files. The CMake header
# templates (*.h.in) are left out: their @NAME@ placeholders are not C++,
# and clang-format would split them. Outside a git work tree (an exported
# tree) the sources are found on disk; finding none is a failure. Prints
# each difference and exits 1 if there is any; `clang-format -i FILE`
# applies the format.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed" >&2
    exit 2
fi

if [[ $# -gt 0 ]]; then
    files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    # An exported tree without git: every source outside the build folders.
    mapfile -t files < <(find . \( -path './build*' -o -path './.*' \) -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
# No files would make clang-format read its standard input and pass.
if [[ ${#files[@]} -eq 0 ]]; then
    echo "check-format: FAIL: found no C++ sources to check" >&2
    exit 1
fi

status=0
clang-format --dry-run -Werror --style=file "${files[@]}" || status=1
# Characters, not bytes, are counted (a UTF-8 locale).
limit=$(awk '$1 == "ColumnLimit:" { print $2 }' .clang-format)
if LC_ALL=C.UTF-8 grep -Hn ".\{$((limit + 1)),\}" "${files[@]}"; then
    echo "check-format: the lines above are longer than $limit columns" >&2
    status=1
fi
if [[ $status -ne 0 ]]; then
    echo "check-format: FAIL (clang-format -i FILE formats a file)" >&2
fi
exit $status
