#pragma once
// The field list of the record the update check answers with; its JSON form
// and the page's type of it both walk this list.

#include "tovel/core/record.hpp"
#include "tovel/update/update_task.hpp"

namespace tovel::update {

template <core::RecordOf<UpdateInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("version", c.version);
  v("date", c.date);
  v("notes", c.notes);
  v("downloadUrl", c.download_url);
}

}  // namespace tovel::update

namespace tovel::core {
TOVEL_RECORD(update, UpdateInfo, MissingKeys::Refused)
}  // namespace tovel::core
