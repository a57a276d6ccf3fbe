/*
 * Collects settings as a tree of keyed items and turns that tree into TOML text. The setters
 * append in call order without looking for an earlier item of the same key, so a key set twice is
 * written twice. emit_toml hands the root to TomlEmitter, which writes a table's plain values
 * first and then recurses into its nested tables, since TOML gives a key to the last header above
 * it.
 */
#include "tovel/config/toml_writer.hpp"

#include <fmt/format.h>

namespace tovel::config {

void TomlTable::set_bool(std::string key, bool value) { items_.push_back({std::move(key), Kind::Value, value, {}}); }

void TomlTable::set_uint(std::string key, std::uint64_t value) {
  items_.push_back({std::move(key), Kind::Value, value, {}});
}

void TomlTable::set_string(std::string key, std::string value) {
  items_.push_back({std::move(key), Kind::Value, std::move(value), {}});
}

void TomlTable::set_strings(std::string key, std::vector<std::string> values, ListLayout layout) {
  items_.push_back({std::move(key), Kind::Value, std::move(values), {}, layout});
}

// The item's list holds exactly one table, so the emitter can loop over Table and ArrayOfTables
// alike; false only fills the unused value.
TomlTable& TomlTable::table(std::string key) {
  auto& item = items_.emplace_back(Item{std::move(key), Kind::Table, false, {}});
  return item.tables.emplace_back();
}

std::list<TomlTable>& TomlTable::array_of_tables(std::string key) {
  return items_.emplace_back(Item{std::move(key), Kind::ArrayOfTables, false, {}}).tables;
}

std::string toml_key(std::string_view key) {
  // An empty key can't be written bare, so it starts as not bare and comes out as a quoted empty
  // string.
  bool bare = !key.empty();
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) bare = false;
  }
  return bare ? std::string(key) : toml_string(key);
}

// TOML's escapes: every other control character, DEL too, as \uXXXX, which
// TOML readers take back and the other quoted forms of the launcher do not use.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the c < 0x20 test
    // and be escaped. Unsigned, it is copied as it stands.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

class TomlEmitter {
 public:
  void table(const TomlTable& t, const std::string& path, bool array_element) {
    bool has_plain = false;
    bool has_nested = false;
    for (const auto& item : t.items_) {
      if (is_plain(item)) {
        has_plain = true;
      } else {
        has_nested = true;
      }
    }
    // An array element needs its header even when empty, as the header is what starts the element.
    // A table holding only nested tables gets none, because [a.b] already implies [a]; an empty
    // table gets one, or it would vanish from the text.
    if (array_element) {
      header("[[" + path + "]]");
    } else if (!path.empty() && (has_plain || !has_nested)) {
      header("[" + path + "]");
    }
    for (const auto& item : t.items_) {
      if (!is_plain(item)) continue;
      plain(item);
    }
    for (const auto& item : t.items_) {
      if (is_plain(item)) continue;
      std::string child = path.empty() ? toml_key(item.key) : path + "." + toml_key(item.key);
      for (const auto& sub : item.tables) {
        table(sub, child, item.kind == TomlTable::Kind::ArrayOfTables);
      }
    }
  }

  std::string take() { return std::move(out_); }

 private:
  // An array of tables without elements has no header to show it, so it counts as a plain value,
  // written as key = [] ahead of the nested tables.
  static bool is_plain(const TomlTable::Item& item) {
    return item.kind == TomlTable::Kind::Value || (item.kind == TomlTable::Kind::ArrayOfTables && item.tables.empty());
  }

  void header(const std::string& text) {
    if (!out_.empty()) out_ += '\n';
    out_ += text;
    out_ += '\n';
  }

  void plain(const TomlTable::Item& item) {
    out_ += toml_key(item.key);
    out_ += " = ";
    if (item.kind == TomlTable::Kind::ArrayOfTables) {
      out_ += "[]\n";
      return;
    }
    if (auto* b = std::get_if<bool>(&item.value)) {
      out_ += *b ? "true" : "false";
    } else if (auto* n = std::get_if<std::uint64_t>(&item.value)) {
      out_ += std::to_string(*n);
    } else if (auto* s = std::get_if<std::string>(&item.value)) {
      out_ += toml_string(*s);
    } else {
      const auto& list = std::get<std::vector<std::string>>(item.value);
      // A list of one or no entries stays on one line whatever the layout. The comma after the
      // last entry is valid in a TOML array.
      if (item.layout == ListLayout::OnePerLine && list.size() > 1) {
        out_ += "[\n";
        for (const auto& entry : list) out_ += "    " + toml_string(entry) + ",\n";
        out_ += ']';
      } else {
        out_ += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (i) out_ += ", ";
          out_ += toml_string(list[i]);
        }
        out_ += ']';
      }
    }
    out_ += '\n';
  }

  std::string out_;
};

std::expected<std::string, TomlSerializeError> emit_toml(const TomlTable& root) {
  TomlEmitter emitter;
  emitter.table(root, "", false);
  return emitter.take();
}

}  // namespace tovel::config
