#pragma once
// The metadata readers a mod file is handed to, and the steps they share.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/content/mod_metadata.hpp"
#include "zip_archive.hpp"

namespace tovel::content::detail {

using ModList = std::vector<ResolvedMod>;
using ReadOutcome = std::expected<ModList, ContentError>;

inline ContentError not_a_mod() { return {ContentError::Kind::NotAModFile, {}, {}}; }
inline ContentError mod_parse_failed(std::string text) {
  return {ContentError::Kind::ModParseFailed, std::move(text), {}};
}

// What one mod file has cost so far, nested jars included, against the bounds
// of mod_metadata.hpp. Once over one of the nested jars' bounds the file is
// unreadable and no further nested jar is opened; an icon past the icons'
// bound is only left out.
struct FileBudget {
  std::size_t archives = 0;             // nested jars read
  std::size_t bytes = 0;                // their sizes together
  std::size_t mods = 0;                 // records the readers made
  std::size_t icon_bytes = 0;           // the icons its records carry, each record's counted
  std::optional<std::string> exceeded;  // which bound, as the error's text
};

// How deep in nested jars a reader runs (0 for the mod file itself) and the file's budget.
struct ReadContext {
  int depth = 0;
  FileBudget* budget = nullptr;
};

// Whether `count` more records of this archive would pass the file's bound on
// records; a reader checks it before it makes their icons.
bool too_many_mods(const ReadContext& ctx, std::size_t count);

// The four readers in their fixed order; the first answer other than NotAModFile decides.
ReadOutcome read_archive(const ZipArchive& archive, ReadContext ctx);

ReadOutcome read_quilt_mod(const ZipArchive& archive, ReadContext ctx);
ReadOutcome read_fabric_mod(const ZipArchive& archive, ReadContext ctx);
ReadOutcome read_forge_family(const ZipArchive& archive, ReadContext ctx);
ReadOutcome read_litemod(const ZipArchive& archive);

// The records of the listed nested jars, marked embedded; whatever fails is skipped.
void append_nested_jars(const ZipArchive& archive, const std::vector<std::string>& entries, ReadContext ctx,
                        ModList& out);
ModList read_jar_in_jar(const ZipArchive& archive, ReadContext ctx);

// The icons of one archive's records: "data:image/png;base64," and the
// unpadded Base64 of an entry, or null when it is missing, unreadable or over
// a bound. Each entry is read and encoded once, whichever records name it; what
// the file's records carry together is held to kMaxIconBytesPerFile, judged on
// an entry's declared size before it is read.
class ArchiveIcons {
 public:
  ArchiveIcons(const ZipArchive& archive, FileBudget& budget) : archive_(archive), budget_(budget) {}
  std::optional<std::string> data_url(std::string_view entry);

 private:
  struct Made {
    std::optional<std::string> url;
    std::size_t bytes = 0;  // the entry's own size
  };
  const ZipArchive& archive_;
  FileBudget& budget_;
  std::map<std::string, Made, std::less<>> made_;
};

// The JSON metadata text made one line (leading byte-order marks and every line
// break removed), or nothing when the bytes are not UTF-8 (the file counts as absent).
std::optional<std::string> clean_metadata_text(std::string_view bytes);

using Manifest = std::map<std::string, std::string, std::less<>>;
Manifest parse_manifest(std::string_view text);
// One record from the tweaker headers, or NotAModFile.
ReadOutcome read_tweaker(const ZipArchive& archive, const Manifest& manifest);

// The TOML mod file's records (icon holding the logo path), or the message after "mods.toml: ".
std::expected<ModList, std::string> read_mods_toml(std::string_view bytes, bool neoforge,
                                                   const std::optional<std::string>& implementation_version);
// The mcmod.info family's records (icon holding the logo path), or JSONParse / ModParseFailed.
std::expected<ModList, ContentError> read_mcmod_info(std::string_view bytes, bool clean_up);

}  // namespace tovel::content::detail
