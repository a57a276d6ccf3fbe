/*
 * Turns resource packs, data packs and screenshot files on disk into values for the commands.
 * read_pack does the work the two pack kinds share: it fetches pack.mcmeta and pack.png from a
 * folder or a zip archive and parses the metadata, and the public readers move its PackParts into
 * their own record. The listings start from list_entries; list_packs then reads the entries in
 * parallel and drops those that fail, so one broken pack does not hide the others. The
 * ContentError that a listing drops is still returned to a caller who reads a single pack.
 */
#include "tovel/content/packs.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>

#include "tovel/content/mod_metadata.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/record.hpp"
#include "tovel/core/utf8.hpp"
#include "zip_archive.hpp"

namespace tovel::content {

// The strings are the JSON keys of the record, so renaming one changes the answer that the
// commands give.
template <core::RecordOf<Resourcepack> C, class V>
void for_each_field(C& c, V&& v) {
  v("metadata", c.metadata);
  v("icon", c.icon);
  v("name", c.name);
  v("path", c.path);
}

// There is no path here, unlike in Resourcepack, and read_data_pack fills in just these three
// fields.
template <core::RecordOf<DataPack> C, class V>
void for_each_field(C& c, V&& v) {
  v("metadata", c.metadata);
  v("icon", c.icon);
  v("name", c.name);
}

TOVEL_LOCAL_RECORD(Resourcepack, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(DataPack, core::MissingKeys::Refused)

namespace fs = std::filesystem;

namespace {

// Selects how read_pack treats the metadata text before parsing it.
enum class PackKind { Resource, Data };

struct PackParts {
  core::OJson metadata;
  std::optional<std::string> icon;
  std::string name;
};

// This encoding leaves out the trailing "=" signs, while save_icon in saves.cpp keeps them.
std::string icon_text(std::string_view bytes) {
  return "data:image/png;base64," + core::base64_encode(bytes, core::Base64Padding::Unpadded);
}

ContentError zip_error(std::string text) { return {ContentError::Kind::Zip, std::move(text), {}}; }

std::expected<PackParts, ContentError> read_pack(const fs::path& entry, PackKind kind) {
  std::string meta;
  std::optional<std::string> icon;
  std::error_code ec;
  // A failed type query also answers false, so a missing entry goes on to the archive branch and
  // is reported from there.
  if (fs::is_directory(entry, ec)) {
    auto bytes = core::read_file(entry / "pack.mcmeta", {kMaxMetadataEntryBytes});
    if (!bytes) return std::unexpected(ContentError::io(bytes.error()));
    meta = std::move(*bytes);
    // The icon is optional: if pack.png cannot be read, the field stays empty and the pack still
    // loads.
    if (auto png = core::read_file(entry / "pack.png", {kMaxIconBytes})) icon = icon_text(*png);
  } else {
    auto archive = ZipArchive::open_file(entry);
    if (!archive) {
      if (archive.error().kind == ZipArchive::OpenFailure::Io)
        return std::unexpected(ContentError::io(archive.error().io));
      return std::unexpected(zip_error(archive.error().message));
    }
    // Tested apart from the read, so that an archive without metadata answers Zip, while an entry
    // that is present but fails to read answers Io.
    if (!archive->contains("pack.mcmeta")) return std::unexpected(zip_error("file not found"));
    auto bytes = archive->read("pack.mcmeta", kMaxMetadataEntryBytes);
    if (!bytes) return std::unexpected(ContentError::io(std::make_error_code(std::errc::io_error)));
    meta = std::move(*bytes);
    // Resource pack text is trimmed at the end, so "{}" followed by two NULs and a newline parses
    // as "{}". The set of padding characters needs its explicit length 6 because it begins with a
    // NUL, where a plain literal would end. Data pack text is not trimmed but must be valid UTF-8
    // throughout.
    if (kind == PackKind::Resource) {
      // Packers pad the file; the game reads past the padding.
      while (!meta.empty() && std::string_view("\0\t\n\f\r ", 6).find(meta.back()) != std::string_view::npos)
        meta.pop_back();
    } else if (!core::is_valid_utf8(meta)) {
      return std::unexpected(ContentError{ContentError::Kind::Io, "stream did not contain valid UTF-8", {}});
    }
    if (auto png = archive->read("pack.png", kMaxIconBytes)) icon = icon_text(*png);
  }
  std::string_view text = meta;
  // These three bytes are the UTF-8 byte order mark, which is not part of the JSON. It is skipped
  // for resource packs from folders and archives alike.
  if (kind == PackKind::Resource && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto metadata = core::parse_json<core::OJson>(text);
  if (!metadata) return std::unexpected(ContentError{ContentError::Kind::JSONParse, metadata.error().text(), {}});
  // A path that ends in a slash has an empty filename, and without a name there is no pack to
  // show.
  const fs::path name = entry.filename();
  if (name.empty()) return std::unexpected(ContentError{ContentError::Kind::BadPack, {}, {}});
  return PackParts{std::move(*metadata), std::move(icon), core::utf8_lossy(name.native())};
}

std::expected<std::vector<fs::path>, ContentError> list_entries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ContentError::io(ec));
  std::vector<fs::path> out;
  // A failed step ends the walk and keeps the paths gathered so far; failing to open the directory
  // is an error.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

// Reads every entry on the data-parallel pool and keeps the packs in listing order.
template <class Pack, class Read>
std::expected<std::vector<Pack>, ContentError> list_packs(const fs::path& dir, Read read) {
  auto entries = list_entries(dir);
  TOVEL_TRY(entries);
  // The slots exist before the loop starts and each index writes to its own, so the workers need
  // no lock.
  std::vector<std::optional<Pack>> read_packs(entries->size());
  tbb::parallel_for(std::size_t{0}, entries->size(), [&](std::size_t i) {
    if (auto pack = read((*entries)[i])) read_packs[i] = std::move(*pack);
  });
  std::vector<Pack> out;
  for (auto& p : read_packs)
    if (p) out.push_back(std::move(*p));
  return out;
}

bool is_screenshot_name(std::string_view name) {
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file and not an extension: ".png" is refused, while "a.PNG"
  // passes once lowercased.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  if (!core::is_valid_utf8(ext)) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::array<std::string_view, 6> kImages = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
  return std::find(kImages.begin(), kImages.end(), ext) != kImages.end();
}

}  // namespace

TOVEL_RECORD_JSON_WRITER(Resourcepack)
TOVEL_RECORD_JSON_WRITER(DataPack)

std::expected<Resourcepack, ContentError> read_resource_pack(const fs::path& entry) {
  auto parts = read_pack(entry, PackKind::Resource);
  TOVEL_TRY(parts);
  return Resourcepack{std::move(parts->metadata), std::move(parts->icon), std::move(parts->name),
                      core::utf8_lossy(entry.native())};
}

std::expected<DataPack, ContentError> read_data_pack(const fs::path& entry) {
  auto parts = read_pack(entry, PackKind::Data);
  TOVEL_TRY(parts);
  return DataPack{std::move(parts->metadata), std::move(parts->icon), std::move(parts->name)};
}

std::expected<std::vector<Resourcepack>, ContentError> list_resource_packs(const fs::path& dir) {
  return list_packs<Resourcepack>(dir, read_resource_pack);
}

std::expected<std::vector<DataPack>, ContentError> list_data_packs(const fs::path& dir) {
  return list_packs<DataPack>(dir, read_data_pack);
}

std::expected<std::vector<std::string>, ContentError> list_screenshots(const fs::path& dir) {
  auto entries = list_entries(dir);
  TOVEL_TRY(entries);
  std::vector<std::string> out;
  for (const auto& path : *entries) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec) continue;
    if (!is_screenshot_name(path.filename().native())) continue;
    out.push_back(core::utf8_lossy(path.native()));
  }
  // Directory order is unspecified, so the paths are sorted by byte value, which puts "B.png"
  // before "a.png".
  std::stable_sort(out.begin(), out.end());
  return out;
}

}  // namespace tovel::content
