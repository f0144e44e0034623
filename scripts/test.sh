#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the tests need, builds Bytepane with its tests and runs every
# test program through CTest. Unformatted sources, and an include that runs
# up the floors of the house (scripts/layers.py), fail it first.
#   scripts/test.sh            plain build in build/
#   scripts/test.sh --asan     AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan     ThreadSanitizer build in build-tsan/
#   scripts/test.sh --all      all three, one after another
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/format.sh --check
/usr/bin/python3 scripts/layers.py

run_one() {
  local dir=$1 sanitize=$2
  cmake -S . -B "$dir" -G Ninja -DBUILD_TESTING=ON -DBYTEPANE_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
  local env=(QT_QPA_PLATFORM=offscreen)
  case $sanitize in
    address) env+=(ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1) ;;
    thread) env+=(TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp") ;;
  esac
  env "${env[@]}" ctest --test-dir "$dir" --output-on-failure -j2 --timeout 600
}

case ${1:-} in
  "") run_one build "" ;;
  --asan) run_one build-asan address ;;
  --tsan) run_one build-tsan thread ;;
  --all) run_one build ""; run_one build-asan address; run_one build-tsan thread ;;
  *) echo "usage: $0 [--asan|--tsan|--all]" >&2; exit 2 ;;
esac
