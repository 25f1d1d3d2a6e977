#!/usr/bin/env bash
# cpack -G DEB from the build folder, into a temporary folder (the package is
# never installed here): its name, its control fields (the libraries' packages
# found in the binary, the GStreamer plugin sets named), its contents (binary,
# desktop entry, icons, metainfo, man page, copyright and changelog, all owned
# by root), the binary inside answering --version; lintian clean where it is
# installed.
# Usage: package_test.sh BUILD_DIR APP_ID VERSION
set -uo pipefail
usage="usage: package_test.sh BUILD_DIR APP_ID VERSION"
build=${1:?$usage}
id=${2:?$usage}
version=${3:?$usage}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "package: FAIL: $*"; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps file appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
(cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack -G DEB"; }

arch=$(dpkg --print-architecture)
deb="$out/kelvroplay_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no kelvroplay_${version}_${arch}.deb; made: $(cd "$out" && ls -- *.deb 2>/dev/null)"
dpkg-deb --info "$deb" >"$out/info" || fail "dpkg-deb --info"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kelvroplay ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = sound ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[[ $(field Description) == *$'\n '* ]] || fail "no long description"

# Each dependency on its own line, spaces squeezed.
depends=$(field Depends | tr -s ' \n' ' ' | sed 's/ $//; s/, /\n/g')
has_dependency() { grep -qxE "$1" <<<"$depends" || fail "Depends has no '$1': $(field Depends)"; }
# Found by dpkg-shlibdeps in the binary: versioned library packages.
for lib in libc6 libstdc\\+\\+6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6network6 libgstreamer1.0-0; do
    has_dependency "$lib \(>= [0-9][^)]*\)"
done
# What the player opens at run time: the plugin sets for its formats, a sound output.
for plugins in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav \
               "gstreamer1.0-alsa \| gstreamer1.0-pulseaudio"; do
    has_dependency "$plugins"
done

dpkg-deb --contents "$deb" >"$out/contents" || fail "dpkg-deb --contents"
bad_owner=$(awk '$2 != "root/root" {print $6}' "$out/contents")
[ -z "$bad_owner" ] || fail "not owned by root: $bad_owner"
# Exactly these files, the program executable and the rest plain readable.
expected=(usr/bin/kelvroplay "usr/share/applications/$id.desktop" usr/share/icons/hicolor/scalable/apps/kelvroplay.svg)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/kelvroplay.png")
done
expected+=("usr/share/metainfo/$id.metainfo.xml" usr/share/man/man1/kelvroplay.1.gz
           usr/share/doc/kelvroplay/copyright usr/share/doc/kelvroplay/changelog.gz)
files=$(awk '$1 ~ /^-/ {sub(/^\.\//, "", $6); print $1, $6}' "$out/contents" | sort -k2)
want=$(for f in "${expected[@]}"; do
    [ "$f" = usr/bin/kelvroplay ] && echo "-rwxr-xr-x $f" || echo "-rw-r--r-- $f"
done | sort -k2)
[ "$files" = "$want" ] || fail "the package's files differ:
$(diff <(echo "$want") <(echo "$files"))"

# What is inside, without installing it.
root="$out/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
[ "$("$root/usr/bin/kelvroplay" --version)" = "kelvroplay $version" ] || fail "the packaged binary's --version"
file -b "$root/usr/bin/kelvroplay" | grep -q ', stripped' || fail "the packaged binary is not stripped"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
zcat "$root/usr/share/doc/kelvroplay/changelog.gz" | head -n1 | grep -q "^kelvroplay ($version) " ||
    fail "the changelog does not start with version $version"

if command -v lintian >/dev/null; then
    # Warnings count as failures; information tags are shown, not counted.
    lintian --fail-on error,warning -I "$deb" 2>&1 | grep -v 'running with root privileges' >"$out/lintian"
    status=${PIPESTATUS[0]}
    cat "$out/lintian"
    [ "$status" -eq 0 ] || fail "lintian found errors or warnings"
    lint="lintian clean"
else
    lint="lintian not installed: not run"
fi
echo "package: PASS ($(basename "$deb"), $lint)"
