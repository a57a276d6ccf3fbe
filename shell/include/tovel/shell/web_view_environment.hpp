#pragma once
// How the web view's own processes run, settled once for every web view the project starts (the launcher's
// window, and the trivial page the window benchmark compares it with).

namespace tovel::shell {

// Called first thing in `main`, before any other thread exists: it sets environment variables, which the web
// view's processes inherit. A value the user set is kept.
void prepare_web_view_environment();

}  // namespace tovel::shell
