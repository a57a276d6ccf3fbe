/*
 * Checks the steps from a system's language setting to a game language code. One step picks a
 * name, from the Windows list or from POSIX environment variables, and language_code_for then maps
 * that name to a code, with en_us for what it does not know. The pickers take their input as
 * arguments, so both platforms' rules are tested on any machine; just the last test asks the real
 * system.
 */
#include <gtest/gtest.h>

#include <map>

#include "tovel/config/system_language.hpp"

namespace tovel::config {
namespace {

TEST(SystemLanguage, NamesMapToGameLanguages) {
  // For Chinese the script outweighs the region: `zh-Hant-CN` gives zh_tw and `zh-Hans-HK` gives
  // zh_cn. Elsewhere the language alone decides, so `de-AT` gives de_de. Case, `_` for `-` and
  // empty parts make no difference.
  const std::pair<const char*, const char*> cases[] = {
      {"zh-TW", "zh_tw"},  {"zh-HK", "zh_tw"},      {"zh-MO", "zh_tw"},   {"zh-CN", "zh_cn"},      {"zh-SG", "zh_cn"},
      {"zh", "zh_cn"},     {"zh-Hant-HK", "zh_tw"}, {"zh-Hant", "zh_tw"}, {"zh-Hans-HK", "zh_cn"}, {"zh_TW", "zh_tw"},
      {"ZH-tw", "zh_tw"},  {"zh-Hant-CN", "zh_tw"}, {"en-US", "en_us"},   {"en-GB", "en_us"},      {"ja-JP", "ja_jp"},
      {"ko-KR", "ko_kr"},  {"de-DE", "de_de"},      {"de-AT", "de_de"},   {"fr-CA", "fr_fr"},      {"es-MX", "es_es"},
      {"pt-PT", "pt_br"},  {"pt-BR", "pt_br"},      {"ru-RU", "ru_ru"},   {"tr-TR", "tr_tr"},      {"pl-PL", "pl_pl"},
      {"fil-PH", "en_us"}, {"it-IT", "en_us"},      {"uk-UA", "en_us"},   {"", "en_us"},           {"-", "en_us"},
      {"zh--TW", "zh_tw"},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(language_code_for(name), code) << name;
}

TEST(SystemLanguage, WindowsAnswerGivesItsFirstUsableName) {
  using namespace std::literals;
  struct Case {
    std::optional<std::u16string> answer;
    const char* first;
  };
  // Names are separated by NUL characters, so the `s` suffix is needed: a plain literal would end
  // at its first NUL.
  const Case cases[] = {
      {u"de-DE\0en-US\0\0"s, "de-DE"},
      {u"\0\0zh-Hant-TW\0\0"s, "zh-Hant-TW"},
      {u"\xD800x\0ja-JP\0\0"s, "ja-JP"},  // a piece with an unpaired surrogate is skipped
      {u"\0\0"s, "en-US"},
      {u""s, "en-US"},
      {std::nullopt, "en-US"},  // the query failed
  };
  for (const auto& c : cases) {
    std::optional<std::u16string_view> view;
    // The view stays empty for a failed query, which is a different input from an answer of length
    // zero.
    if (c.answer) view = *c.answer;
    EXPECT_EQ(first_preferred_ui_language(view), c.first);
  }
  EXPECT_EQ(language_code_for(first_preferred_ui_language(u"de-DE\0\0"s)), "de_de");
}

TEST(SystemLanguage, PosixEnvironmentInItsOrder) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    const char* code;
  };
  // LANGUAGE is a colon-separated list whose empty items are skipped, and an empty variable counts
  // as unset. `POSIX` does count as an answer: with LC_ALL set to it, LANG's `de_DE` is not
  // consulted and the result is en_us.
  const Case cases[] = {
      {{{"LANG", "zh_TW.UTF-8"}}, "zh_tw"},
      {{{"LANGUAGE", "de_DE:en_US"}, {"LANG", "fr_FR.UTF-8"}}, "de_de"},
      {{{"LANGUAGE", ":ja_JP"}, {"LANG", "fr_FR.UTF-8"}}, "ja_jp"},
      {{{"LANGUAGE", ""}, {"LC_ALL", "pt_PT.ISO-8859-1@euro"}, {"LANG", "de_DE"}}, "pt_br"},
      {{{"LC_MESSAGES", "ru_RU.KOI8-R"}, {"LANG", "de_DE"}}, "ru_ru"},
      {{{"LC_ALL", ""}, {"LANG", "ko_KR.UTF-8"}}, "ko_kr"},
      {{{"LANG", "sr_RS@latin"}}, "en_us"},
      {{{"LANG", "zh_CN.GB18030"}}, "zh_cn"},
      {{{"LANG", "C"}}, "en_us"},
      {{{"LANG", "C.UTF-8"}}, "en_us"},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, "en_us"},
      {{}, "en_us"},
  };
  for (const auto& c : cases) {
    // Stands in for the process environment; nullopt means unset, while a variable set to nothing
    // returns an empty string.
    auto lang = posix_preferred_language([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(language_code_for(lang), c.code) << lang;
  }
}

TEST(SystemLanguage, ProcessAnswerIsAFiveCharacterCode) {
  auto code = get_system_language();
  EXPECT_EQ(code.size(), 5u);
  EXPECT_EQ(code[2], '_');
}

}  // namespace
}  // namespace tovel::config
