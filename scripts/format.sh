#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keeps the C++ sources in the house style (.clang-format) and under 120 columns.
#   scripts/format.sh          formats every C++ source in place
#   scripts/format.sh --check  changes nothing: names the files that are not
#                              formatted or hold a longer line, and fails if any
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi

case ${1:-} in
  "") clang-format -i "${files[@]}" ;;
  --check)
    status=0
    if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/bytepane-format.$$; then
      grep -o '^[^:]*\.\(cpp\|h\)' /tmp/bytepane-format.$$ | sort -u | sed 's/^/not formatted: /' >&2
      echo "format: run 'bash scripts/format.sh' and commit the result" >&2
      status=1
    fi
    rm -f /tmp/bytepane-format.$$
    if awk 'length($0) > 120 { print "longer than 120 columns: " FILENAME ":" FNR; bad = 1 } END { exit bad }' \
        "${files[@]}" >&2; then :; else status=1; fi
    exit $status ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
