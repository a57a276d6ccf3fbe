#pragma once
// The operating system's preferred interface language as one of the twelve
// game-language codes (en_us, zh_cn, zh_tw, ja_jp, ko_kr, de_de, fr_fr,
// es_es, pt_br, ru_ru, tr_tr, pl_pl).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovel::config {

// Never fails: whatever cannot be determined counts as "en-US".
std::string_view get_system_language();

// The code for a language name such as "zh-Hant-HK" or "pt_PT"; unknown
// languages give en_us.
std::string_view language_code_for(std::string_view name);

// Windows: the first name of a GetUserPreferredUILanguages answer (UTF-16
// names separated by NULs), or "en-US" when the query failed (nothing given)
// or listed no usable name.
std::string first_preferred_ui_language(std::optional<std::u16string_view> answer);

// Elsewhere: LANGUAGE (the first of its list), then LC_ALL, LC_MESSAGES and
// LANG, without codeset and modifier; "C", "POSIX" and nothing give "en-US".
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::string posix_preferred_language(const EnvLookup& env);

}  // namespace tovel::config
