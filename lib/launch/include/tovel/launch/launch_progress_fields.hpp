#pragma once
// The list of the launch task's progress record: its JSON form and the page's
// type of it both walk this list.

#include "tovel/core/record.hpp"
#include "tovel/download/state_fields.hpp"
#include "tovel/launch/event.hpp"

namespace tovel::launch {

template <core::RecordOf<LaunchProgress> C, class V>
void for_each_variant(C& c, V&& v) {
  v.keys("job", c.job, "progress");
  v.bare(LaunchStage::Prepare);
  // Without counters until the download has them.
  v.carrying(LaunchStage::InstallAuthlibInjector, c.progress);
  v.carrying(LaunchStage::CompleteFiles, c.progress);
  v.bare(LaunchStage::GenerateScriptlet);
  v.bare(LaunchStage::WaitForLaunch);
  v.bare(LaunchStage::LogSettingUser);
  v.bare(LaunchStage::LogLwjglVersion);
  v.bare(LaunchStage::LogOpenALLoaded);
  v.bare(LaunchStage::LogTextureLoaded);
}

}  // namespace tovel::launch

namespace tovel::core {
TOVEL_RECORD(launch, LaunchProgress, MissingKeys::Refused)
}  // namespace tovel::core
