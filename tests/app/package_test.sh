#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a scratch prefix and checks what a desktop reads (menu
# entry, metainfo, icons, manual page, help file beside the program) with the
# desktop's own validators; then builds the Debian package, unpacks it into a
# scratch root and starts the program from there.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
BUILD=$(cd "$1" && pwd)
VERSION=$2
ID=org.bytepane.Bytepane

for tool in desktop-file-validate appstreamcli dpkg-shlibdeps dpkg-deb file cpack; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (bash scripts/setup.sh installs it)"
    exit 77
  fi
done

SCRATCH=$(mktemp -d /tmp/bytepane-package-XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

P=$SCRATCH/prefix
cmake --install "$BUILD" --prefix "$P" >/dev/null

for f in bin/bytepane share/bytepane/Bytepane.hlp share/applications/$ID.desktop \
         share/metainfo/$ID.metainfo.xml share/icons/hicolor/scalable/apps/$ID.svg \
         share/man/man1/bytepane.1.gz; do
  [ -s "$P/$f" ] || fail "$f is not installed"
done
# The licence and the history where a Debian system looks for them.
DOC=$P/share/doc/bytepane
[ -s "$DOC/copyright" ] && [ -s "$DOC/changelog.gz" ] || fail "no copyright file or changelog in $DOC"
head -n 1 "$DOC/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not machine-readable"
zcat "$DOC/changelog.gz" | head -n 1 | grep -q "^bytepane ($VERSION) " || fail "the changelog does not start at $VERSION"
# The program looks for its help file at ../share/bytepane beside itself.
[ -f "$P/bin/../share/bytepane/Bytepane.hlp" ] || fail "help file not where the program looks"

# Validators: errors and warnings fail; hints and pedantic notes do not.
out=$(desktop-file-validate "$P/share/applications/$ID.desktop" 2>&1) || fail "desktop-file-validate: $out"
if grep -E 'error|warning' <<<"$out"; then fail "desktop-file-validate: $out"; fi
out=$(appstreamcli validate --no-net --strict "$P/share/metainfo/$ID.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"

# The entry starts an installed program and names an installed icon.
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$P/share/applications/$ID.desktop")
[ -x "$P/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$P/share/applications/$ID.desktop")
[ -f "$P/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no scalable icon"
grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$P/share/metainfo/$ID.metainfo.xml" ||
  fail "the metainfo does not launch $ID.desktop"
for size in 16 24 32 48 64 128 256; do
  png=$P/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "$(file "$png")"
done
zcat "$P/share/man/man1/bytepane.1.gz" | grep -q "^\.TH BYTEPANE 1 .*\"Bytepane $VERSION\"" ||
  fail "the manual page does not carry version $VERSION"

# The package, its dependencies read off the shared libraries, unpacked and run.
(cd "$SCRATCH" && cpack --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH/pkg" >"$SCRATCH/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$SCRATCH/cpack.log")"
debs=("$SCRATCH"/pkg/*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks the Qt libraries: $depends"
dpkg -x "${debs[0]}" "$SCRATCH/root"
[ -f "$SCRATCH/root/usr/share/bytepane/Bytepane.hlp" ] || fail "the package has no help file"
out=$(QT_QPA_PLATFORM=offscreen "$SCRATCH/root/usr/bin/bytepane" --version) || fail "--version exited with $?"
[ "$out" = "Bytepane $VERSION" ] || fail "--version printed '$out'"

# lintian, where it is installed: no error and no warning.
lint="lintian not installed"
if command -v lintian >/dev/null; then
  tags=$(lintian --tag-display-limit 0 "${debs[0]}" 2>&1 || true)
  bad=$(grep -E '^[EW]: ' <<<"$tags" || true)
  # A build without the hardening (turned off, or a sanitizer build) is not
  # what a distribution ships; its hardening tags say only that.
  if ! grep -q '^BYTEPANE_HARDENING:BOOL=ON$' "$BUILD/CMakeCache.txt" ||
     ! grep -q '^BYTEPANE_SANITIZE:STRING=$' "$BUILD/CMakeCache.txt"; then
    bad=$(grep -v ' hardening-' <<<"$bad" || true)
  fi
  [ -z "$bad" ] || fail "lintian: $bad"
  lint="lintian clean"
fi
echo "installed, validated, packaged (Depends: $depends; $lint) and started: $out"
