#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the real program
# under valgrind among them); then the same tests under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer (build-asan/), the threaded
# tests under ThreadSanitizer (build-tsan/), and a short run of each fuzz
# target (build-fuzz/, clang). Tests that need a display start their own
# virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
# A writable plugin cache keeps GStreamer from rescanning at every start.
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$PWD/build/cache}"
mkdir -p "$XDG_CACHE_HOME"
(cd build && ctest --output-on-failure --timeout 600)

echo "== sanitizer run (build-asan)"
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRO_SANITIZE=ON -DKELVRO_BENCHMARKS=OFF \
    -DKELVRO_WERROR="$werror" >/dev/null
# The build runs the icon renderer, an instrumented program: no leak report there.
ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan -j"$(nproc)"
(source tests/sanitizers/env.sh && cd build-asan && ctest --output-on-failure --timeout 900)

echo "== thread sanitizer run (build-tsan)"
# Only the libraries and the test files whose code runs threads of its own.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRO_TSAN=ON -DKELVRO_BENCHMARKS=OFF \
    -DKELVRO_WERROR="$werror" >/dev/null
cmake --build build-tsan -j"$(nproc)" --target kelvro_thread_tests
(source tests/sanitizers/tsan_env.sh && cd build-tsan && ctest --output-on-failure --timeout 600)

echo "== fuzzing (build-fuzz), ${KELVRO_FUZZ_SECONDS:-30} s a target"
scripts/fuzz.sh "${KELVRO_FUZZ_SECONDS:-30}"
