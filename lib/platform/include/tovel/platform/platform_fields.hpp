#pragma once
// The field list of the platform record as the page receives it; its JSON
// form and the page's type of it both walk this list.

#include "tovel/core/record.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::platform {

// The platform record's enumerations are written as their names.
void to_json(core::OJson& j, Arch arch);
void to_json(core::OJson& j, OsFamily family);

template <core::RecordOf<PlatformInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("arch", c.arch);
  v("os_type", c.os_type);
  v("os_family", c.os_family);
  v("os_version", c.os_version);
  v("edition", c.edition);
}

}  // namespace tovel::platform

namespace tovel::core {
TOVEL_RECORD(platform, PlatformInfo, MissingKeys::Refused)
}  // namespace tovel::core
