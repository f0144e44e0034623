#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the number parser with libFuzzer under AddressSanitizer and UBSan for
# a bounded time. Fails when the fuzzer finds a crash, a sanitizer report or a
# wrong conversion (the target aborts on those).
#   scripts/fuzz.sh [seconds]      default 60
# The target is compiled here with clang directly: the main build uses g++,
# which has no libFuzzer. Findings and the grown corpus go to build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

seconds=${1:-60}
case $seconds in
  ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac
out=build-fuzz
mkdir -p "$out/corpus" "$out/artifacts"

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I. tests/fuzz/StrToIntFuzz.cpp platform/StrToInt.cpp \
  -o "$out/StrToIntFuzz"

# The first corpus folder receives what the run finds; the checked-in seeds
# are only read.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
"$out/StrToIntFuzz" -max_total_time="$seconds" -print_final_stats=1 \
  -dict=tests/fuzz/StrToInt.dict -artifact_prefix="$out/artifacts/" \
  "$out/corpus" tests/fuzz/corpus/StrToInt
