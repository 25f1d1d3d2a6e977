#!/usr/bin/env bash
# Configures and builds into build/: every target, or only those named
# (scripts/build.sh kelvroplay). Both README commands build here with one
# configuration, so neither rebuilds what the other built. Warnings are
# errors where CI=true; elsewhere the build keeps whatever it was configured
# with, rather than reconfiguring (and recompiling everything) for a flag.
set -euo pipefail
cd "$(dirname "$0")/.."
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${CI:-}" = true ] && options+=(-DKELVRO_WERROR=ON)
cmake -S . -B build "${options[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
