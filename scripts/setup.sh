#!/usr/bin/env bash
# Installs every Debian package Bytepane needs to build, run, test and benchmark.
# Does nothing when they are all there already.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6opengl6-dev libgl-dev
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  fonts-liberation
  socat python3 python3-serial ser2net
  tio xterm
  xvfb xdotool x11-apps x11-utils openbox imagemagick
  clang libclang-rt-dev
  desktop-file-utils appstream dpkg-dev file librsvg2-bin
)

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
