/*
 * Decodes named binary tags into a tree of values and gives typed access to it. Decoding goes
 * through Reader and returns either the root compound or an error text. The accessors do not fail
 * on a value of another type: they return null, nothing or an empty vector, which lets callers
 * probe a tree of unknown shape.
 */
#include "tovel/worldmap/nbt.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "nbt_reader.hpp"

namespace tovel::worldmap {

using nbt_detail::Reader;

std::expected<NbtCompound, std::string> read_nbt(std::span<const std::uint8_t> bytes) {
  return read_nbt_selected(bytes, nullptr);
}

std::expected<NbtCompound, std::string> read_nbt_selected(std::span<const std::uint8_t> bytes,
                                                          const NbtSelector* keep) {
  Reader r(bytes.data(), bytes.data() + bytes.size());
  std::uint8_t tag = 0;
  if (!r.u8(tag)) return std::unexpected(r.error());
  if (tag != 10) return std::unexpected(fmt::format("expected root compound tag, found tag id {}", tag));
  std::string name;
  // The root's name is discarded, but it must be read to reach the contents behind it.
  if (!r.string(name)) return std::unexpected(r.error());
  NbtCompound root;
  if (!r.compound(root, 1, keep)) return std::unexpected(r.error());
  return root;
}

// Searches in order, so the first of two equal names wins. The pointer leads into the compound and
// is valid only as long as that entry stays in place.
const NbtValue* nbt_find(const NbtCompound& compound, std::string_view name) {
  for (const auto& [key, value] : compound) {
    if (key == name) return &value;
  }
  return nullptr;
}

const NbtValue* NbtValue::find(std::string_view name) const {
  const auto* c = std::get_if<NbtCompound>(&data);
  return c ? nbt_find(*c, name) : nullptr;
}

// Relies on the four integer types being the variant's first alternatives; floating-point values
// give nothing.
std::optional<std::int32_t> NbtValue::as_int() const {
  switch (data.index()) {
    case 0:
      return std::get<0>(data);
    case 1:
      return std::get<1>(data);
    case 2:
      return std::get<2>(data);
    case 3:
      // Keeps the low 32 bits of a long, so 4294967301 becomes 5.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::get<3>(data))));
  }
  return std::nullopt;
}

const std::string* NbtValue::as_string() const { return std::get_if<std::string>(&data); }
const NbtList* NbtValue::as_list() const { return std::get_if<NbtList>(&data); }
const NbtBytes* NbtValue::as_bytes() const { return std::get_if<NbtBytes>(&data); }
const NbtCompound* NbtValue::as_compound() const { return std::get_if<NbtCompound>(&data); }
const NbtInts* NbtValue::as_ints() const { return std::get_if<NbtInts>(&data); }

std::vector<std::uint64_t> NbtValue::words() const {
  if (const auto* longs = std::get_if<NbtLongs>(&data)) {
    return std::vector<std::uint64_t>(longs->begin(), longs->end());
  }
  std::vector<std::uint64_t> out;
  if (const auto* bytes = std::get_if<NbtBytes>(&data)) {
    // Eight bytes form a word and a shorter rest is dropped: 20 bytes give two words.
    out.resize(bytes->size() / 8);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint64_t w;
      std::memcpy(&w, bytes->data() + i * 8, 8);
      // The bytes are stored with the highest first, so on a little-endian machine they are
      // reversed after the copy.
      out[i] = std::byteswap(w);
    }
  }
  return out;
}

// Other elements are skipped, so positions in the result may differ from those in the list.
std::vector<std::string> NbtValue::string_elements() const {
  std::vector<std::string> out;
  if (const auto* list = as_list()) {
    for (const auto& v : *list) {
      if (const auto* s = v.as_string()) out.push_back(*s);
    }
  }
  return out;
}

}  // namespace tovel::worldmap
