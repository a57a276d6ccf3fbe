/*
 * Finds out which Modrinth or CurseForge project each mod file belongs to, asking Modrinth by
 * SHA-512 digest and CurseForge by a 32-bit fingerprint of the file's bytes. Both lookups answer
 * with a LookupResult keyed by digest, and put each entry they build into the caller's RemoteCache
 * as well, stamped with now(). In `ids`, a project id means found and nullopt means the repository
 * does not know the file; a digest missing from `ids` got no verdict. Failures are therefore
 * logged and skipped or returned early, without writing nullopt for the digests they leave open.
 */
#include "tovel/content/mod_lookups.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <unordered_map>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"

namespace tovel::content {

namespace {

constexpr std::string_view kTarget = "content::mods::remote";

// Mod jars are read whole to be fingerprinted; far above any real one.
constexpr core::ReadLimits kModFileLimits{std::size_t{1} << 30};

using core::Json;

// A value of another kind, null included, counts as absent. Testing for an object first lets
// callers pass a null Json, as the CurseForge lookup does when an answer has no "data".
std::optional<std::string> string_at(const Json& j, std::string_view key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> string_at_pointer(const Json& j, const char* pointer) {
  // at() throws when the pointer leads nowhere, so contains() has to be asked first; a member
  // whose "user" is missing or null then gives nothing instead of ending the lookup.
  Json::json_pointer p(pointer);
  if (!j.contains(p)) return std::nullopt;
  const auto& v = j.at(p);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::vector<std::string> strings_of(const Json& j, std::string_view key) {
  std::vector<std::string> out;
  if (!j.is_object()) return out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    // Elements that are not strings are dropped, so the result may be shorter than the array.
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// An integer member as a signed value; nothing for other kinds or a value out of range.
std::optional<std::int64_t> integer_at(const Json& j, std::string_view key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  // is_number_integer() is true for unsigned values too, so this case must come first: a value of
  // 2^63 or more would otherwise be converted to a signed one instead of being refused.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

void store(LookupResult& result, RemoteCache& cache, const std::string& digest, RemoteCacheEntry entry,
           std::uint64_t ts) {
  // The entry is needed three times, so it is moved only in the last step; moving it earlier would
  // leave an empty project id or cache entry behind.
  result.ids[digest] = entry.project_id;
  cache[digest] = TimedRemoteEntry{ts, entry};
  result.entries[digest] = std::move(entry);
}

}  // namespace

TOVEL_RECORD_JSON(RemoteCacheEntry)
TOVEL_RECORD_JSON(TimedRemoteEntry)

std::uint64_t unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0; the cast alone would turn -1 into a time in the far future.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// MurmurHash2 with seed 1, taken over the bytes that are not tab, line feed, carriage return or
// space. The result has to match what CurseForge computes, so neither the constants nor the set of
// skipped bytes can change.
std::uint32_t curseforge_fingerprint(std::string_view bytes) {
  constexpr std::uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto skipped = [](unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 32; };
  // The seed takes the number of bytes kept, so they are counted first.
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) n += skipped(data[i]) ? 0 : 1;
  std::uint32_t h = 1 ^ n;
  // The kept bytes are gathered a block at a time in a small buffer, never the whole file.
  constexpr std::size_t kBlock = 4096;
  // Up to three bytes carried over plus a full block of 4096 make 4099 at most, hence the three
  // extra places.
  unsigned char kept[kBlock + 3];
  std::size_t held = 0;  // bytes in `kept`; fewer than four carry over to the next block
  for (std::size_t start = 0; start < bytes.size(); start += kBlock) {
    const std::size_t end = std::min(bytes.size(), start + kBlock);
    for (std::size_t i = start; i < end; ++i) {
      // The byte is written in any case, but `held` moves on only for a kept one, so a skipped
      // byte is overwritten by the next. For "a b", 'a' goes to 0, the space to 1, and 'b' to 1
      // over it.
      kept[held] = data[i];
      held += skipped(data[i]) ? 0 : 1;
    }
    // Rounds down to whole words of four: with 10 bytes held, 8 are hashed now and 2 wait for the
    // next block.
    const std::size_t words = held / 4 * 4;
    for (std::size_t i = 0; i < words; i += 4) {
      // Built byte by byte as little-endian, so the host's byte order does not matter. The top
      // byte is widened to unsigned first, because shifting an int of 128 or more by 24 would
      // reach the sign bit.
      std::uint32_t k = kept[i] | (kept[i + 1] << 8) | (kept[i + 2] << 16) | (std::uint32_t{kept[i + 3]} << 24);
      k *= m;
      k ^= k >> r;
      k *= m;
      h = (h * m) ^ k;
    }
    // The leftover goes to the front so that words run on across block borders and the block size
    // never shows in the hash. With fewer than four bytes held, `words` is 0 and source and
    // destination are the same, which memmove allows.
    std::memmove(kept, kept + words, held - words);
    held -= words;
  }
  // The last one to three bytes are mixed in only after the final block; doing it within the loop
  // would make the hash depend on where blocks end.
  if (held > 0) {
    for (std::size_t b = 0; b < held; ++b) h ^= std::uint32_t{kept[b]} << (8 * b);
    h *= m;
  }
  // Final mixing, also reached by input with no kept bytes: h is then 1 and the result is
  // 0x5bd15e36.
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

std::expected<std::uint32_t, std::error_code> fingerprint_mod_file(const std::filesystem::path& path) {
  auto bytes = core::read_file(path, kModFileLimits);
  TOVEL_TRY(bytes);
  return curseforge_fingerprint(*bytes);
}

// Sends one request for all digests, one for all projects those name, then one for team members
// per digest that has a project with a team.
LookupResult lookup_modrinth_hashes(const modrinth::Settings& settings, const std::vector<std::string>& digests,
                                    RemoteCache& cache, std::uint64_t (*now)()) {
  LookupResult result;
  if (digests.empty()) return result;

  // exchange() gives the status beside the body, which is needed below to tell 404 from other
  // answers.
  auto looked_up = modrinth::exchange(settings.mirror_base, "POST", {"v2", "version_files"}, {},
                                      Json{{"hashes", digests}, {"algorithm", "sha512"}});
  // Stays empty on a 404, so the loop further down marks every digest as unknown.
  Json versions = Json::object();
  if (!looked_up) {
    log::warn(kTarget, "Failed to look up mods on Modrinth: {}", looked_up.error().display());
    return result;
  }
  // Modrinth answers a client error when it knows none of the digests. Only
  // "not found" says so about the digests; a refusal (rate limit, access)
  // recognises nothing but is no verdict on them, and neither is a server error.
  const long status = looked_up->status;
  if (status >= 400 && status <= 499 && status != 404) return result;
  if (status != 404) {
    if (!looked_up->body) {
      log::warn(kTarget, "Failed to look up mods on Modrinth: {}", looked_up->body.error().display());
      return result;
    }
    if (!looked_up->body->is_object()) {
      log::warn(kTarget, "Failed to look up mods on Modrinth: {}", "expected a JSON object of versions");
      return result;
    }
    versions = std::move(*looked_up->body);
  }
  // Client errors are dealt with by now, so this catches server errors and other statuses outside
  // 200 to 299 that came with a JSON object.
  if (status != 404 && (status < 200 || status > 299)) {
    log::warn(kTarget, "Failed to look up mods on Modrinth: {}", fmt::format("HTTP status {}", status));
    return result;
  }
  // What the answer does not name, the repository does not know.
  for (const auto& d : digests)
    if (!versions.contains(d)) result.ids[d] = std::nullopt;
  // Must follow the loop above: after a 404 those verdicts are the whole answer.
  if (versions.empty()) return result;

  std::vector<std::string> project_ids;
  for (const auto& [digest, version] : versions.items()) {
    if (auto id = string_at(version, "project_id")) project_ids.push_back(*id);
  }
  auto projects_answer = modrinth::send(settings.mirror_base, "GET", {"v2", "projects"},
                                        {{"ids", modrinth::json_array_text(project_ids)}}, std::nullopt);
  if (!projects_answer) {
    log::warn(kTarget, "Failed to fetch Modrinth projects: {}", projects_answer.error().display());
    // Digests the first answer named stay without a verdict here, while the unknown ones keep
    // theirs.
    return result;
  }
  // The pointers refer into `projects_answer`, which must stay alive and unchanged until the loop
  // below is done.
  std::unordered_map<std::string, const Json*> projects;
  if (projects_answer->is_array()) {
    for (const auto& p : *projects_answer) {
      if (auto id = string_at(p, "id")) projects[*id] = &p;
    }
  }

  const std::uint64_t ts = now();
  for (const auto& [digest, version] : versions.items()) {
    // Answered, and no project to show for it (none named, removed, or without a team).
    result.ids.emplace(digest, std::nullopt);
    auto project_id = string_at(version, "project_id");
    if (!project_id) continue;
    auto found = projects.find(*project_id);
    if (found == projects.end()) continue;
    const Json& project = *found->second;
    auto team = string_at(project, "team");
    if (!team) continue;

    RemoteCacheEntry e;
    auto members = modrinth::get_modrinth_team_members(settings, *team);
    // Failing to get the team costs only the authors; the entry is still built and stored.
    if (!members) {
      log::warn(kTarget, "Failed to fetch Modrinth team members: {}", members.error().display());
    } else if (members->is_array()) {
      for (const auto& member : *members) {
        if (auto name = string_at_pointer(member, "/user/username")) e.authors.push_back(*name);
      }
    }
    e.platform = ModPlatform::Modrinth;
    e.project_id = *project_id;
    e.version_id = string_at(version, "id");
    e.name = string_at(project, "title").value_or("");
    e.description = string_at(project, "description");
    e.icon_url = string_at(project, "icon_url");
    // operator[] on a const object requires the key to exist, so contains() comes first. A missing
    // or empty list leaves the URL unset.
    if (version.contains("files") && version["files"].is_array() && !version["files"].empty()) {
      e.download_url = string_at(version["files"][0], "url");
    }
    e.version_number = string_at(version, "version_number");
    e.loaders = strings_of(version, "loaders");
    e.game_versions = strings_of(version, "game_versions");
    // Overwrites the nullopt put in at the top of the loop.
    store(result, cache, digest, std::move(e), ts);
  }
  // A verdict on a digest nobody asked about is no verdict.
  std::erase_if(result.ids, [&](const auto& id) { return std::ranges::find(digests, id.first) == digests.end(); });
  return result;
}

// `paths` leads from digest to file, and fingerprints in `known` spare reading the file again. The
// rest are computed, all are sent in one request, and each usable match then costs one request for
// its mod.
LookupResult lookup_curseforge_fingerprints(const curseforge::Settings& settings,
                                            const std::vector<std::string>& digests,
                                            const std::map<std::string, std::filesystem::path>& paths,
                                            RemoteCache& cache, std::uint64_t (*now)(), const Fingerprints& known) {
  LookupResult result;

  // The files whose fingerprints are not known yet, each read once, all at once.
  std::vector<std::pair<std::string, std::filesystem::path>> unknown;
  for (const auto& d : digests) {
    auto path = paths.find(d);
    if (known.contains(d) || path == paths.end()) continue;
    // A digest listed twice is queued once, so its file is not read twice.
    if (std::ranges::find(unknown, d, &std::pair<std::string, std::filesystem::path>::first) == unknown.end())
      unknown.emplace_back(d, path->second);
  }
  // Sized beforehand so that each task writes only its own slot and no lock is needed.
  std::vector<std::expected<std::uint32_t, std::error_code>> computed(unknown.size());
  tbb::parallel_for(std::size_t{0}, unknown.size(),
                    [&](std::size_t i) { computed[i] = fingerprint_mod_file(unknown[i].second); });
  Fingerprints fingerprints = known;
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    if (computed[i]) {
      fingerprints[unknown[i].first] = *computed[i];
    } else {
      log::warn(kTarget, "Failed to fingerprint {}: {}", unknown[i].second.string(), computed[i].error().message());
    }
  }

  // The answer names fingerprints, not digests; this map leads back from one to the other.
  std::map<std::uint32_t, std::string> by_fingerprint;
  for (const auto& d : digests) {
    // A digest without a file is passed over; one whose file could not be read was logged above.
    if (auto fp = fingerprints.find(d); fp != fingerprints.end()) by_fingerprint[fp->second] = d;
  }
  if (by_fingerprint.empty()) return result;

  Json sent = Json::array();
  for (const auto& [fp, digest] : by_fingerprint) sent.push_back(fp);
  auto answer = curseforge::request_curseforge(
      settings, "POST", {"v1", "fingerprints", std::to_string(kCurseforgeGameId)}, Json{{"fingerprints", sent}});
  if (!answer) {
    log::warn(kTarget, "Failed to look up mods on CurseForge: {}", answer.error().message);
    return result;
  }
  const std::uint64_t ts = now();
  Json::json_pointer matches_at("/data/exactMatches");
  // Without the array there is no verdict on any digest. An empty array is an answer, and marks
  // all that were sent as unknown below.
  if (!answer->contains(matches_at) || !answer->at(matches_at).is_array()) return result;

  // Digests some match names: the repository knows them even when their entry cannot be built.
  std::set<std::string> matched;
  for (const auto& match : answer->at(matches_at)) {
    if (!match.is_object() || !match.contains("file")) continue;
    const Json& file = match["file"];
    if (!file.is_object()) continue;
    auto fp = integer_at(file, "fileFingerprint");
    // The cast below would turn -1 into 4294967295, which could be another file's fingerprint.
    if (!fp || *fp < 0) continue;
    // The low 32 bits are the fingerprint.
    auto digest = by_fingerprint.find(static_cast<std::uint32_t>(*fp));
    if (digest == by_fingerprint.end()) continue;
    matched.insert(digest->second);
    auto mod_id = integer_at(file, "modId");
    if (!mod_id) continue;

    auto mod = curseforge::get_curseforge_mod(settings, *mod_id);
    if (!mod) {
      log::warn(kTarget, "Failed to fetch CurseForge mod {}: {}", *mod_id, mod.error().message);
      // The digest is already in `matched`, so it ends with no verdict rather than as unknown.
      continue;
    }
    // With no "data" this is null, and the entry is still built from `file`, with an empty name
    // and no authors.
    Json data = mod->is_object() && mod->contains("data") ? (*mod)["data"] : Json();

    RemoteCacheEntry e;
    e.platform = ModPlatform::CurseForge;
    e.project_id = std::to_string(*mod_id);
    if (auto file_id = integer_at(file, "id")) e.version_id = std::to_string(*file_id);
    e.name = string_at(data, "name").value_or("");
    e.description = string_at(data, "summary");
    if (data.is_object() && data.contains("logo")) e.icon_url = string_at(data["logo"], "url");
    if (data.is_object() && data.contains("authors") && data["authors"].is_array()) {
      for (const auto& a : data["authors"]) {
        if (auto name = string_at(a, "name")) e.authors.push_back(*name);
      }
    }
    e.download_url = string_at(file, "downloadUrl");
    e.version_number = string_at(file, "displayName");
    e.game_versions = strings_of(file, "gameVersions");
    store(result, cache, digest->second, std::move(e), ts);
  }
  // Goes over what was sent, not over `digests`: a file that could not be read was never asked
  // about.
  for (const auto& [fp, digest] : by_fingerprint)
    if (!matched.contains(digest)) result.ids[digest] = std::nullopt;
  return result;
}

}  // namespace tovel::content
