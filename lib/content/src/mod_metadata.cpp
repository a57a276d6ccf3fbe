/*
 * Turns a jar on disk into ResolvedMod records, trying one metadata format after another and
 * descending into nested jars. read_mod_jar makes a single FileBudget for the file, and
 * read_archive and append_nested_jars charge mods, jars and bytes to it at every depth. Once its
 * `exceeded` is set, the whole file is refused, whatever was read so far. The JSON conversions for
 * the loader and platform enums are here too.
 */
#include "tovel/content/mod_metadata.hpp"

#include <array>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "mod_readers.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::content {

std::string_view loader_name(ModLoaderKind kind) { return core::enum_name(kind); }
std::string_view platform_name(ModPlatform platform) { return core::enum_name(platform); }

core::JsonResult<void> read_value(core::JsonReader& r, ModLoaderKind& out) { return core::read_enum(r, out); }
core::JsonResult<void> read_value(core::JsonReader& r, ModPlatform& out) { return core::read_enum(r, out); }
void to_json(core::OJson& j, ModLoaderKind kind) { j = std::string(loader_name(kind)); }
void to_json(core::OJson& j, ModPlatform platform) { j = std::string(platform_name(platform)); }

TOVEL_RECORD_JSON(ResolvedDepends)
TOVEL_RECORD_JSON(ResolvedAuthorInfo)
TOVEL_RECORD_JSON(ResolvedMod)

bool is_disabled_name(std::string_view name) {
  if (!core::is_valid_utf8(name)) return false;
  return name.ends_with(".jar.disabled") || name.ends_with(".jar.disable");
}

// An icon is either one path or an object from size to path, of which the largest is taken: {"16":
// "a.png", "128": "b.png"} gives "b.png". Anything else gives an empty string.
std::string choose_icon_path(const core::OJson& icon) {
  if (icon.is_string()) return icon.get<std::string>();
  if (!icon.is_object()) return {};
  auto size_of = [](std::string_view key) -> std::uint64_t {
    // from_chars does not accept a leading plus, so "+64" is stripped to read as 64. Keys that are
    // not wholly a number, such as "64x64", or that overflow count as 0.
    if (key.starts_with('+')) key.remove_prefix(1);
    std::uint64_t n = 0;
    if (key.empty()) return 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    if (ec != std::errc{} || end != key.data() + key.size()) return 0;
    return n;
  };
  std::string best;
  std::uint64_t best_size = 0;
  bool first = true;
  for (const auto& [key, value] : icon.items()) {
    const std::uint64_t size = size_of(key);
    // `first` lets an entry of size 0 be taken when nothing larger exists; on equal sizes the
    // earlier one stays.
    if (first || size > best_size) {
      best_size = size;
      best = value.is_string() ? value.get<std::string>() : std::string();
      first = false;
    }
  }
  return best;
}

namespace detail {

std::optional<std::string> ArchiveIcons::data_url(std::string_view entry) {
  // The min keeps the unsigned subtraction from wrapping should the count ever pass the limit.
  const std::size_t left = kMaxIconBytesPerFile - std::min(budget_.icon_bytes, kMaxIconBytesPerFile);
  auto it = made_.find(entry);
  if (it == made_.end()) {
    // Read no more than the file may still carry: an entry declaring more is never inflated.
    Made made;
    // A failed read is remembered as well. That holds for later calls, since the count only grows
    // here and the room left only shrinks.
    if (auto bytes = archive_.read(entry, std::min(kMaxIconBytes, left))) {
      made.bytes = bytes->size();
      made.url = "data:image/png;base64," + core::base64_encode(*bytes, core::Base64Padding::Unpadded);
    }
    it = made_.emplace(std::string(entry), std::move(made)).first;
  } else if (it->second.bytes > left) {
    return std::nullopt;
  }
  // Charged on every use, not just the first, because each caller gets its own copy of the URL.
  if (it->second.url) budget_.icon_bytes += it->second.bytes;
  return it->second.url;
}

// Reaching the limit exactly is allowed. `ctx.budget` must not be null.
bool too_many_mods(const ReadContext& ctx, std::size_t count) { return ctx.budget->mods + count > kMaxModsPerFile; }

std::optional<std::string> clean_metadata_text(std::string_view bytes) {
  if (!core::is_valid_utf8(bytes)) return std::nullopt;
  while (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string out;
  out.reserve(bytes.size());
  // Going byte by byte is sound in UTF-8: these two values never occur inside a longer sequence.
  for (char c : bytes) {
    if (c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

namespace {

ReadOutcome run_readers(const ZipArchive& archive, ReadContext ctx) {
  for (auto reader : {read_quilt_mod, read_fabric_mod, read_forge_family}) {
    // Only "not a mod file" passes the archive on to the next reader. A parse failure ends the
    // search, so broken Quilt metadata is not hidden by a Fabric reading of the same jar.
    auto outcome = reader(archive, ctx);
    if (outcome || outcome.error().kind != ContentError::Kind::NotAModFile) return outcome;
  }
  return read_litemod(archive);
}

void exceed(FileBudget& budget, std::string what) {
  // The first reason is kept, as later ones may only follow from it.
  if (!budget.exceeded) budget.exceeded = std::move(what);
}

}  // namespace

ReadOutcome read_archive(const ZipArchive& archive, ReadContext ctx) {
  auto outcome = run_readers(archive, ctx);
  if (outcome && ctx.budget) {
    // The archive's own records; those of its nested jars were counted where they were read.
    for (const auto& mod : *outcome) ctx.budget->mods += mod.embedded ? 0 : 1;
    if (ctx.budget->mods > kMaxModsPerFile)
      exceed(*ctx.budget, fmt::format("more than {} mods in one file", kMaxModsPerFile));
  }
  return outcome;
}

// Unlike read_archive, this needs a budget to be set. The outer file has depth 0.
void append_nested_jars(const ZipArchive& archive, const std::vector<std::string>& entries, ReadContext ctx,
                        ModList& out) {
  if (ctx.depth >= kMaxNestedJarDepth) return;
  FileBudget& budget = *ctx.budget;
  // A jar listed twice is read once: its records would only repeat.
  std::set<std::string_view> seen;
  for (const auto& entry : entries) {
    if (budget.exceeded) return;
    if (!seen.insert(entry).second) continue;
    // The count is shared by all depths and grows by one at a time, so testing for equality before
    // each read is enough.
    if (budget.archives == kMaxNestedJarsPerFile) {
      exceed(budget, fmt::format("more than {} nested jars", kMaxNestedJarsPerFile));
      return;
    }
    auto bytes = archive.read(entry, kMaxNestedJarBytes);
    if (!bytes) continue;
    ++budget.archives;
    // Added up before the jar is opened, so a jar that turns out not to be an archive still
    // counts.
    budget.bytes += bytes->size();
    if (budget.bytes > kMaxNestedBytesPerFile) {
      exceed(budget, fmt::format("more than {} MiB of nested jars", kMaxNestedBytesPerFile >> 20));
      return;
    }
    auto inner = ZipArchive::open_bytes(std::move(*bytes));
    if (!inner) continue;
    auto mods = read_archive(*inner, ReadContext{ctx.depth + 1, ctx.budget});
    // A nested jar that cannot be parsed is left out and the others go on; a spent budget ends the
    // loop at its next turn.
    if (!mods || budget.exceeded) continue;
    for (auto& mod : *mods) {
      // Set only after the inner read_archive has counted the record, so that the outer one does
      // not count it again.
      mod.embedded = true;
      out.push_back(std::move(mod));
    }
  }
}

}  // namespace detail

std::expected<std::vector<ResolvedMod>, ContentError> read_mod_jar(const std::filesystem::path& path) {
  auto archive = ZipArchive::open_file(path);
  if (!archive) {
    // I/O failures are kept apart because read_one does not cache them: the same file may be
    // readable next time.
    if (archive.error().kind == ZipArchive::OpenFailure::Io)
      return std::unexpected(ContentError{ContentError::Kind::Io, archive.error().io.message(), {}});
    return std::unexpected(detail::not_a_mod());
  }
  detail::FileBudget budget;
  auto mods = detail::read_archive(*archive, {0, &budget});
  // Tested before `mods`, which may hold a partial list that looks like success when nested
  // reading stopped early.
  if (budget.exceeded) return std::unexpected(detail::mod_parse_failed("nested jars: " + *budget.exceeded));
  if (!mods) return mods;
  const bool disabled = is_disabled_name(path.filename().native());
  // Records from nested jars get the outer file's path and state too.
  for (auto& mod : *mods) {
    mod.disabled = disabled;
    mod.path = path.string();
  }
  return mods;
}

}  // namespace tovel::content
