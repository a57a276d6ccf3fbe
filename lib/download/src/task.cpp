/*
 * Converts download tasks and their types to and from JSON. A single field list pairs each key
 * with its member, and task types are written as enum names.
 */
#include "tovel/download/task.hpp"

#include "tovel/core/json.hpp"
#include "tovel/core/record.hpp"

namespace tovel::download {

using core::JsonReader;
using core::JsonResult;
using core::OJson;

std::string_view task_type_name(DownloadTaskType type) { return core::enum_name(type); }

std::optional<DownloadTaskType> parse_task_type(std::string_view name) {
  return core::parse_enum<DownloadTaskType>(name);
}

JsonResult<void> read_value(JsonReader& r, DownloadTaskType& out) { return core::read_enum(r, out); }

// C may be const or not, so one list can serve both reading and writing.
template <core::RecordOf<DownloadTask> C, class V>
void for_each_field(C& c, V&& v) {
  // These strings are the JSON keys; changing one changes the format.
  v("url", c.url);
  v("file", c.file);
  v("size_bytes", c.size_bytes);
  v("checksum", c.checksum);
  v("task_type", c.task_type);
}

TOVEL_LOCAL_RECORD(DownloadTask, core::MissingKeys::Refused)

TOVEL_RECORD_JSON_READER(DownloadTask)

void to_json(OJson& j, DownloadTaskType v) { j = std::string(task_type_name(v)); }

TOVEL_RECORD_JSON_WRITER(DownloadTask)

}  // namespace tovel::download
