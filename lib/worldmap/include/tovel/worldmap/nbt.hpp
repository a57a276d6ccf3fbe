#pragma once
// The game's binary NBT format (big-endian, uncompressed), read whole into a tree.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovel::worldmap {

struct NbtValue;
struct NbtEntry;
using NbtList = std::vector<NbtValue>;
// A compound's entries in file order. An entry is a struct of its own rather than a std::pair: a pair may not
// hold a type that is still incomplete, as NbtValue is where its alternatives are named.
using NbtCompound = std::vector<NbtEntry>;
using NbtBytes = std::vector<std::uint8_t>;
using NbtInts = std::vector<std::int32_t>;
using NbtLongs = std::vector<std::int64_t>;

// One payload; the alternative's index is the tag id minus one.
struct NbtValue {
  std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double, NbtBytes, std::string, NbtList,
               NbtCompound, NbtInts, NbtLongs>
      data;

  // First entry of that name in a compound; null for every other kind.
  const NbtValue* find(std::string_view name) const;
  // Byte, Short, Int as they are; Long as its low 32 bits.
  std::optional<std::int32_t> as_int() const;
  const std::string* as_string() const;
  const NbtList* as_list() const;
  const NbtBytes* as_bytes() const;
  const NbtCompound* as_compound() const;
  const NbtInts* as_ints() const;
  // A LongArray's values, or a ByteArray read as big-endian words (a partial word dropped).
  std::vector<std::uint64_t> words() const;
  // The String elements of a list, other elements skipped.
  std::vector<std::string> string_elements() const;
};

struct NbtEntry {
  std::string name;
  NbtValue value;
};

// Deeper nesting than this is refused rather than risking the stack.
inline constexpr int kMaxNbtDepth = 512;

// The root compound, or the reader's message.
std::expected<NbtCompound, std::string> read_nbt(std::span<const std::uint8_t> bytes);

// Which entries of a compound to build: each name with the selection inside it
// (null: all of it). A list passes its selection on to its elements.
struct NbtSelector {
  std::vector<std::pair<std::string_view, const NbtSelector*>> entries;
};

// read_nbt building only the selected entries: the rest is read through and
// checked as strictly, so the answer (or the error) for the kept part is the same.
std::expected<NbtCompound, std::string> read_nbt_selected(std::span<const std::uint8_t> bytes, const NbtSelector* keep);

// Lookup in a root compound, as NbtValue::find does.
const NbtValue* nbt_find(const NbtCompound& compound, std::string_view name);

}  // namespace tovel::worldmap
