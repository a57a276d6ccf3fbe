#pragma once
// The NBT reader's internals, shared with the chunk reader of the renderer.

#include <bit>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tovel/worldmap/nbt.hpp"

namespace tovel::worldmap::nbt_detail {

inline constexpr std::string_view kEnd = "unexpected end of NBT data";

// Where standard UTF-8 validation stopped: the offset of the bad sequence and
// its length (0 when the input ends inside a sequence).
struct Utf8Fault {
  std::size_t at;
  std::size_t length;
};

// True when no byte has its high bit set; most names and strings are short ASCII.
inline bool all_ascii(const std::uint8_t* s, std::size_t n) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  if (n >= 8) {
    std::uint64_t acc = 0, w;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&w, s + i, 8);
      acc |= w;
    }
    std::memcpy(&w, s + n - 8, 8);  // the tail, overlapping what was seen
    return ((acc | w) & kHigh) == 0;
  }
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    return ((a | b) & 0x80808080u) == 0;
  }
  std::uint8_t acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= s[i];
  return (acc & 0x80) == 0;
}

inline std::optional<Utf8Fault> check_utf8(const std::uint8_t* s, std::size_t n) {
  if (all_ascii(s, n)) return std::nullopt;
  std::size_t i = 0;
  while (i < n) {
    // Names and most strings are ASCII: take eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return Utf8Fault{i, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if (i + k >= n) return Utf8Fault{i, 0};
      std::uint8_t t = s[i + k];
      std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (t < min || t > max) return Utf8Fault{i, k};
    }
    i += need + 1;
  }
  return std::nullopt;
}

// The game writes strings in Java's modified UTF-8: NUL as C0 80 and
// characters beyond the basic plane as two encoded surrogates. Such names
// (an emoji in a world name) are turned into standard UTF-8.
inline std::optional<std::string> from_modified_utf8(const std::uint8_t* s, std::size_t n) {
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  auto surrogate = [&](std::size_t at, std::uint8_t first, std::uint8_t last) -> std::optional<std::uint32_t> {
    if (at + 3 > n || s[at] != 0xED || s[at + 1] < first || s[at + 1] > last || (s[at + 2] & 0xC0) != 0x80)
      return std::nullopt;
    return 0xD000u | ((s[at + 1] & 0x3Fu) << 6) | (s[at + 2] & 0x3Fu);
  };
  while (i < n) {
    if (s[i] == 0xC0 && i + 1 < n && s[i + 1] == 0x80) {
      out.push_back('\0');
      i += 2;
      continue;
    }
    if (auto high = surrogate(i, 0xA0, 0xAF)) {
      auto low = surrogate(i + 3, 0xB0, 0xBF);
      if (!low) return std::nullopt;  // a lone surrogate has no character to stand for
      std::uint32_t cp = 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      i += 6;
      continue;
    }
    out.push_back(static_cast<char>(s[i]));
    ++i;
  }
  if (check_utf8(reinterpret_cast<const std::uint8_t*>(out.data()), out.size())) return std::nullopt;
  return out;
}

class Reader {
 public:
  Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

  // `keep`: the entries to build; null builds everything. Entries left out are
  // still read through and checked exactly as if they were built.
  bool compound(NbtCompound& out, int depth, const NbtSelector* keep = nullptr) {
    if (depth > kMaxNbtDepth) return fail(fmt::format("NBT nested deeper than {} levels", kMaxNbtDepth));
    // Entries gather in a buffer kept per nesting level and move to `out` in
    // one allocation: chunk data holds many small compounds.
    if (scratch_.size() <= static_cast<std::size_t>(depth)) scratch_.resize(static_cast<std::size_t>(depth) + 1);
    auto& entries = scratch_[static_cast<std::size_t>(depth)];
    entries.clear();
    std::string converted;
    while (true) {
      std::uint8_t tag = 0;
      if (!u8(tag)) return false;
      if (tag == 0) break;
      if (tag > 12) return fail(fmt::format("unknown NBT tag id {}", tag));
      std::string_view name;
      if (!string_view_of(name, converted)) return false;
      const NbtSelector* child = nullptr;
      bool wanted = keep == nullptr;
      if (keep) {
        for (const auto& [n, sub] : keep->entries) {
          if (n == name) {
            wanted = true;
            child = sub;
            break;
          }
        }
      }
      if (!wanted) {
        if (!skip(tag, depth)) return false;
        continue;
      }
      auto& entry = entries.emplace_back(NbtEntry{std::string(name), {}});
      if (!payload(tag, entry.value, depth, child)) return false;
    }
    out.reserve(entries.size());
    std::move(entries.begin(), entries.end(), std::back_inserter(out));
    entries.clear();
    return true;
  }

  // The string's text: a view of the input when it is standard UTF-8, else of `converted`.
  bool string_view_of(std::string_view& view, std::string& converted) {
    std::uint16_t len = 0;
    if (!be(len)) return false;
    if (remaining() < len) return fail(std::string(kEnd));
    const std::uint8_t* s = p_;
    p_ += len;
    auto fault = check_utf8(s, len);
    if (!fault) {
      view = std::string_view(reinterpret_cast<const char*>(s), len);
      return true;
    }
    if (auto c = from_modified_utf8(s, len)) {
      converted = std::move(*c);
      view = converted;
      return true;
    }
    if (fault->length == 0)
      return fail(fmt::format("invalid string in NBT: incomplete utf-8 byte sequence from index {}", fault->at));
    return fail(fmt::format("invalid string in NBT: invalid utf-8 sequence of {} bytes from index {}", fault->length,
                            fault->at));
  }

  bool string(std::string& out) {
    std::string converted;
    std::string_view view;
    if (!string_view_of(view, converted)) return false;
    out.assign(view);
    return true;
  }

  bool payload(std::uint8_t tag, NbtValue& out, int depth, const NbtSelector* keep = nullptr) {
    switch (tag) {
      case 1:
        return scalar<std::int8_t>(out);
      case 2:
        return scalar<std::int16_t>(out);
      case 3:
        return scalar<std::int32_t>(out);
      case 4:
        return scalar<std::int64_t>(out);
      case 5:
        return scalar<float>(out);
      case 6:
        return scalar<double>(out);
      case 7: {
        std::uint32_t n = 0;
        if (!be(n)) return false;
        if (remaining() < n) return fail(std::string(kEnd));
        out.data.emplace<NbtBytes>(p_, p_ + n);
        p_ += n;
        return true;
      }
      case 8: {
        std::string converted;
        std::string_view view;
        if (!string_view_of(view, converted)) return false;
        out.data.emplace<std::string>(view);
        return true;
      }
      case 9: {
        std::uint8_t element = 0;
        std::uint32_t n = 0;
        if (!list_header(element, n, depth)) return false;
        auto& list = out.data.emplace<NbtList>();
        if (n == 0) return true;
        list.resize(n);
        for (auto& v : list) {
          if (element == 10) {
            if (!compound(v.data.emplace<NbtCompound>(), depth + 1, keep)) return false;
          } else if (!payload(element, v, depth + 1, keep)) {
            return false;
          }
        }
        return true;
      }
      case 10:
        return compound(out.data.emplace<NbtCompound>(), depth + 1, keep);
      case 11:
        return array<std::int32_t>(out.data.emplace<NbtInts>());
      case 12:
        return array<std::int64_t>(out.data.emplace<NbtLongs>());
    }
    return fail(fmt::format("unknown NBT tag id {}", tag));
  }

  // Reads past one payload with every check of `payload`, building nothing.
  bool skip(std::uint8_t tag, int depth) {
    static constexpr std::size_t kFixed[] = {0, 1, 2, 4, 8, 4, 8};
    if (tag >= 1 && tag <= 6) return advance(kFixed[tag]);
    switch (tag) {
      case 7:
      case 11:
      case 12: {
        std::uint32_t n = 0;
        if (!be(n)) return false;
        std::size_t width = tag == 7 ? 1 : tag == 11 ? 4 : 8;
        if (remaining() / width < n) return fail(std::string(kEnd));
        p_ += static_cast<std::size_t>(n) * width;
        return true;
      }
      case 8: {
        std::string converted;
        std::string_view view;
        return string_view_of(view, converted);
      }
      case 9: {
        std::uint8_t element = 0;
        std::uint32_t n = 0;
        if (!list_header(element, n, depth)) return false;
        if (element >= 1 && element <= 6) {
          if (remaining() / kFixed[element] < n) return fail(std::string(kEnd));
          p_ += static_cast<std::size_t>(n) * kFixed[element];
          return true;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
          if (element == 10) {
            if (!skip_compound(depth + 1)) return false;
          } else if (!skip(element, depth + 1)) {
            return false;
          }
        }
        return true;
      }
      case 10:
        return skip_compound(depth + 1);
    }
    return fail(fmt::format("unknown NBT tag id {}", tag));
  }

  bool skip_compound(int depth) {
    if (depth > kMaxNbtDepth) return fail(fmt::format("NBT nested deeper than {} levels", kMaxNbtDepth));
    std::string converted;
    while (true) {
      std::uint8_t tag = 0;
      if (!u8(tag)) return false;
      if (tag == 0) return true;
      if (tag > 12) return fail(fmt::format("unknown NBT tag id {}", tag));
      std::string_view name;
      if (!string_view_of(name, converted)) return false;
      if (!skip(tag, depth)) return false;
    }
  }

  // A list's element tag and count, refused as `payload` refuses them.
  bool list_header(std::uint8_t& element, std::uint32_t& n, int depth) {
    if (!u8(element) || !be(n)) return false;
    if (n == 0) return true;
    if (element == 0 || element > 12) return fail(fmt::format("unknown NBT tag id {}", element));
    if (depth + 1 > kMaxNbtDepth) return fail(fmt::format("NBT nested deeper than {} levels", kMaxNbtDepth));
    // Each element takes at least one byte (an empty compound), so a
    // count beyond the remaining input is a lie and reserves nothing.
    if (n > remaining()) return fail(std::string(kEnd));
    return true;
  }

  bool advance(std::size_t n) {
    if (remaining() < n) return fail(std::string(kEnd));
    p_ += n;
    return true;
  }

  bool u8(std::uint8_t& v) {
    if (p_ >= end_) return fail(std::string(kEnd));
    v = *p_++;
    return true;
  }

  template <class T>
  bool be(T& v) {
    if (remaining() < sizeof(T)) return fail(std::string(kEnd));
    using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                 std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    U u;
    std::memcpy(&u, p_, sizeof(U));
    p_ += sizeof(U);
    if constexpr (sizeof(U) > 1) u = std::byteswap(u);
    std::memcpy(&v, &u, sizeof(U));
    return true;
  }

  const std::string& error() const { return error_; }

  // Where the next byte is read.
  const std::uint8_t* position() const { return p_; }

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  template <class T>
  bool array(std::vector<T>& out) {
    std::uint32_t n = 0;
    if (!be(n)) return false;
    if (remaining() / sizeof(T) < n) return fail(std::string(kEnd));
    out.resize(n);
    using U = std::make_unsigned_t<T>;
    const std::uint8_t* src = p_;
    // Plain loop over fixed-size loads: the compiler turns it into vector byte swaps.
    for (std::uint32_t i = 0; i < n; ++i) {
      U u;
      std::memcpy(&u, src + i * sizeof(T), sizeof(T));
      out[i] = static_cast<T>(std::byteswap(u));
    }
    p_ += static_cast<std::size_t>(n) * sizeof(T);
    return true;
  }

 private:
  template <class T>
  bool scalar(NbtValue& out) {
    T v{};
    if (!be(v)) return false;
    out.data.emplace<T>(v);
    return true;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::string error_;
  std::deque<NbtCompound> scratch_;  // a deque: growing it keeps the outer levels in place
};

}  // namespace tovel::worldmap::nbt_detail
