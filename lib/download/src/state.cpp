/*
 * Keeps the download phase in a shared block behind a mutex, and writes phases and whole states as
 * JSON.
 */
#include "tovel/download/state.hpp"

#include "tovel/core/json.hpp"
#include "tovel/download/state_fields.hpp"

namespace tovel::download {

std::string_view phase_name(DownloadPhase phase) { return core::enum_name(phase); }

DownloadState::DownloadState() : shared_(std::make_shared<Shared>()) {}

DownloadPhase DownloadState::phase() const {
  std::lock_guard lock(shared_->phase_mutex);
  return shared_->phase;
}

// Can be const because it changes the shared block, not the pointer to it.
void DownloadState::set_phase(DownloadPhase phase) const {
  std::lock_guard lock(shared_->phase_mutex);
  shared_->phase = phase;
}

void to_json(core::OJson& j, DownloadPhase phase) { j = std::string(phase_name(phase)); }

TOVEL_RECORD_JSON_WRITER(DownloadState)

}  // namespace tovel::download
