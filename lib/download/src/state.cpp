#include "tovel/download/state.hpp"

#include "tovel/download/state_fields.hpp"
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

TOVEL_RECORD_JSON_WRITER(DownloadState)

}  // namespace tovel::download
