/*
 * Lists the regular files directly in a folder that have an audio extension, sorted without regard
 * to case. Each directory entry passes a file type check, an extension check and a UTF-8 check;
 * what remains is kept with a lower-cased sort key that is dropped once the order is set. The same
 * lower-casing serves the extension check and the key, and it needs valid UTF-8, so validity is
 * tested before each use. A folder that cannot be opened is an error, while a read failure midway
 * is logged and keeps the entries found so far.
 */
#include "tovel/music/music_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <locale.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <memory>
#include <system_error>

#include "tovel/core/error_record.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/music/music_fields.hpp"

namespace tovel::music {

namespace {

// Lower case and without the dot, the form in which is_audio_extension looks them up.
constexpr std::array<std::string_view, 10> kExtensions = {"mp3", "wav",  "ogg", "flac", "m4a",
                                                          "aac", "opus", "wma", "aiff", "aif"};

std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Decodes one code point of valid UTF-8 at `i`, advancing it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return s[i++];
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for n = 1, 2 or 3. For C3 89 that
  // is 3, then (3 << 6) | 9 = 0xC9, É.
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += n + 1;
  return cp;
}

// The Unicode case tables of the C library, independent of the process's locale.
locale_t unicode_locale() {
  // Made once and kept for the life of the process. It is null where the system lacks this locale,
  // which lower_case allows for.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Part after the last dot; none when there is no dot or the only one leads the name.
std::optional<std::string_view> extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  // ".mp3" therefore has no extension, while "..wav" has "wav".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_audio_extension(std::string_view name) {
  auto ext = extension_of(name);
  if (!ext || !core::is_valid_utf8(*ext)) return false;
  std::string lower = lower_case(*ext);
  return std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end();
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  locale_t loc = unicode_locale();
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = next_code_point(text, i);
    if (cp == U'\u0130') {  // capital I with dot: its lower case is two code points
      out += "i\xCC\x87";
      continue;
    }
    // Without the locale only ASCII letters are lowered and other code points stay as they are.
    if (loc)
      cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
    else if (cp < 0x80)
      cp = static_cast<char32_t>(std::tolower(static_cast<int>(cp)));
    core::append_utf8(out, cp);
  }
  return out;
}

TOVEL_RECORD_JSON_WRITER(MusicFile)

core::OJson to_error_record(const MusicError& error) { return core::error_record("Io", error.message); }

std::expected<std::vector<MusicFile>, MusicError> list_music_files(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::unexpected(MusicError{os_text(errno)});

  struct Kept {
    MusicFile file;
    std::string key;
  };
  std::vector<Kept> kept;
  // Only the text given to the page is repaired; stat below uses the folder's real bytes.
  const std::string folder_text = core::utf8_lossy(folder.native());
  while (true) {
    // readdir returns null both at the end and on failure; only a cleared errno tells them apart.
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (!entry) {
      // The listing cannot go on past an entry it failed to read.
      if (errno != 0) log::warn("music", "Could not read music directory entry: {}", os_text(errno));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto path = folder / std::string(name);
    struct stat st;
    // stat follows links, so a link to a file counts, and a dangling one fails and is skipped.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!is_audio_extension(name) || !core::is_valid_utf8(name)) continue;
    std::string full = folder_text;
    if (!full.empty() && full.back() != '/') full += '/';
    full += name;
    kept.push_back({MusicFile{std::string(name), std::move(full)}, lower_case(name)});
  }
  // Names that differ only in case have equal keys and keep the order in which the folder gave
  // them.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.key < b.key; });

  std::vector<MusicFile> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.file));
  return out;
}

}  // namespace tovel::music
