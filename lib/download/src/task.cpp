#include "tovel/download/task.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "tovel/core/json.hpp"
#include "tovel/core/record.hpp"

namespace tovel::download {

using core::JsonReader;
using core::JsonResult;
using core::OJson;

namespace {

constexpr std::array<std::pair<std::string_view, DownloadTaskType>, 10> kTaskTypes{{
    {"VersionInfo", DownloadTaskType::VersionInfo},
    {"Assets", DownloadTaskType::Assets},
    {"Libraries", DownloadTaskType::Libraries},
    {"MojangJava", DownloadTaskType::MojangJava},
    {"AuthlibInjector", DownloadTaskType::AuthlibInjector},
    {"ModrinthMod", DownloadTaskType::ModrinthMod},
    {"CurseforgeMod", DownloadTaskType::CurseforgeMod},
    {"BeatThis", DownloadTaskType::BeatThis},
    {"TovelVarnel", DownloadTaskType::TovelVarnel},
    {"Unknown", DownloadTaskType::Unknown},
}};

constexpr std::string_view kTaskTypesExpected =
    "expected one of `VersionInfo`, `Assets`, `Libraries`, `MojangJava`, `AuthlibInjector`, `ModrinthMod`, "
    "`CurseforgeMod`, `BeatThis`, `TovelVarnel`, `Unknown`";

}  // namespace

std::string_view task_type_name(DownloadTaskType type) {
  for (const auto& [name, value] : kTaskTypes) {
    if (value == type) return name;
  }
  return "Unknown";
}

std::optional<DownloadTaskType> parse_task_type(std::string_view name) {
  for (const auto& [n, value] : kTaskTypes) {
    if (n == name) return value;
  }
  return std::nullopt;
}

JsonResult<void> read_value(JsonReader& r, DownloadTaskType& out) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != core::JsonKind::String) return std::unexpected(r.invalid_type("enum DownloadTaskType"));
  JsonReader at_value = r;
  auto text = r.read_string();
  if (!text) return std::unexpected(text.error());
  auto type = parse_task_type(*text);
  if (!type) {
    return std::unexpected(at_value.error(fmt::format("unknown variant `{}`, {}", *text, kTaskTypesExpected)));
  }
  out = *type;
  return {};
}

template <core::RecordOf<DownloadTask> C, class V>
void for_each_field(C& c, V&& v) {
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
