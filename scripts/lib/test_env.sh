# Sourced by the scripts that run tests (with $root the checkout): headless by default (SDL's
# offscreen video driver, EGL + Mesa, and the dummy audio driver) and the sanitizers' options,
# each left as the caller set it.
if [ -z "${DISPLAY:-}" ]; then export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"; fi
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# intercept_tls_get_addr=0: the sanitizers' record of dynamic TLS blocks can hold a bogus entry
# once the GL driver (loaded with dlopen) has made its own, and LeakSanitizer's tracer then
# crashes at the process's exit ("Tracer caught signal 11") after every assertion passed. Static
# TLS, where our libraries keep theirs, is still scanned.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/cmake/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
