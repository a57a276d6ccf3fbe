#include "tovel/version/resolve.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/version/rules.hpp"

namespace tovel::version {

GameDirectories game_directories(const std::filesystem::path& root) {
  return {root, root / "libraries", root / "assets", root / "versions"};
}

namespace {

// The version that introduced argument lists; older ones get the templates.
constexpr std::int32_t kArgumentListsVersion = 21;

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point at text[i] and its length; bytes that do not start a
// valid sequence count as one character that is not white space.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char c = byte(0);
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return {0xFFFD, 1};
  if (n == 1) return {c, 1};
  char32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  return {cp, n};
}

// Appends the pieces of `text` to `out`, which grows once: the pieces are
// counted first.
void split_at_white_space(std::string_view text, std::vector<std::string>& out) {
  auto each_piece = [&](auto&& take) {
    std::size_t start = 0;
    bool in_piece = false;
    for (std::size_t i = 0; i < text.size();) {
      auto [cp, n] = decode(text, i);
      if (is_unicode_space(cp)) {
        if (in_piece) take(text.substr(start, i - start));
        in_piece = false;
      } else if (!in_piece) {
        start = i;
        in_piece = true;
      }
      i += n;
    }
    if (in_piece) take(text.substr(start));
  };
  std::size_t count = 0;
  each_piece([&](std::string_view) { ++count; });
  out.reserve(out.size() + count);
  each_piece([&](std::string_view piece) { out.emplace_back(piece); });
}

// Options keep the order in which they first appear; a repeated option
// replaces the values it had, except "--tweakClass", whose classes all stay
// (written after one single "--tweakClass"). Options are found by name and the
// pieces placed by counting, so a crafted field of millions of pieces costs
// time and memory in proportion to its length.
std::vector<std::string> regroup_game_arguments(std::vector<std::string> list) {
  constexpr std::uint32_t kLeading = std::numeric_limits<std::uint32_t>::max();
  auto is_name = [&](std::size_t i) { return list[i].starts_with("--"); };
  // The option each piece belongs to; pieces before the first option lead.
  std::vector<std::uint32_t> owner(list.size(), kLeading);
  std::vector<std::size_t> first;      // where each option first stands
  std::vector<std::size_t> kept_from;  // its values after this position stay
  // Views into `list`, which is not changed before the end.
  std::unordered_map<std::string_view, std::uint32_t> by_name;
  bool repeated = false;
  std::uint32_t current = kLeading;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (is_name(i)) {
      auto [at, added] = by_name.try_emplace(list[i], static_cast<std::uint32_t>(first.size()));
      if (added) {
        first.push_back(i);
        kept_from.push_back(i);
      } else {
        repeated = true;
        if (list[i] != "--tweakClass") kept_from[at->second] = i;
      }
      current = at->second;
    }
    owner[i] = current;
  }
  // Without a repeated option the pieces already stand in their order.
  if (!repeated) return list;
  by_name.clear();

  auto stays = [&](std::size_t i) {
    std::uint32_t o = owner[i];
    if (o == kLeading) return true;
    return is_name(i) ? i == first[o] : i > kept_from[o];
  };
  // Leading pieces take slot 0, option o slot o + 1.
  std::vector<std::size_t> next(first.size() + 2, 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (stays(i)) ++next[owner[i] == kLeading ? 1 : owner[i] + 2];
  }
  for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
  std::vector<std::string> out(next.back());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (stays(i)) out[next[owner[i] == kLeading ? 0 : owner[i] + 1]++] = std::move(list[i]);
  }
  return out;
}

void append(std::vector<std::string>& to, std::vector<std::string> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::filesystem::path version_file(const GameDirectories& dirs, const std::string& id) {
  return dirs.versions / id / (id + ".json");
}

}  // namespace

std::expected<ResolvedVersion, VersionError> resolve_version(const Version& version, const GameDirectories& dirs,
                                                             std::span<const std::string> features,
                                                             const platform::PlatformInfo& machine,
                                                             std::string_view library_base) {
  ResolvedVersion result;

  // The chain, requested version first. Ids become folder names, so each must
  // be a plain name, and an id met twice is a loop that would never end.
  std::vector<Version> chain{version};
  std::set<std::string> seen{version.id};
  for (auto next = version.inheritsFrom; next;) {
    if (!is_plain_name(*next) || !seen.insert(*next).second) {
      return std::unexpected(VersionError::bad_version_json());
    }
    auto path = version_file(dirs, *next);
    result.inherits.push_back(*next);
    result.version_files.push_back(path);
    auto text = core::read_file(path);
    if (!text) return std::unexpected(VersionError::io(text.error().message()));
    auto parent = parse_version_json(*text);
    TOVEL_TRY(parent);
    next = parent->inheritsFrom;
    chain.push_back(std::move(*parent));
  }

  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Version& v = *it;
    if (!v.id.empty()) result.id = v.id;
    result.minimum_launcher_version = std::max(result.minimum_launcher_version, v.minimumLauncherVersion.value_or(0));
    if (v.releaseTime) result.release_time = v.releaseTime;
    if (v.time) result.time = v.time;
    if (v.logging) result.logging = *v.logging;
    if (v.assets) result.assets = v.assets;
    if (v.type) result.type = v.type;
    if (v.mainClass) result.main_class = v.mainClass;
    if (v.javaVersion) result.java_version = *v.javaVersion;
    if (v.assetIndex) result.asset_index = v.assetIndex;
    if (v.downloads) {
      for (const auto& [name, download] : *v.downloads) result.downloads[name] = download;
    }

    bool legacy = result.minimum_launcher_version < kArgumentListsVersion;
    if (legacy) {
      result.jvm_arguments = default_jvm_arguments();
      result.game_arguments = default_game_arguments();
    } else if (v.arguments) {
      if (v.arguments->jvm) append(result.jvm_arguments, build_argument_list(*v.arguments->jvm, features, machine));
      if (v.arguments->game) {
        append(result.game_arguments, build_argument_list(*v.arguments->game, features, machine));
      }
    }
    if (v.minecraftArguments) {
      split_at_white_space(*v.minecraftArguments, result.game_arguments);
      result.game_arguments = regroup_game_arguments(std::move(result.game_arguments));
    }

    if (v.libraries) {
      auto own = resolve_library(*v.libraries, machine, library_base);
      TOVEL_TRY(own);
      result.libraries.insert(result.libraries.begin(), std::make_move_iterator(own->begin()),
                              std::make_move_iterator(own->end()));
    }
  }

  // A lone version may name its asset index only by id, through a file beside
  // the versions; an unreadable one is no error here.
  if (result.inherits.empty() && !result.asset_index && result.assets) {
    if (!is_plain_name(*result.assets)) return std::unexpected(VersionError::bad_version_json());
    if (auto text = core::read_file(version_file(dirs, *result.assets))) {
      if (auto other = parse_version_json(*text); other && other->assetIndex) result.asset_index = other->assetIndex;
    }
  }

  // Asset ids name files under the assets folder.
  if ((result.assets && !is_plain_name(*result.assets)) ||
      (result.asset_index && !is_plain_name(result.asset_index->id))) {
    return std::unexpected(VersionError::bad_version_json());
  }
  if (!result.main_class || result.libraries.empty()) return std::unexpected(VersionError::bad_version_json());
  if (!result.inherits.empty() && (!result.asset_index || result.downloads.empty())) {
    return std::unexpected(VersionError::bad_version_json());
  }
  return result;
}

}  // namespace tovel::version
