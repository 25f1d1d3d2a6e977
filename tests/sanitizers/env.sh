# Options for the sanitizer run of the tests (sourced by scripts/test.sh;
# source it by hand to run a test binary of build-asan/ alone).
#   fast_unwind_on_malloc=0: whole allocation stacks through libraries built
#     without frame pointers, so that the leak suppressions can tell GLib's
#     and GStreamer's allocations from ours (about 1.5 x slower).
#   intercept_strndup=0: libxkbcommon-x11, loaded by Qt's X11 platform in the
#     smoke test, passes strndup() a length beyond a buffer that holds no NUL;
#     ASan's wrapper reports that read, which lies wholly inside that library.
_kelvro_sanitizers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:intercept_strndup=0:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$_kelvro_sanitizers/lsan.supp:print_suppressions=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
unset _kelvro_sanitizers
