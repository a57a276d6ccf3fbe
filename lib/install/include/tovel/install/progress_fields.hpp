#pragma once
// The lists of the install task's progress records: their JSON form and the
// page's types of them both walk these lists.

#include "tovel/core/record.hpp"
#include "tovel/download/state_fields.hpp"
#include "tovel/install/progress.hpp"

namespace tovel::install {

template <core::RecordOf<InstallerOutput> C, class V>
void for_each_field(C& c, V&& v) {
  v("message", c.message);
}

template <core::RecordOf<ModLoaderProgress> C, class V>
void for_each_variant(C& c, V&& v) {
  using Phase = ModLoaderProgress::Phase;
  v.keys("phase", c.phase, "detail");
  v.bare(Phase::Prepare);
  // Without counters until the download has them.
  v.carrying(Phase::DownloadInstaller, c.download);
  v.carrying(Phase::PrefetchDependencies, c.download);
  v.carrying(Phase::RunInstaller, c.output);
}

template <core::RecordOf<InstallEvent> C, class V>
void for_each_variant(C& c, V&& v) {
  using Job = InstallEvent::Job;
  v.keys("job", c.job, "progress");
  v.bare(Job::Prepare);
  v.carrying(Job::InstallGame, c.download);
  v.carrying(Job::InstallJava, c.download);
  v.carrying(Job::InstallModLoader, c.loader);
}

}  // namespace tovel::install

namespace tovel::core {
TOVEL_RECORD(install, InstallerOutput, MissingKeys::Refused)
TOVEL_RECORD(install, ModLoaderProgress, MissingKeys::Refused)
TOVEL_RECORD(install, InstallEvent, MissingKeys::Refused)
}  // namespace tovel::core
