#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Bytepane needs. Does nothing when they are all
# there already.
#   scripts/setup.sh run    what building and running the program needs
#   scripts/setup.sh        that, and what the tests, benchmarks and package checks need
set -euo pipefail

RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6opengl6-dev libgl-dev
  fonts-liberation librsvg2-bin
)
TEST_PACKAGES=(
  libgtest-dev googletest libgmock-dev libbenchmark-dev valgrind
  socat python3 python3-serial ser2net
  tio xterm
  xvfb xdotool x11-apps x11-utils openbox imagemagick xclip
  clang libclang-rt-dev clang-format
  desktop-file-utils appstream dpkg-dev file lintian
)

case ${1:-all} in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  all) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [run]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
