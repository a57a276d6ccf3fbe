/*
 * Calls append to one growing buffer and return the writer, so a chain reads in the order of the
 * bytes it produces. Nothing tracks nesting or counts: the caller closes each compound it opens
 * and writes as many list elements as it announced.
 */
#pragma once
// Writes NBT bytes for tests: small hand-made chunks, levels and hostile inputs.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tovel::worldmap::test {

using Bytes = std::vector<std::uint8_t>;

class NbtWriter {
 public:
  NbtWriter& tag(std::uint8_t id, std::string_view name) {
    byte(id);
    str(name);
    return *this;
  }
  NbtWriter& byte(std::uint8_t v) {
    out.push_back(v);
    return *this;
  }
  // The high half goes first, each width built on the smaller one: be32(0x01020304) calls be16
  // with 0x0102 and 0x0304, which pushes 01 02 03 04.
  NbtWriter& be16(std::uint16_t v) { return byte(v >> 8).byte(v & 0xFF); }
  NbtWriter& be32(std::uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  NbtWriter& be64(std::uint64_t v) { return be32(v >> 32).be32(v & 0xFFFFFFFF); }
  NbtWriter& str(std::string_view s) {
    // The length prefix has 16 bits, so `s` must not exceed 65535 bytes.
    be16(static_cast<std::uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return *this;
  }
  NbtWriter& raw(const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
    return *this;
  }
  NbtWriter& end() { return byte(0); }

  // Named entries of a compound.
  NbtWriter& int_(std::string_view name, std::int32_t v) { return tag(3, name).be32(static_cast<std::uint32_t>(v)); }
  NbtWriter& string(std::string_view name, std::string_view v) { return tag(8, name).str(v); }
  NbtWriter& compound(std::string_view name) { return tag(10, name); }
  // Writes the header only. Elements carry no tag or name of their own, so a list of two compounds
  // is followed by each one's entries and an end().
  NbtWriter& list(std::string_view name, std::uint8_t element, std::uint32_t count) {
    return tag(9, name).byte(element).be32(count);
  }
  NbtWriter& longs(std::string_view name, const std::vector<std::uint64_t>& words) {
    tag(12, name).be32(static_cast<std::uint32_t>(words.size()));
    for (auto w : words) be64(w);
    return *this;
  }
  NbtWriter& ints(std::string_view name, const std::vector<std::int32_t>& values) {
    tag(11, name).be32(static_cast<std::uint32_t>(values.size()));
    for (auto v : values) be32(static_cast<std::uint32_t>(v));
    return *this;
  }
  NbtWriter& bytes(std::string_view name, const Bytes& values) {
    tag(7, name).be32(static_cast<std::uint32_t>(values.size()));
    return raw(values);
  }

  Bytes out;
};

// A root compound; `body` writes its entries, the closing tag is added.
template <class Fn>
Bytes nbt_root(Fn body) {
  NbtWriter w;
  w.compound("");
  // `body` must take the writer by reference, or its entries would land in a copy.
  body(w);
  w.end();
  return w.out;
}

inline Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened yields an empty result, not an error.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace tovel::worldmap::test
