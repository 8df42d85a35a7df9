/* Edge coverage for AFL++ from GCC's own instrumentation: GCC calls __sanitizer_cov_trace_pc at
   every basic block (-fsanitize-coverage=trace-pc), and this records the edge in AFL++'s map the
   way its compiler plugins do. Used because Debian's AFL++ GCC plugin refuses Debian's updated
   GCC 12 build ("GCC and plugin have incompatible versions") and clang 14 cannot compile
   libstdc++ 12's <expected>. */
#include <stdint.h>

extern uint8_t* __afl_area_ptr;
extern uint32_t __afl_map_size;

static __thread uintptr_t previous;

__attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage))
void __sanitizer_cov_trace_pc(void) {
  uintptr_t here = (uintptr_t)__builtin_return_address(0);
  here = ((here >> 4) ^ (here << 8)) % __afl_map_size;
  __afl_area_ptr[(here ^ previous) % __afl_map_size]++;
  previous = here >> 1;
}
