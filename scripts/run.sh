#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Bytepane and starts it. Installs only what building and running need;
# a build folder made without the tests stays so (scripts/test.sh adds them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build build -j"$(nproc)" --target bytepane
exec ./build/app/bytepane "$@"
