/*
 * Builds colour tables from JSON or from legacy CSV text and answers colour queries on them. Both
 * loaders first take the transparent and water name lists from the embedded block classes, then
 * read their own input and give up at the first error, so a caller gets a complete table or none.
 * A query takes two steps: resolve_block_color_of finds a base colour and a tint kind for a block
 * and its state, then apply_biome_tint multiplies that colour by the biome's tint of that kind.
 * States are matched as ascending lists of bit numbers, which the loader decodes and the lookup
 * rebuilds, so both sides must keep the same order.
 */
#include "tovel/worldmap/colors.hpp"
#include "tovel/core/error.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tovel::worldmap {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<void, WorldMapError>;

WorldMapError fail(std::string message) { return WorldMapError::color_mapping(std::move(message)); }

// The first matching flag wins, so the order of the tests matters: flags 6 has both 2 and 4 set
// and gives Grass. Other bits are ignored.
TintKind tint_from_flags(std::int64_t flags) {
  if (flags & 2) return TintKind::Grass;
  if (flags & 4) return TintKind::Foliage;
  if (flags & 8) return TintKind::Water;
  if (flags & 128) return TintKind::DryFoliage;
  return TintKind::None;
}

std::expected<std::uint32_t, WorldMapError> hex_of(const Json& v) {
  if (!v.is_string()) return std::unexpected(fail("color is not a hex string"));
  const auto& text = v.get_ref<const std::string&>();
  auto c = parse_hex_color(text);
  if (!c) return std::unexpected(fail(fmt::format("invalid hex color '{}'", text)));
  return *c;
}

// Accepts either a bare hex string, which never carries a tint, or an object with optional "color"
// and "properties".
std::expected<SimpleColor, WorldMapError> color_value(const Json& v) {
  if (v.is_string()) {
    auto c = hex_of(v);
    TOVEL_TRY(c);
    return SimpleColor{*c, TintKind::None};
  }
  if (!v.is_object()) return std::unexpected(fail("invalid block color"));
  // White stands in for a missing "color", so a tinted block without one comes out close to the
  // plain tint.
  SimpleColor out{0xFFFFFF, TintKind::None};
  if (auto it = v.find("color"); it != v.end()) {
    auto c = hex_of(*it);
    TOVEL_TRY(c);
    out.color = *c;
  }
  // A negative or non-integer value is not an error; it leaves the block untinted.
  if (auto it = v.find("properties"); it != v.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    out.tint = tint_from_flags(it->get<std::int64_t>());
  }
  return out;
}

// A state key: Base64 of a little-endian bit set, read into its ascending bit numbers.
std::expected<std::vector<std::uint16_t>, WorldMapError> state_key_bits(std::string_view key) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t acc = 0;
  int have = 0;
  for (char ch : key) {
    // Padding ends the key, so "BQ" and "BQ==" decode alike.
    if (ch == '=') break;
    auto pos = kAlphabet.find(ch);
    if (pos == std::string_view::npos) return std::unexpected(fail(fmt::format("invalid base64 character: {}", ch)));
    // Each character adds six bits, and a byte is taken off the top once eight are there. For
    // "BQ", B is 1 and Q is 16, so acc becomes 80 with 12 bits held; 80 >> 4 gives the byte 5, and
    // the four bits left over are zero and dropped.
    acc = (acc << 6) | static_cast<std::uint32_t>(pos);
    have += 6;
    if (have >= 8) {
      have -= 8;
      bytes.push_back(static_cast<std::uint8_t>(acc >> have));
      // Keeps just the bits not yet written out, so acc stays small however long the key is.
      acc &= (1u << have) - 1;
    }
  }
  std::vector<std::uint16_t> bits;
  // Walking bytes and then bits from the low end yields ascending numbers, the order the lookup
  // sorts into. The byte 5 gives bits 0 and 2; the lowest bit of a second byte would be number 8.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int j = 0; j < 8; ++j) {
      if (bytes[i] & (1u << j)) bits.push_back(static_cast<std::uint16_t>(i * 8 + j));
    }
  }
  return bits;
}

// The JSON library reports bad input by throwing, so the exception is turned into an error value
// here; `what` names the input in the message.
std::expected<Json, WorldMapError> parse(std::string_view text, std::string_view what) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(fail(fmt::format("failed to parse {}: {}", what, e.what())));
  }
}

Result read_classes(ColorTables& out) {
  auto classes = parse(embedded_block_classes(), "color properties json");
  TOVEL_TRY(classes);
  // A missing key or a value that is not an array leaves the list empty, and entries that are not
  // strings are skipped.
  auto names = [&](const char* key, std::vector<std::string>& into) {
    if (auto it = classes->find(key); it != classes->end() && it->is_array()) {
      for (const auto& v : *it)
        if (v.is_string()) into.push_back(v.get<std::string>());
    }
  };
  names("transparent", out.transparent);
  names("water", out.water);
  return {};
}

// The whole text must be digits and fit 16 bits: "65535" passes, while "65536", "5x", "+5" and an
// empty text give nothing.
std::optional<std::uint16_t> decimal16(std::string_view text) {
  std::uint32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty() || v > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// Returns a view into the caller's text, so the result lives no longer than that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Lines of a CSV table with their zero-based index; empty lines are skipped.
template <class Fn>
Result each_csv_line(std::string_view text, Fn fn) {
  std::size_t index = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A newline at the very end leaves nothing behind it, so it does not produce one more line.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim(line).empty()) {
      std::vector<std::string_view> fields;
      std::size_t at = 0;
      // Splits at semicolons and keeps empty fields, so "1;2;" yields three fields, the last one
      // empty. The column positions therefore stay fixed.
      while (true) {
        auto semi = line.find(';', at);
        fields.push_back(trim(line.substr(at, semi == std::string_view::npos ? semi : semi - at)));
        if (semi == std::string_view::npos) break;
        at = semi + 1;
      }
      // The first error from the callback ends the reading and is handed back unchanged.
      if (auto e = fn(index, fields); !e) return e;
    }
    // Skipped lines are counted too, so an index in an error message still matches the position in
    // the table.
    ++index;
  }
  return {};
}

// A field that is absent and one that is present but empty are both reported as missing; other
// text that decimal16 refuses is reported as invalid.
std::expected<std::uint16_t, WorldMapError> csv_number(const std::vector<std::string_view>& f, std::size_t i,
                                                       std::size_t line, std::string_view what) {
  if (i >= f.size() || f[i].empty()) return std::unexpected(fail(fmt::format("csv line {} missing {}", line, what)));
  auto v = decimal16(f[i]);
  if (!v) return std::unexpected(fail(fmt::format("csv line {} invalid {}", line, what)));
  return *v;
}

bool contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

// Takes one optional leading '+' and then hex digits up to the end. A "0x" or "#" prefix is
// refused, as is a value beyond 32 bits. The number of digits is not fixed: "FF" is 255, a pure
// blue.
std::optional<std::uint32_t> parse_hex_color(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// The flag decides how the keys under "tints" are read and stored: as numbers in numeric_tints, or
// as names in named_tints. It has to match the table given, since a name in numeric mode is an
// error.
std::expected<ColorTables, WorldMapError> load_color_tables(std::string_view json, bool numeric_biome_keys) {
  auto doc = parse(json, "colors json");
  TOVEL_TRY(doc);
  ColorTables out;
  if (auto e = read_classes(out); !e) return std::unexpected(e.error());
  if (!doc->is_object()) return std::unexpected(fail("colors json missing 'states'"));

  auto states = doc->find("states");
  if (states == doc->end()) return std::unexpected(fail("colors json missing 'states'"));
  if (!states->is_object()) return std::unexpected(fail("'states' is not an object"));
  for (const auto& [prop, values] : states->items()) {
    if (!values.is_object()) return std::unexpected(fail(fmt::format("state '{}' is not an object", prop)));
    // Maps a property and its value to a bit number. The lookup goes through this table to turn a
    // block's properties into the bits that the state keys hold.
    auto& table = out.state_bits[prop];
    for (const auto& [value, bit] : values.items()) {
      if (!bit.is_number_integer() || bit.get<std::int64_t>() < 0)
        return std::unexpected(fail("state bit is not an integer"));
      table[value] = static_cast<std::uint16_t>(bit.get<std::int64_t>());
    }
  }

  auto colors = doc->find("colors");
  if (colors == doc->end()) return std::unexpected(fail("colors json missing 'colors'"));
  if (!colors->is_object()) return std::unexpected(fail("'colors' is not an object"));
  out.blocks.reserve(colors->size());
  for (const auto& [name, value] : colors->items()) {
    if (value.is_string()) {
      auto c = color_value(value);
      TOVEL_TRY(c);
      out.blocks.emplace(name, *c);
    } else if (value.is_object() && value.contains("states")) {
      // A block with "states" has one colour for each listed set of bits and a fallback for sets
      // not listed.
      const auto& st = value["states"];
      if (!st.is_object()) return std::unexpected(fail(fmt::format("block color states '{}' is invalid", name)));
      StateColors sc;
      std::optional<SimpleColor> first;
      for (const auto& [key, v] : st.items()) {
        auto bits = state_key_bits(key);
        TOVEL_TRY(bits);
        auto c = color_value(v);
        TOVEL_TRY(c);
        // The ordered JSON type keeps the order of the text, so this is the state written first.
        // With a type that sorts its keys, the fallback could be a different colour.
        if (!first) first = *c;
        // If two keys decode to the same bits, the later colour replaces the earlier one.
        sc.by_bits[std::move(*bits)] = *c;
      }
      // An explicit "default" wins over the first state's colour. With neither of them, as with an
      // empty "states" object, the load fails, because the lookup relies on having a fallback.
      if (auto d = value.find("default"); d != value.end()) {
        auto c = color_value(*d);
        TOVEL_TRY(c);
        sc.fallback = *c;
      } else if (first) {
        sc.fallback = *first;
      } else {
        return std::unexpected(fail(fmt::format("no color for block '{}'", name)));
      }
      out.blocks.emplace(name, std::move(sc));
    } else if (value.is_object()) {
      auto c = color_value(value);
      TOVEL_TRY(c);
      out.blocks.emplace(name, *c);
    } else {
      return std::unexpected(fail(fmt::format("block color '{}' is invalid", name)));
    }
  }

  auto tints = doc->find("tints");
  if (tints == doc->end()) return std::unexpected(fail("colors json missing 'tints'"));
  if (!tints->is_object()) return std::unexpected(fail("'tints' is not an object"));
  // Filling the optional marks the table as keyed by number; numeric_tint gives nothing for a
  // table where it is unset.
  if (numeric_biome_keys) out.numeric_tints.emplace();
  for (const auto& [key, value] : tints->items()) {
    if (!value.is_array()) return std::unexpected(fail("biome tints is not an array"));
    // Entries that are not given stay 0, which apply_biome_tint takes as no tint of that kind.
    // Entries past the fourth are ignored without being checked.
    std::array<std::uint32_t, 4> parts{};
    for (std::size_t i = 0; i < value.size() && i < 4; ++i) {
      auto c = hex_of(value[i]);
      TOVEL_TRY(c);
      parts[i] = *c;
    }
    BiomeTint tint{parts[0], parts[1], parts[2], parts[3]};
    if (numeric_biome_keys) {
      std::string_view k = key;
      // from_chars does not accept a plus sign, so one is taken off first.
      if (!k.empty() && k.front() == '+') k.remove_prefix(1);
      std::uint64_t id = 0;
      auto r = std::from_chars(k.data(), k.data() + k.size(), id);
      if (k.empty() || r.ec != std::errc() || r.ptr != k.data() + k.size())
        return std::unexpected(fail(fmt::format("invalid biome id '{}'", key)));
      // Larger ids are valid input but are dropped, as numeric_tint answers just for 0 to 255.
      if (id < 256) (*out.numeric_tints)[id] = tint;
    } else {
      out.named_tints.emplace_back(key, tint);
    }
  }
  if (!numeric_biome_keys) {
    // named_tint does a binary search, so the list must be sorted before the check below and
    // before any caller uses it.
    std::sort(out.named_tints.begin(), out.named_tints.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!out.named_tint("minecraft:plains")) return std::unexpected(fail("missing minecraft:plains biome tint"));
  }
  return out;
}

std::expected<ColorTables, WorldMapError> load_legacy_color_tables() {
  return load_legacy_color_tables(embedded_legacy_colors(), embedded_legacy_biome_colors());
}

// Colour rows hold block id, block data and hex colour; biome rows hold an id and three hex
// colours. The rows carry no tint or transparency, so those come from the fixed id lists.
std::expected<ColorTables, WorldMapError> load_legacy_color_tables(std::string_view colors_csv,
                                                                   std::string_view biome_colors_csv) {
  static const std::vector<int> kGrass = {2, 31, 104, 105, 175}, kFoliage = {18, 106, 161}, kWater = {8, 9},
                                kTransparent = {0, 166, 217};
  ColorTables out;
  if (auto e = read_classes(out); !e) return std::unexpected(e.error());
  auto& blocks = out.legacy_blocks.emplace();
  auto colors = each_csv_line(colors_csv, [&](std::size_t line, const auto& f) -> Result {
    auto id = csv_number(f, 0, line, "block id");
    TOVEL_TRY(id);
    auto data = csv_number(f, 1, line, "block data");
    TOVEL_TRY(data);
    if (f.size() < 3 || f[2].empty())
      return std::unexpected(fail(fmt::format("colors.csv line {} missing color", line)));
    auto c = parse_hex_color(f[2]);
    if (!c) return std::unexpected(fail(fmt::format("colors.csv line {} invalid hex '{}'", line, f[2])));
    BlockColor bc;
    bc.color = *c;
    // The three lists share no id, so the order of these tests does not affect the result.
    bc.tint = contains(kGrass, *id)     ? TintKind::Grass
              : contains(kFoliage, *id) ? TintKind::Foliage
              : contains(kWater, *id)   ? TintKind::Water
                                        : TintKind::None;
    bc.transparent = contains(kTransparent, *id);
    bc.water = contains(kWater, *id);
    // The key places the id above four bits of data: id 31 with data 1 is 31 * 16 + 1 = 497.
    // Readers of legacy_blocks must build the key in the same way. A repeated key takes the later
    // row.
    blocks[static_cast<std::uint16_t>((*id << 4) | (*data & 0xF))] = bc;
    return {};
  });
  TOVEL_TRY(colors);

  auto& tints = out.numeric_tints.emplace();
  auto biomes = each_csv_line(biome_colors_csv, [&](std::size_t line, const auto& f) -> Result {
    auto id = csv_number(f, 0, line, "biome id");
    TOVEL_TRY(id);
    std::array<std::uint32_t, 3> parts{};
    static constexpr std::array<const char*, 3> kNames = {"grass", "foliage", "water"};
    // Unlike the JSON form, all three colours are required here, and a short row fails the load.
    for (std::size_t i = 0; i < 3; ++i) {
      if (f.size() <= i + 1 || f[i + 1].empty())
        return std::unexpected(fail(fmt::format("biome_colors.csv line {} missing {}", line, kNames[i])));
      auto c = parse_hex_color(f[i + 1]);
      if (!c)
        return std::unexpected(
            fail(fmt::format("biome_colors.csv line {} invalid {} color '{}'", line, kNames[i], f[i + 1])));
      parts[i] = *c;
    }
    // The rows have no dry foliage colour; the 0 makes apply_biome_tint use the foliage colour for
    // it.
    if (*id < 256) tints[*id] = BiomeTint{parts[0], parts[1], parts[2], 0};
    return {};
  });
  TOVEL_TRY(biomes);
  return out;
}

// Needs named_tints sorted by name, as load_color_tables leaves it. lower_bound gives the first
// name not less than the one sought, so equality still has to be checked.
std::optional<BiomeTint> ColorTables::named_tint(std::string_view biome) const {
  auto it = std::lower_bound(named_tints.begin(), named_tints.end(), biome,
                             [](const auto& e, std::string_view n) { return e.first < n; });
  if (it == named_tints.end() || it->first != biome) return std::nullopt;
  return it->second;
}

// Gives nothing for a table keyed by name or for an id outside 0 to 255.
std::optional<BiomeTint> ColorTables::numeric_tint(int id) const {
  if (!numeric_tints || id < 0 || id > 255) return std::nullopt;
  return (*numeric_tints)[id];
}

// Builds views over the caller's strings, which outlive the call below, so the text itself is not
// copied.
BlockColor resolve_block_color(const ColorTables& tables, std::string_view name,
                               const std::vector<std::pair<std::string, std::string>>& properties) {
  std::vector<std::pair<std::string_view, std::string_view>> views(properties.begin(), properties.end());
  return resolve_block_color_of(tables, name, views);
}

BlockColor resolve_block_color_of(const ColorTables& tables, std::string_view name,
                                  std::span<const std::pair<std::string_view, std::string_view>> properties) {
  // An unknown block stays white and untinted, but its transparent and water marks are still
  // looked up by name further down. The legacy_blocks table is not consulted here.
  BlockColor out{0xFFFFFF, TintKind::None, false, false};
  auto it = tables.blocks.find(name);
  if (it != tables.blocks.end()) {
    if (const auto* simple = std::get_if<SimpleColor>(&it->second)) {
      out.color = simple->color;
      out.tint = simple->tint;
    } else {
      const auto& sc = std::get<StateColors>(it->second);
      // The buffer keeps its storage between calls to spare an allocation per block. Each thread
      // has its own, and it must be cleared because it still holds the bits of the previous call.
      thread_local std::vector<std::uint16_t> bits;
      bits.clear();
      for (const auto& [prop, value] : properties) {
        auto p = tables.state_bits.find(prop);
        // A property or value without a bit number is left out, so it has no influence on the
        // colour.
        if (p == tables.state_bits.end()) continue;
        auto v = p->second.find(value);
        if (v != p->second.end()) bits.push_back(v->second);
      }
      // Properties may come in any order while the stored keys ascend: bits found as 5, 2 must
      // become 2, 5 to match. The match is exact, so one bit too many or too few gives the
      // fallback.
      std::sort(bits.begin(), bits.end());
      auto hit = sc.by_bits.find(bits);
      const SimpleColor& c = hit != sc.by_bits.end() ? hit->second : sc.fallback;
      out.color = c.color;
      out.tint = c.tint;
    }
  }
  out.transparent = std::find(tables.transparent.begin(), tables.transparent.end(), name) != tables.transparent.end();
  out.water = std::find(tables.water.begin(), tables.water.end(), name) != tables.water.end();
  return out;
}

// A tint of 0 counts as not given and is replaced by a built-in colour. Kind None returns the
// colour untouched, including bits above the lower 24, whereas a tinted result has those cleared.
std::uint32_t apply_biome_tint(std::uint32_t color, TintKind kind, const BiomeTint& tint) {
  std::uint32_t t;
  switch (kind) {
    case TintKind::None:
      return color;
    case TintKind::Grass:
      t = tint.grass ? tint.grass : 0x91bd59;
      break;
    case TintKind::Foliage:
      t = tint.foliage ? tint.foliage : 0x77ab2f;
      break;
    case TintKind::Water:
      t = tint.water ? tint.water : 0x3f76e4;
      break;
    case TintKind::DryFoliage:
      // Dry foliage falls back to the biome's foliage colour first and to the built-in one after
      // that.
      t = tint.dry_foliage ? tint.dry_foliage : (tint.foliage ? tint.foliage : 0x77ab2f);
      break;
    default:
      return color;
  }
  // Multiplies one channel and divides by 256: 0x80 with 0x91 is 128 * 145 = 18560, which gives
  // 72. Full white therefore darkens slightly, as 255 * 255 gives 254.
  auto ch = [&](int s) { return ((((color >> s) & 255) * ((t >> s) & 255)) >> 8) << s; };
  return (ch(16) | ch(8) | ch(0)) & 0xFFFFFF;
}

}  // namespace tovel::worldmap
