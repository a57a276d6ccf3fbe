#include "tovel/download/state.hpp"

#include "tovel/core/json.hpp"

namespace tovel::download {

std::string_view phase_name(DownloadPhase phase) {
  switch (phase) {
    case DownloadPhase::VerifyExistingFiles: return "VerifyExistingFiles";
    case DownloadPhase::DownloadFiles: return "DownloadFiles";
  }
  return "DownloadFiles";
}

DownloadState::DownloadState() : shared_(std::make_shared<Shared>()) {}

DownloadPhase DownloadState::phase() const {
  std::lock_guard lock(shared_->phase_mutex);
  return shared_->phase;
}

void DownloadState::set_phase(DownloadPhase phase) const {
  std::lock_guard lock(shared_->phase_mutex);
  shared_->phase = phase;
}

void to_json(core::OJson& j, DownloadPhase phase) { j = std::string(phase_name(phase)); }

void to_json(core::OJson& j, const DownloadState& state) {
  j = core::OJson::object();
  j["completedTasks"] = state.completed_tasks().load();
  j["totalTasks"] = state.total_tasks().load();
  j["completedBytes"] = state.completed_bytes().load();
  j["totalBytes"] = state.total_bytes().load();
  j["phase"] = state.phase();
  j["speed"] = state.speed().load();
}

}  // namespace tovel::download
