#include "tovel/instance/instance.hpp"

#include <array>

#include <fmt/format.h>

#include "instance_fields.hpp"

namespace tovel::instance {

namespace {

constexpr std::array<ModLoaderType, 4> kModLoaders{ModLoaderType::Fabric, ModLoaderType::Quilt, ModLoaderType::Forge,
                                                   ModLoaderType::Neoforge};

using detail::InstanceRecord;

struct JsonFieldCollector {
  std::vector<core::Field>& fields;

  template <class T, class Counterpart = std::nullptr_t>
  void operator()(std::string_view name, T& member, Counterpart = nullptr) {
    fields.push_back(core::field_or_default(name, member));
  }
  template <class T>
  void required(std::string_view name, T& member) {
    fields.push_back(core::field(name, member));
  }
};

template <InstanceRecord R>
core::JsonResult<void> read_json_record(core::JsonReader& r, R& record) {
  std::vector<core::Field> fields;
  detail::for_each_field(record, JsonFieldCollector{fields});
  return core::read_record(r, detail::record_name<R>, std::span<core::Field>(fields));
}

struct JsonFieldWriter {
  core::OJson& j;

  template <class T, class Counterpart = std::nullptr_t>
  void operator()(std::string_view name, const T& member, Counterpart = nullptr) {
    j[std::string(name)] = member;
  }
  template <class T>
  void required(std::string_view name, const T& member) {
    (*this)(name, member);
  }
};

template <InstanceRecord R>
void write_json_record(core::OJson& j, const R& record) {
  j = core::OJson::object();
  detail::for_each_field(record, JsonFieldWriter{j});
}

struct LaunchOverride {
  config::LaunchConfig& base;

  template <class T>
  void operator()(std::string_view, const T&) {}
  template <class T, class U>
  void operator()(std::string_view, const std::optional<T>& own, U config::LaunchConfig::*counterpart) {
    if (own) base.*counterpart = *own;
  }
  template <class T>
  void required(std::string_view, const T&) {}
};

}  // namespace

std::string_view mod_loader_name(ModLoaderType type) {
  switch (type) {
    case ModLoaderType::Fabric: return "Fabric";
    case ModLoaderType::Quilt: return "Quilt";
    case ModLoaderType::Forge: return "Forge";
    case ModLoaderType::Neoforge: return "Neoforge";
  }
  return "Fabric";
}

std::optional<ModLoaderType> parse_mod_loader(std::string_view text) {
  for (auto type : kModLoaders) {
    if (mod_loader_name(type) == text) return type;
  }
  return std::nullopt;
}

config::LaunchConfig apply_instance_launch_config(config::LaunchConfig base, const InstanceLaunchConfig& own) {
  detail::for_each_field(own, LaunchOverride{base});
  return base;
}

core::JsonResult<void> read_value(core::JsonReader& r, ModLoaderType& out) {
  constexpr std::string_view expected = "expected one of `Fabric`, `Quilt`, `Forge`, `Neoforge`";
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != core::JsonKind::String) return std::unexpected(r.invalid_type(expected));
  auto text = r.read_string();
  if (!text) return std::unexpected(text.error());
  auto type = parse_mod_loader(*text);
  if (!type) return std::unexpected(r.error(fmt::format("unknown variant `{}`, {}", *text, expected)));
  out = *type;
  return {};
}

core::JsonResult<void> read_value(core::JsonReader& r, InstanceRuntime& out) { return read_json_record(r, out); }
core::JsonResult<void> read_value(core::JsonReader& r, InstanceLaunchConfig& out) { return read_json_record(r, out); }
core::JsonResult<void> read_value(core::JsonReader& r, InstanceConfig& out) { return read_json_record(r, out); }
core::JsonResult<void> read_value(core::JsonReader& r, Instance& out) { return read_json_record(r, out); }

void to_json(core::OJson& j, ModLoaderType v) { j = mod_loader_name(v); }
void to_json(core::OJson& j, const InstanceRuntime& v) { write_json_record(j, v); }
void to_json(core::OJson& j, const InstanceLaunchConfig& v) { write_json_record(j, v); }
void to_json(core::OJson& j, const InstanceConfig& v) { write_json_record(j, v); }
void to_json(core::OJson& j, const Instance& v) { write_json_record(j, v); }

}  // namespace tovel::instance
