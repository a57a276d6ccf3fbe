/*
 * Keeps the event an install is currently at behind a mutex, so one thread can replace it while
 * another copies it or turns it into JSON. The free functions build events and pass them to `set`,
 * which swaps the whole event at once.
 */
#include "tovel/install/progress.hpp"

#include "tovel/core/utf8.hpp"
#include "tovel/install/progress_fields.hpp"

namespace tovel::install {

namespace {

constexpr std::size_t kMaxInstallerLineChars = 200;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first `n` code points of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    // Takes the lead byte, then the continuation bytes (10xxxxxx), so the cut never splits a
    // character: "éa" with n = 1 gives the two bytes of "é".
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

TOVEL_RECORD_JSON_WRITER(InstallerOutput)
TOVEL_RECORD_VARIANT_WRITER(ModLoaderProgress)
TOVEL_RECORD_VARIANT_WRITER(InstallEvent)

void CurrentEvent::set(InstallEvent event) {
  std::lock_guard lock(mutex_);
  event_ = std::move(event);
}

InstallEvent CurrentEvent::get() const {
  std::lock_guard lock(mutex_);
  return event_;
}

core::OJson CurrentEvent::to_json() const {
  std::lock_guard lock(mutex_);
  return core::OJson(event_);
}

void set_install_progress(CurrentEvent& current, InstallEvent event) { current.set(std::move(event)); }

void set_run_installer_message(CurrentEvent& current, std::string_view line) {
  std::size_t begin = 0, end = line.size();
  while (begin < end && is_space(line[begin])) ++begin;
  while (end > begin && is_space(line[end - 1])) --end;
  // A blank line leaves the previous message standing.
  if (begin == end) return;
  // Made valid UTF-8 before cutting, as `first_chars` requires.
  auto text = core::utf8_lossy(line.substr(begin, end - begin));
  current.set(
      InstallEvent::install_mod_loader(ModLoaderProgress::run_installer(first_chars(text, kMaxInstallerLineChars))));
}

}  // namespace tovel::install
