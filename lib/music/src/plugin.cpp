/*
 * Wraps the listing of the music folder as a command that answers with the files or rejects with
 * the error's record.
 */
#include "tovel/music/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/music/music_files.hpp"

namespace tovel::music {

core::Plugin make_plugin(const folder::Context& context) {
  core::Plugin p{"music", {}, {}, {}};
  // The handler holds its own copy of the path and reads the folder anew on every call.
  p.commands.emplace_back("cmd_list_music_files",
                          [music = context.location.music](core::Invocation&) -> core::CommandOutcome {
                            auto files = list_music_files(music);
                            if (!files) return core::reject(files.error());
                            return core::answer(*files);
                          });
  return p;
}

}  // namespace tovel::music
