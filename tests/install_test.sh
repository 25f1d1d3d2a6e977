#!/usr/bin/env bash
# cmake --install into a temporary prefix: binary, desktop entry and icons in
# their places, the entry valid, each PNG of the size its folder names; the
# AppStream metainfo valid and naming the entry and the version; the man page
# free of warnings and saying what --help says.
# Usage: install_test.sh BUILD_DIR APP_ID VERSION
set -uo pipefail
usage="usage: install_test.sh BUILD_DIR APP_ID VERSION"
build=${1:?$usage}
id=${2:?$usage}
version=${3:?$usage}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install: FAIL: $*"; exit 1; }

for tool in desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"

[ -x "$prefix/bin/kelvroplay" ] || fail "no executable bin/kelvroplay"
entry="$prefix/share/applications/$id.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
grep -qx 'Categories=AudioVideo;Audio;Player;' "$entry" || fail "categories"
grep -qx 'Exec=kelvroplay %F' "$entry" || fail "Exec line"
grep -q '^MimeType=.*audio/mpeg;' "$entry" || fail "no MimeType for MP3"
# The entry is named after the id; windows still carry the program's name.
grep -qx 'StartupWMClass=kelvroplay' "$entry" || fail "StartupWMClass"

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

meta="$prefix/share/metainfo/$id.metainfo.xml"
[ -f "$meta" ] || fail "no metainfo $id.metainfo.xml"
appstreamcli validate --no-net "$meta" || fail "appstreamcli rejects the metainfo"
grep -q "<id>$id</id>" "$meta" || fail "the metainfo's id is not $id"
grep -q "<project_license>MIT</project_license>" "$meta" || fail "the metainfo does not give the MIT licence"
copyright="$prefix/share/doc/kelvroplay/copyright"
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$copyright" && grep -qx "License: Expat" "$copyright" ||
    fail "share/doc/kelvroplay/copyright is not a machine-readable MIT (Expat) copyright file"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" ||
    fail "the metainfo does not launch $id.desktop"
grep -Eq "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$meta" ||
    fail "the metainfo has no release $version with a date"

page="$prefix/share/man/man1/kelvroplay.1.gz"
[ -f "$page" ] || fail "no man page man1/kelvroplay.1.gz"
gzip -t "$page" || fail "the man page is not gzip"
# Wide enough that no word is hyphenated at a line end.
rendered=$(MANWIDTH=1000 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$prefix.warnings" | col -b)
[ -s "$prefix.warnings" ] && { cat "$prefix.warnings"; fail "the man page has formatting warnings"; }
rm -f "$prefix.warnings"
[[ $rendered == *"kelvroplay $version"* ]] || fail "the man page does not carry version $version"
# The same content as --help: the same words, but for the headings each has.
words() { tr -c "A-Za-z0-9~'_\n" ' ' | tr ' ' '\n' | tr 'A-Z' 'a-z' | grep -v '^$' | sort -u; }
help_words=$("$prefix/bin/kelvroplay" --help | words)
man_words=$(words <<<"$rendered")
only_help=$(comm -23 <(echo "$help_words") <(echo "$man_words") | grep -vx 'usage')
only_man=$(comm -13 <(echo "$help_words") <(echo "$man_words") | grep -vxE '[0-9]+|synopsis|description|user|commands')
[ -z "$only_help" ] || fail "words of --help missing from the man page: $(tr '\n' ' ' <<<"$only_help")"
[ -z "$only_man" ] || fail "words of the man page missing from --help: $(tr '\n' ' ' <<<"$only_man")"
echo "install: PASS ($prefix)"
