#pragma once
// The field list of the data folder's layout as the page receives it; its JSON
// form and the page's type of it both walk this list.

#include "tovel/core/record.hpp"
#include "tovel/folder/data_location.hpp"

namespace tovel::folder {

template <core::RecordOf<DataLocation> C, class V>
void for_each_field(C& c, V&& v) {
  v("root", c.root);
  v("accounts", c.accounts);
  v("authlib_injector", c.authlib_injector);
  v("instances", c.instances);
  v("cache", c.cache);
  v("logs", c.logs);
  v("resources", c.resources);
  v("music", c.music);
  v("runtime", c.runtime);
  v("temp", c.temp);
  v("config", c.config);
}

}  // namespace tovel::folder

namespace tovel::core {
TOVEL_RECORD(folder, DataLocation, MissingKeys::Refused)
}  // namespace tovel::core
