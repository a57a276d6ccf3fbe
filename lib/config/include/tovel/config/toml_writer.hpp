#pragma once
// A small TOML emitter that keeps keys in the order they were set (the TOML
// library sorts them, and the order of our files is part of their format).
//
// Layout: a table's plain keys come first, then its sub-tables and arrays of
// tables in the order they were opened, each followed by its own nested
// tables (depth first). A table with sub-tables but no keys of its own gets no
// header; a table with neither is written as its header alone; an empty array
// of tables is written as `key = []` among the plain keys.

#include <cstdint>
#include <expected>
#include <list>
#include <string>
#include <variant>
#include <vector>

namespace tovel::config {

struct TomlSerializeError {
  std::string message;
};

// How a list of texts is laid out. OnePerLine writes a list of two or more
// entries one entry per line, indented by four spaces, each followed by a
// comma, with the closing bracket on a line of its own; shorter lists stay
// on one line.
enum class ListLayout { Inline, OnePerLine };

class TomlTable {
 public:
  void set_bool(std::string key, bool value);
  // Written in decimal as it is, also above the signed 64-bit range (our
  // reader reads the whole unsigned range back).
  void set_uint(std::string key, std::uint64_t value);
  void set_string(std::string key, std::string value);
  void set_strings(std::string key, std::vector<std::string> values, ListLayout layout = ListLayout::Inline);

  // Opens a sub-table; the reference stays valid while this table lives.
  TomlTable& table(std::string key);
  // Opens an array of tables; append its elements to the returned list.
  std::list<TomlTable>& array_of_tables(std::string key);

 private:
  friend class TomlEmitter;
  enum class Kind { Value, Table, ArrayOfTables };
  using Value = std::variant<bool, std::uint64_t, std::string, std::vector<std::string>>;
  struct Item {
    std::string key;
    Kind kind = Kind::Value;
    Value value;
    std::list<TomlTable> tables;  // one for a table, the elements for an array of tables
    ListLayout layout = ListLayout::Inline;
  };
  std::list<Item> items_;
};

// The document text of a root table.
std::expected<std::string, TomlSerializeError> emit_toml(const TomlTable& root);

// A key as written: bare when it is made of ASCII letters, digits, `-` and
// `_` only, else a quoted string.
std::string toml_key(std::string_view key);
// A basic (double-quoted) TOML string with the needed escapes.
std::string toml_string(std::string_view text);

}  // namespace tovel::config
