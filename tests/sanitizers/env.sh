# Options for the sanitizer run of the tests (sourced by scripts/test.sh;
# source it by hand to run a test binary of build-asan/ alone).
_kelvro_sanitizers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$_kelvro_sanitizers/lsan.supp:print_suppressions=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
unset _kelvro_sanitizers
