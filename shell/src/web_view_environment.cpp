#include "tovel/shell/web_view_environment.hpp"

#include <glib.h>

namespace tovel::shell {

void prepare_web_view_environment() {
  // The web process paints on GPU worker threads, each with a GL context of its own that compiles and keeps
  // its own copy of every shader the page needs (in memory, with a software GL). One launcher window, 840 by
  // 532 pixels, is painted in time by one worker; a second one cost about 12 MiB at idle.
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "1", FALSE);
  // The page's scripts are compiled on the page's own thread: the few optimising compiles of a start are
  // brief, and the compiler threads with their memory (about 3 MiB at idle) are never made.
  g_setenv("JSC_useConcurrentJIT", "0", FALSE);
}

}  // namespace tovel::shell
