#include "tovel/config/toml_reader.hpp"

#include <vector>

#include <fmt/format.h>

namespace tovel::config {

namespace {

std::string describe(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string: return fmt::format("string {:?}", n.as_string()->get());
    case toml::node_type::integer: return fmt::format("integer `{}`", n.as_integer()->get());
    case toml::node_type::floating_point: return fmt::format("floating point `{}`", n.as_floating_point()->get());
    case toml::node_type::boolean: return fmt::format("boolean `{}`", n.as_boolean()->get());
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "date-time";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    case toml::node_type::none: break;
  }
  return "nothing";
}

}  // namespace

std::string TomlReadError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

TomlReadError toml_error(const toml::node& at, std::string message) {
  const auto& pos = at.source().begin;
  return TomlReadError{std::move(message), pos.line, pos.column};
}

TomlReadError toml_invalid_type(const toml::node& at, std::string_view expected) {
  return toml_error(at, fmt::format("invalid type: {}, expected {}", describe(at), expected));
}

TomlResult<void> read_toml(const toml::node& n, bool& out) {
  const auto* v = n.as_boolean();
  if (!v) return std::unexpected(toml_invalid_type(n, "a boolean"));
  out = v->get();
  return {};
}

TomlResult<void> read_toml(const toml::node& n, std::string& out) {
  const auto* v = n.as_string();
  if (!v) return std::unexpected(toml_invalid_type(n, "a string"));
  out = v->get();
  return {};
}

TomlResult<void> read_toml(const toml::node& n, core::Uuid& out) {
  const auto* v = n.as_string();
  if (!v) return std::unexpected(toml_invalid_type(n, "a formatted UUID string"));
  auto id = core::Uuid::parse(v->get());
  if (!id) {
    return std::unexpected(toml_error(n, fmt::format("invalid value: string {:?}, expected a formatted UUID string",
                                                     v->get())));
  }
  out = *id;
  return {};
}

TomlResult<std::uint64_t> read_toml_uint(const toml::node& n, std::uint64_t max, std::string_view name) {
  const auto* v = n.as_integer();
  if (!v) return std::unexpected(toml_invalid_type(n, name));
  std::int64_t value = v->get();
  if (value < 0 || static_cast<std::uint64_t>(value) > max) {
    return std::unexpected(toml_error(n, fmt::format("invalid value: integer `{}`, expected {}", value, name)));
  }
  return static_cast<std::uint64_t>(value);
}

TomlResult<void> read_toml_record(const toml::node& n, std::string_view name, std::vector<TomlField> list) {
  if (const auto* array = n.as_array()) {
    std::size_t given = array->size();
    if (given > list.size()) {
      return std::unexpected(
          toml_error(n, fmt::format("invalid length {}, expected struct {} with {} elements", given, name, list.size())));
    }
    for (std::size_t i = given; i < list.size(); ++i) {
      if (list[i].presence != Presence::Defaulted) {
        return std::unexpected(toml_error(
            n, fmt::format("invalid length {}, expected struct {} with {} elements", given, name, list.size())));
      }
    }
    for (std::size_t i = 0; i < given; ++i) {
      if (auto e = list[i].read(*array->get(i)); !e) return e;
    }
    return {};
  }

  const auto* table = n.as_table();
  if (!table) return std::unexpected(toml_invalid_type(n, fmt::format("struct {}", name)));
  std::vector<bool> seen(list.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const toml::node* value = table->get(list[i].name);
    if (!value) continue;
    seen[i] = true;
    if (auto e = list[i].read(*value); !e) return e;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (seen[i]) continue;
    if (list[i].presence == Presence::Required) {
      return std::unexpected(toml_error(n, fmt::format("missing field `{}`", list[i].name)));
    }
  }
  return {};
}

TomlResult<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& pos = e.source().begin;
    return std::unexpected(TomlReadError{std::string(e.description()), pos.line, pos.column});
  }
}

}  // namespace tovel::config
