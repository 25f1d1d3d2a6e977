#!/usr/bin/env bash
# Runs the tests that need file permissions to bind as an ordinary user.
# As root, the binary is copied where that user can reach it.
set -euo pipefail
binary=$1
if [ "$(id -u)" != 0 ]; then
  exec "$binary" --gtest_filter='*Unprivileged*'
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$binary" "$work/"
# The leak suppressions too: a clone in a folder only root may enter would
# leave that user without them, and the sanitizer aborts then.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]+) ]]; then
  cp "${BASH_REMATCH[1]}" "$work/lsan.supp"
  chmod 644 "$work/lsan.supp"
  LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/"$work/lsan.supp"}
fi
chmod 755 "$work" "$work/$(basename "$binary")"
cd "$work"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$work" XDG_RUNTIME_DIR="$work" TMPDIR=/tmp \
  "$work/$(basename "$binary")" --gtest_filter='*Unprivileged*'
