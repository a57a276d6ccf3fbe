/*
 * Builds NBT in memory and, when a test needs files, puts it on disk in the layout a region reader
 * expects. Chained calls append to one buffer and nothing checks the result, so broken input is as
 * easy to write as valid input. nbt_root wraps a body in an unnamed compound, and write_region
 * compresses such roots into the slots of one region file.
 */
#pragma once
// Writes NBT bytes for tests: small hand-made chunks, levels and hostile inputs.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovel::worldmap::test {

using Bytes = std::vector<std::uint8_t>;

// The caller keeps the structure right: a compound, named or a list element, needs its own end(),
// while a list has none.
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
  // High byte first, as NBT wants: 0x0102 becomes 01 02. The wider writers split into halves and
  // come down to this one.
  NbtWriter& be16(std::uint16_t v) { return byte(v >> 8).byte(v & 0xFF); }
  NbtWriter& be32(std::uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  NbtWriter& be64(std::uint64_t v) { return be32(v >> 32).be32(v & 0xFFFFFFFF); }
  NbtWriter& str(std::string_view s) {
    // The prefix holds 16 bits, so a string must stay within 65535 bytes for its length to match
    // what follows.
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
  // Writes the header only. Exactly `count` payloads of type `element` must follow, without tag
  // ids or names of their own.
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
  body(w);
  w.end();
  return w.out;
}

inline Bytes read_file(const std::filesystem::path& p) {
  // A file that cannot be opened reads as empty, so a wrong path shows up later as an NBT or size
  // failure.
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A region file r.<rx>.<rz>.mca holding each chunk's NBT, compressed with zlib, at its slot.
inline void write_region(const std::filesystem::path& dir, int rx, int rz, const std::map<int, Bytes>& chunks) {
  // Two header sectors: the chunk locations, then the timestamps, which stay zero.
  Bytes file(8192, 0);
  for (const auto& [slot, nbt] : chunks) {
    // n goes in as the buffer's capacity and comes back as the compressed size.
    uLongf n = compressBound(nbt.size());
    Bytes z(n);
    compress2(z.data(), &n, nbt.data(), nbt.size(), 1);
    z.resize(n);
    std::size_t sector = file.size() / 4096;
    file[slot * 4] = static_cast<std::uint8_t>(sector >> 16);
    file[slot * 4 + 1] = static_cast<std::uint8_t>(sector >> 8);
    file[slot * 4 + 2] = static_cast<std::uint8_t>(sector);
    // Whole sectors, rounded up, counting the 4 length bytes and the type byte: 4091 compressed
    // bytes take 1 sector, 4092 take 2.
    file[slot * 4 + 3] = static_cast<std::uint8_t>((z.size() + 5 + 4095) / 4096);
    // The stored length includes the type byte but not itself.
    std::uint32_t len = static_cast<std::uint32_t>(z.size() + 1);
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(len >> s));
    file.push_back(2);
    file.insert(file.end(), z.begin(), z.end());
    // Padding to a sector boundary keeps the division that finds the next chunk's sector exact.
    file.resize((file.size() + 4095) / 4096 * 4096);
  }
  write_file(dir / ("r." + std::to_string(rx) + "." + std::to_string(rz) + ".mca"), file);
}

}  // namespace tovel::worldmap::test
