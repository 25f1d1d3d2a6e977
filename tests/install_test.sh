#!/usr/bin/env bash
# cmake --install into a temporary prefix: binary, desktop entry and icons in
# their places, the entry valid, each PNG of the size its folder names.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: install_test.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install: FAIL: $*"; exit 1; }

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed"
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"

[ -x "$prefix/bin/kelvroplay" ] || fail "no executable bin/kelvroplay"
entry="$prefix/share/applications/kelvroplay.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
grep -qx 'Categories=AudioVideo;Audio;Player;' "$entry" || fail "categories"
grep -qx 'Exec=kelvroplay %F' "$entry" || fail "Exec line"
grep -q '^MimeType=.*audio/mpeg;' "$entry" || fail "no MimeType for MP3"

icons="$prefix/share/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/kelvroplay.svg" 2>/dev/null || fail "no SVG icon"
for size in 16 22 24 32 48 64 128 256; do
    png="$icons/${size}x${size}/apps/kelvroplay.png"
    [ -f "$png" ] || fail "no ${size} px icon"
    # PNG signature, then width and height as big-endian words at offset 16.
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$dims" = "$size $size" ] || fail "$png is $dims, not $size x $size"
done
echo "install: PASS ($prefix)"
