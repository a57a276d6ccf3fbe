/*
 * Turns the user's language preference into one of the codes language_code_for can return. The
 * platform decides the source at compile time: on Windows a null-separated UTF-16 list goes
 * through first_preferred_ui_language, elsewhere environment variables go through
 * posix_preferred_language. Both give a language name, or kFallback when they find none, so
 * get_system_language ends with a code either way.
 */
#include "tovel/config/system_language.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tovel/core/utf8.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovel::config {

namespace {

// A language name, not a code: it still passes through language_code_for, which makes it "en_us".
constexpr std::string_view kFallback = "en-US";

// Changes ASCII letters only, whatever the C locale is; other bytes stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Appends the UTF-8 form of one UTF-16 name; false when it holds an unpaired surrogate.
bool utf16_to_utf8(std::u16string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      // Each half of a pair carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    core::append_utf8(out, static_cast<char32_t>(cp));
  }
  return true;
}

#ifdef _WIN32
std::optional<std::u16string> query_preferred_ui_languages() {
  ULONG count = 0;
  ULONG length = 0;
  // With a null buffer and a zero length this call only asks for the size needed; the second one
  // fills the buffer.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length)) return std::nullopt;
  std::vector<wchar_t> buffer(length);
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &length)) return std::nullopt;
  return std::u16string(buffer.begin(), buffer.begin() + std::min<std::size_t>(length, buffer.size()));
}
#endif

}  // namespace

// Takes dashes and underscores alike: "zh_TW" splits into "zh" and "TW" and gives "zh_tw". The
// views returned point to string literals, so they outlive name.
std::string_view language_code_for(std::string_view name) {
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  std::vector<std::string> subtags;
  std::size_t start = 0;
  // Even an empty name yields one subtag, so subtags[0] below exists.
  while (true) {
    auto dash = tag.find('-', start);
    subtags.push_back(tag.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  std::string language = lower(subtags[0]);
  std::string script;
  for (const auto& s : subtags) {
    if (s.size() == 4) {
      script = lower(s);
      break;
    }
  }
  std::string region;
  // Starts at 1, since a two- or three-letter language would otherwise be taken for the region.
  for (std::size_t i = 1; i < subtags.size(); ++i) {
    if (subtags[i].size() == 2 || subtags[i].size() == 3) {
      region = lower(subtags[i]);
      break;
    }
  }

  // Script outranks region: "zh-Hans-HK" gives "zh_cn", though "zh-HK" gives "zh_tw".
  if (language == "zh") {
    if (script == "hant") return "zh_tw";
    if (script == "hans") return "zh_cn";
    return region == "tw" || region == "hk" || region == "mo" ? "zh_tw" : "zh_cn";
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kCodes{{
      {"en", "en_us"},
      {"ja", "ja_jp"},
      {"ko", "ko_kr"},
      {"de", "de_de"},
      {"fr", "fr_fr"},
      {"es", "es_es"},
      {"pt", "pt_br"},
      {"ru", "ru_ru"},
      {"tr", "tr_tr"},
      {"pl", "pl_pl"},
  }};
  // The region plays no part here, so "pt-PT" gives "pt_br".
  for (const auto& [lang, code] : kCodes) {
    if (lang == language) return code;
  }
  return "en_us";
}

std::string first_preferred_ui_language(std::optional<std::u16string_view> answer) {
  if (!answer) return std::string(kFallback);
  std::size_t start = 0;
  while (start <= answer->size()) {
    auto end = answer->find(u'\0', start);
    if (end == std::u16string_view::npos) end = answer->size();
    auto piece = answer->substr(start, end - start);
    std::string name;
    // Empty pieces and names that fail to convert are passed over; name is fresh each round, so
    // nothing of a failed one is kept.
    if (!piece.empty() && utf16_to_utf8(piece, name)) return name;
    start = end + 1;
  }
  return std::string(kFallback);
}

std::string posix_preferred_language(const EnvLookup& env) {
  std::string value;
  if (auto list = env("LANGUAGE")) {
    std::size_t start = 0;
    // Stops at the first entry that is not empty: ":de:fr" gives "de".
    while (start <= list->size() && value.empty()) {
      auto colon = list->find(':', start);
      value = list->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  // Consulted only while value is empty, in falling precedence; a variable set to an empty string
  // counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!value.empty()) break;
    if (auto v = env(name)) value = *v;
  }
  // language[_territory][.codeset][@modifier]
  value = value.substr(0, value.find_first_of(".@"));
  // The cut above turns "de_DE.UTF-8" into "de_DE", and "C.UTF-8" into "C", which names no
  // language and takes the fallback.
  if (value.empty() || value == "C" || value == "POSIX") return std::string(kFallback);
  return value;
}

std::string_view get_system_language() {
#ifdef _WIN32
  auto answer = query_preferred_ui_languages();
  std::optional<std::u16string_view> view;
  // view borrows from answer, which has to stay alive until the call below is done.
  if (answer) view = *answer;
  return language_code_for(first_preferred_ui_language(view));
#else
  return language_code_for(posix_preferred_language([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  }));
#endif
}

}  // namespace tovel::config
