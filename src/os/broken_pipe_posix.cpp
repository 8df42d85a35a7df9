/*
 * Ignores SIGPIPE for the whole process, so such a write returns EPIPE.
 */
#include <signal.h>

#include "os/broken_pipe.h"

namespace vk {

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace vk
