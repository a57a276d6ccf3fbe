#include "tovel/install/progress.hpp"

#include "tovel/core/utf8.hpp"

namespace tovel::install {

namespace {

constexpr std::size_t kMaxInstallerLineChars = 200;

std::string_view phase_name(ModLoaderProgress::Phase p) {
  switch (p) {
    case ModLoaderProgress::Phase::Prepare:
      return "prepare";
    case ModLoaderProgress::Phase::DownloadInstaller:
      return "downloadInstaller";
    case ModLoaderProgress::Phase::PrefetchDependencies:
      return "prefetchDependencies";
    case ModLoaderProgress::Phase::RunInstaller:
      return "runInstaller";
  }
  return "prepare";
}

std::string_view job_name(InstallEvent::Job j) {
  switch (j) {
    case InstallEvent::Job::Prepare:
      return "Prepare";
    case InstallEvent::Job::InstallGame:
      return "InstallGame";
    case InstallEvent::Job::InstallJava:
      return "InstallJava";
    case InstallEvent::Job::InstallModLoader:
      return "InstallModLoader";
  }
  return "Prepare";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first `n` code points of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

void to_json(core::OJson& j, const ModLoaderProgress& p) {
  j = core::OJson::object();
  j["phase"] = phase_name(p.phase);
  switch (p.phase) {
    case ModLoaderProgress::Phase::Prepare:
      break;
    case ModLoaderProgress::Phase::DownloadInstaller:
    case ModLoaderProgress::Phase::PrefetchDependencies:
      if (p.download) j["detail"] = *p.download;
      break;
    case ModLoaderProgress::Phase::RunInstaller:
      j["detail"] = core::OJson{{"message", p.message}};
      break;
  }
}

void to_json(core::OJson& j, const InstallEvent& e) {
  j = core::OJson::object();
  j["job"] = job_name(e.job);
  switch (e.job) {
    case InstallEvent::Job::Prepare:
      break;
    case InstallEvent::Job::InstallGame:
    case InstallEvent::Job::InstallJava:
      j["progress"] = e.download ? core::OJson(*e.download) : core::OJson(download::DownloadState());
      break;
    case InstallEvent::Job::InstallModLoader:
      j["progress"] = e.loader;
      break;
  }
}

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
  if (begin == end) return;
  auto text = core::utf8_lossy(line.substr(begin, end - begin));
  current.set(
      InstallEvent::install_mod_loader(ModLoaderProgress::run_installer(first_chars(text, kMaxInstallerLineChars))));
}

}  // namespace tovel::install
