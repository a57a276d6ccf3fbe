#pragma once
// The written form of a download's counters, listed once: the progress
// records and the page's type of them both walk this list. It is only ever
// written, so the list hands over values rather than members.

#include "tovel/core/record.hpp"
#include "tovel/download/state.hpp"

namespace tovel::download {

template <core::RecordOf<DownloadState> C, class V>
void for_each_field(C& c, V&& v) {
  v("completedTasks", c.completed_tasks().load());
  v("totalTasks", c.total_tasks().load());
  v("completedBytes", c.completed_bytes().load());
  v("totalBytes", c.total_bytes().load());
  v("phase", c.phase());
  v("speed", c.speed().load());
}

}  // namespace tovel::download

namespace tovel::core {
TOVEL_RECORD(download, DownloadState, MissingKeys::Refused)
}  // namespace tovel::core
