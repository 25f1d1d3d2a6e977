#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need a
# display start their own virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
# A writable plugin cache keeps GStreamer from rescanning at every start.
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$PWD/build/cache}"
mkdir -p "$XDG_CACHE_HOME"
cd build
ctest --output-on-failure --timeout 600
