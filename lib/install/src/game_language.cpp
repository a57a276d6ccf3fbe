#include "tovel/install/game_language.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/log.hpp"
#include "tovel/install/vanilla.hpp"
#include "tovel/version/version.hpp"

namespace tovel::install {

namespace {

constexpr std::string_view kTarget = "install::language";

constexpr std::array<std::string_view, 12> kCodes{"en_us", "zh_cn", "zh_tw", "ja_jp", "ko_kr", "de_de",
                                                  "fr_fr", "es_es", "pt_br", "ru_ru", "tr_tr", "pl_pl"};

// Versions up to this day have no language option; up to the second they want the region in capitals.
constexpr std::string_view kNoOptionUntil = "2011-11-18";
constexpr std::string_view kOldFormUntil = "2016-06-08";

enum class Form { None, Old, Current };

Form form_for(const std::optional<std::string>& release_time) {
  if (!release_time || release_time->size() < 10) return Form::Current;
  // A date cut inside a multi-byte character is no date.
  if (release_time->size() > 10 && (static_cast<unsigned char>((*release_time)[10]) & 0xC0) == 0x80) {
    return Form::Current;
  }
  std::string_view date(release_time->data(), 10);
  if (date <= kNoOptionUntil) return Form::None;
  if (date <= kOldFormUntil) return Form::Old;
  return Form::Current;
}

}  // namespace

std::optional<std::string> language_options_text(std::string_view wanted,
                                                 const std::optional<std::string>& release_time) {
  std::string code(std::ranges::find(kCodes, wanted) != kCodes.end() ? wanted : std::string_view("en_us"));
  auto form = form_for(release_time);
  if (form == Form::None) return std::nullopt;
  if (form == Form::Old) {
    auto at = code.find('_');
    for (auto i = at + 1; i < code.size(); ++i) code[i] = static_cast<char>(std::toupper(code[i]));
  }
  std::string text = "lang:" + code + "\n";
  if (code.starts_with("zh_") || code.starts_with("ja_") || code.starts_with("ko_")) text += "forceUnicodeFont:true\n";
  return text;
}

std::expected<void, InstallError> set_game_language(const config::Config& config, const instance::Instance& instance,
                                                    const LanguageTarget& target) {
  auto file = target.instance_folder / "options.txt";
  std::string wanted = config.language && !config.language->empty() ? *config.language : target.system_language();

  std::optional<std::string> release_time;
  if (auto text = core::read_file(version_json_path(target.versions, instance.config.runtime.minecraft))) {
    if (auto v = version::parse_version_json(*text)) release_time = v->releaseTime;
  }

  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    log::info(kTarget, "options.txt already exists, keeping the in-game language");
    return {};
  }
  auto text = language_options_text(wanted, release_time);
  if (!text) {
    log::info(kTarget, "Minecraft version has no language option, skipping");
    return {};
  }
  // Written whole beside the target, then linked into place only if the name
  // is still free: a file the game writes meanwhile is never replaced, and a
  // crash never leaves half a file that later runs would keep.
  auto temp = core::temp_sibling(file);
  if (auto written = core::write_file_atomic(temp, *text); !written)
    return std::unexpected(InstallError::io(written.error()));
  int linked = ::link(temp.c_str(), file.c_str());
  int err = errno;
  std::filesystem::remove(temp, ec);
  if (linked != 0) {
    if (err == EEXIST) {
      log::info(kTarget, "options.txt already exists, keeping the in-game language");
      return {};
    }
    return std::unexpected(InstallError::io(std::error_code(err, std::generic_category())));
  }
  auto first_line = text->substr(5, text->find('\n') - 5);
  log::info(kTarget, "Set the game language to {}", first_line);
  return {};
}

}  // namespace tovel::install
