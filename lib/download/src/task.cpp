#include "tovel/download/task.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "tovel/core/json.hpp"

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

JsonResult<void> read_value(JsonReader& r, DownloadTask& out) {
  std::string file;
  auto e = core::read_record(r, "DownloadTask",
                             {core::field("url", out.url), core::field("file", file),
                              core::field("size_bytes", out.size_bytes), core::field("checksum", out.checksum),
                              core::field("task_type", out.task_type)});
  if (!e) return e;
  out.file = std::filesystem::path(file);
  return {};
}

void to_json(OJson& j, DownloadTaskType v) { j = std::string(task_type_name(v)); }

void to_json(OJson& j, const DownloadTask& v) {
  j = OJson::object();
  j["url"] = v.url;
  j["file"] = v.file.string();
  j["size_bytes"] = v.size_bytes;
  j["checksum"] = v.checksum;
  j["task_type"] = v.task_type;
}

}  // namespace tovel::download
