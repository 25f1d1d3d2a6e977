#!/usr/bin/env bash
# Installs what building, running and testing the player need (Debian 12).
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev libfontconfig-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  gstreamer1.0-alsa gstreamer1.0-pulseaudio
  pulseaudio pulseaudio-utils
  libgtest-dev googletest
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils libx11-dev openbox
  weston xwayland qt6-wayland
  valgrind
  iproute2
  dbus-daemon playerctl desktop-file-utils python3-mutagen
  appstream dpkg-dev file man-db
  fuse3 libfuse3-dev
  fonts-liberation2 fonts-dejavu-core fonts-urw-base35
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
