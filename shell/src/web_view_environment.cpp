#include "tovel/shell/web_view_environment.hpp"

#include <glib.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tovel::shell {

namespace {

// Whether GL can only be drawn by the CPU: no GPU render node to open (a virtual display, a container), or
// the user asked Mesa for its software renderer.
bool software_gl() {
  const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && std::string_view(forced) != "0") return true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

}  // namespace

void prepare_web_view_environment() {
  // The web process paints on GPU worker threads, each with a GL context of its own that compiles and keeps
  // its own copy of every shader the page needs (in memory, with a software GL). One launcher window, 840 by
  // 532 pixels, is painted in time by one worker; a second one cost about 12 MiB at idle.
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "1", FALSE);
  // With a software GL, painting through GL is the CPU emulating a GPU: painting the page straight on the CPU
  // took the moving block scene from about a fifth of a core to an eighth, and the window's idle memory down
  // by some 20 MiB (the painting contexts' shaders and buffers). The layers are still put together with GL.
  if (software_gl()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The page's scripts are compiled on the page's own thread: the few optimising compiles of a start are
  // brief, and the compiler threads with their memory (about 3 MiB at idle) are never made.
  g_setenv("JSC_useConcurrentJIT", "0", FALSE);
  // Nor does the page need the engine's top tier: its hottest code (the block scene's frames) runs as fast
  // from the tier below, and leaving it out spares the top tier's compiles, their code and the compiler's
  // own pages (the moving scene's window used about 2.5 MiB less and an eighth less of a core).
  g_setenv("JSC_useFTLJIT", "0", FALSE);
  // Code is compiled to machine code later than the engine's defaults (after some 5,000 runs of a function
  // rather than 500, and optimised after some 100,000 rather than 1,000): the start runs much of the
  // interface's code a few hundred or thousand times and then seldom again, and its compiled code, with the
  // data kept beside it, stayed for as long as the window was open (about 3.5 MiB at idle). Code that stays
  // hot, as the block scene's frames, soon passes either mark; the start and the moving scene took no longer.
  g_setenv("JSC_thresholdForJITAfterWarmUp", "5000", FALSE);
  g_setenv("JSC_thresholdForJITSoon", "1000", FALSE);
  for (const char* name : {"JSC_thresholdForOptimizeAfterWarmUp", "JSC_thresholdForOptimizeAfterLongWarmUp",
                           "JSC_thresholdForOptimizeSoon"})
    g_setenv(name, "100000", FALSE);
}

}  // namespace tovel::shell
