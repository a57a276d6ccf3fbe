#pragma once
// One tree of paths that try to leave a data root, shared by every test of a
// place that judges a path from outside: the asset scheme, the opener,
// download destinations and the background pictures. Each row says where the
// path really leads, which each place turns into its own answer.
//
//   <dir>/data root/               the root
//     music/song.ogg               a file inside
//     instances/a/background       a file inside
//     link-out -> <dir>/outside    a folder link that leads out
//     chain -> link-out            a link to that link
//     hop -> music, chain-in -> hop   links that stay inside
//     dangling -> <dir>/outside/made-through-link   a link to a file not made yet
//     loop-a -> loop-b -> loop-a
//     long-way -> new/new/...       a link to a missing folder as deep as a path may be long
//   <dir>/outside/secret.txt
//   <dir>/data root2/x.png         a sibling whose name starts like the root's

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tovel/testing/temp_root.hpp"

namespace tovel::testing {

// Invalid: a NUL inside, which the system would cut the path at; TooLong: longer than the system takes, as
// written or where it leads.
enum class Reach { Inside, Missing, Outside, Invalid, TooLong };

struct HostilePath {
  std::filesystem::path path;
  Reach reach;
};

// A file in place of a picture or any small file the launcher is asked to read.
struct HostileFile {
  std::string name;
  std::filesystem::path path;
};

class HostileTree {
 public:
  HostileTree();

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& outside() const { return outside_; }

  // Files to read: every component must exist.
  std::vector<HostilePath> reads() const;
  // Files to make: a missing end is fine, a way out is not.
  std::vector<HostilePath> writes() const;
  // Things that are no regular file of at most `max_bytes`, though a path
  // names them: a FIFO, a device, a folder, kernel files, a sparse file one
  // byte too large, a dangling link, a link loop.
  std::vector<HostileFile> not_pictures(std::uint64_t max_bytes) const;

  // Whether anything was made below outside() besides secret.txt.
  bool outside_touched() const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path outside_;
};

}  // namespace tovel::testing
