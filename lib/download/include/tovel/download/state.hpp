#pragma once
// The progress of one download job, shared by the job, the engine and the
// job's reporter thread: every copy of a DownloadState refers to the same
// counters, so a copy placed in a progress record shows the live figures.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"

namespace tovel::download {

enum class DownloadPhase { VerifyExistingFiles, DownloadFiles };
inline constexpr std::array<core::EnumName<DownloadPhase>, 2> kDownloadPhaseNames{{
    {DownloadPhase::VerifyExistingFiles, "VerifyExistingFiles"},
    {DownloadPhase::DownloadFiles, "DownloadFiles"},
}};
constexpr const auto& enum_names(DownloadPhase) { return kDownloadPhaseNames; }

std::string_view phase_name(DownloadPhase phase);

class DownloadState {
 public:
  // Every counter at 0, phase DownloadFiles.
  DownloadState();

  std::atomic<std::uint64_t>& completed_tasks() const { return shared_->completed_tasks; }
  std::atomic<std::uint64_t>& total_tasks() const { return shared_->total_tasks; }
  std::atomic<std::uint64_t>& completed_bytes() const { return shared_->completed_bytes; }
  std::atomic<std::uint64_t>& total_bytes() const { return shared_->total_bytes; }
  // Bytes per second received recently.
  std::atomic<std::uint64_t>& speed() const { return shared_->speed; }

  DownloadPhase phase() const;
  void set_phase(DownloadPhase phase) const;

  // Whether two handles share one record.
  bool same_as(const DownloadState& other) const { return shared_ == other.shared_; }

 private:
  struct Shared {
    std::atomic<std::uint64_t> completed_tasks{0};
    std::atomic<std::uint64_t> total_tasks{0};
    std::atomic<std::uint64_t> completed_bytes{0};
    std::atomic<std::uint64_t> total_bytes{0};
    std::atomic<std::uint64_t> speed{0};
    mutable std::mutex phase_mutex;
    DownloadPhase phase = DownloadPhase::DownloadFiles;
  };
  std::shared_ptr<Shared> shared_;
};

// {"completedTasks", "totalTasks", "completedBytes", "totalBytes", "phase", "speed"};
// the counters are read one after another, not as one snapshot.
void to_json(core::OJson& j, const DownloadState& state);
void to_json(core::OJson& j, DownloadPhase phase);

}  // namespace tovel::download
