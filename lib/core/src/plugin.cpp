/*
 * Answers for the lookups of a command call, a channel by the id in its arguments and a command by
 * its name, and builds the JSON error records that name the command at fault.
 */
#include "tovel/core/plugin.hpp"

#include "tovel/core/json.hpp"
#include "tovel/core/shell_error.hpp"

namespace tovel::core {

OJson Invocation::invalid_args(std::string_view key, std::string_view reason) const {
  return to_error_record(ShellError::invalid_args(key, command_, reason));
}

OJson Invocation::state_not_managed(std::string_view field) const {
  return to_error_record(ShellError::state_not_managed(field, command_));
}

OJson Invocation::missing_arg(std::string_view key) const {
  return invalid_args(key, fmt::format("command {} missing required key {}", command_, key));
}

std::expected<ChannelPtr, OJson> Invocation::channel(std::string_view key) const {
  auto value = args_.get<Json>(key);
  if (!value) return std::unexpected(missing_arg(key));
  auto bad = [&] { return std::unexpected(invalid_args(key, "expected a channel object {\"__channel__\": id}")); };
  if (!*value) return bad();
  const Json& v = **value;
  // The range is checked before the cast: 4294967296 would wrap to 0 and name another channel.
  if (!v.is_object() || !v.contains("__channel__") || !v["__channel__"].is_number_unsigned() ||
      v["__channel__"].get<std::uint64_t>() > UINT32_MAX || !channels_) {
    return bad();
  }
  return channels_(static_cast<std::uint32_t>(v["__channel__"].get<std::uint64_t>()));
}

// The first match wins. The pointer leads into `commands` and must not outlive it; null means no
// such command.
const CommandFn* Plugin::find(std::string_view command) const {
  for (const auto& [name, fn] : commands) {
    if (name == command) return &fn;
  }
  return nullptr;
}

}  // namespace tovel::core
