# shellcheck shell=bash
# Options for the ThreadSanitizer run of the threaded tests (sourced by
# scripts/test.sh; source it by hand to run build-tsan/'s test binary alone).
#   ignore_noninstrumented_modules=1: Qt, GLib and the other libraries are not
#     built with the sanitizer, and their own locks are futexes it cannot see;
#     the memory they allocate, copy and free themselves is not recorded (it
#     would show as races between Qt's pool threads), while what they do
#     through libc's locks, thread calls and file descriptors still orders
#     threads. Our code's accesses are all checked.
#   halt_on_error=0, exitcode=66: every report of a run is printed, and the
#     run then fails.
_kelvro_sanitizers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TSAN_OPTIONS=suppressions=$_kelvro_sanitizers/tsan.supp:print_suppressions=1:ignore_noninstrumented_modules=1:second_deadlock_stack=1:halt_on_error=0:exitcode=66
unset _kelvro_sanitizers
