#pragma once
// The field list of a track as the music commands answer with it; its JSON
// form and the page's type of it both walk this list.

#include "tovel/core/record.hpp"
#include "tovel/music/music_files.hpp"

namespace tovel::music {

template <core::RecordOf<MusicFile> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("path", c.path);
}

}  // namespace tovel::music

namespace tovel::core {
TOVEL_RECORD(music, MusicFile, MissingKeys::Refused)
}  // namespace tovel::core
