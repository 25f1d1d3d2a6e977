#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo, in build-bench/) and runs them all.
# Extra arguments go to every benchmark, e.g. --reps=3. Figures vary with
# whatever else the machine is doing: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target bench_floor startup_bench cpu_bench playlist_bench order_bench view_bench desktop_bench walk_bench >/dev/null
export QT_QPA_PLATFORM=offscreen
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), load $(cut -d' ' -f1-3 /proc/loadavg)"
# The libraries' own notices (no raise() offscreen, no runtime folder) go to stderr.
for b in startup_bench cpu_bench playlist_bench order_bench view_bench desktop_bench walk_bench; do
  echo
  echo "== $b"
  build-bench/bench/$b "$@" 2> >(grep -v -e 'does not support raise()' -e 'XDG_RUNTIME_DIR' >&2)
done
