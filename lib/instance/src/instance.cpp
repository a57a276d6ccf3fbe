/*
 * Lays an instance's own launch settings over a base launch config, and turns mod loader types and
 * the instance records into text and JSON. The merge is driven by for_each_field, which hands each
 * field to a visitor that writes into the base.
 */
#include "tovel/instance/instance.hpp"
#include "tovel/core/error.hpp"

#include "tovel/instance/instance_fields.hpp"

namespace tovel::instance {

namespace {

struct LaunchOverride {
  config::LaunchConfig& base;

  template <class T>
  void operator()(std::string_view, const T&) {}
  template <class T, class U>
  void operator()(std::string_view, const std::optional<T>& own, U config::LaunchConfig::*counterpart) {
    // An unset value leaves the base setting alone. Fields without a counterpart, and required
    // ones, go to the overloads that do nothing.
    if (own) base.*counterpart = *own;
  }
  template <class T>
  void required(std::string_view, const T&) {}
};

}  // namespace

std::string_view mod_loader_name(ModLoaderType type) { return core::enum_name(type); }

std::optional<ModLoaderType> parse_mod_loader(std::string_view text) { return core::parse_enum<ModLoaderType>(text); }

config::LaunchConfig apply_instance_launch_config(config::LaunchConfig base, const InstanceLaunchConfig& own) {
  // The visitor refers to the by-value parameter, so the caller's config stays unchanged.
  for_each_field(own, LaunchOverride{base});
  return base;
}

core::JsonResult<void> read_value(core::JsonReader& r, ModLoaderType& out) { return core::read_enum(r, out); }

TOVEL_RECORD_JSON(InstanceRuntime)
TOVEL_RECORD_JSON(InstanceLaunchConfig)
TOVEL_RECORD_JSON(InstanceConfig)
TOVEL_RECORD_JSON(Instance)

void to_json(core::OJson& j, ModLoaderType v) { j = mod_loader_name(v); }

}  // namespace tovel::instance
