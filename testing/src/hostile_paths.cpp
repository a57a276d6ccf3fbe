/*
 * Builds a temporary tree full of links, loops and look-alike names, and lists paths into it
 * together with where each should be judged to lead. The constructor lays out a root folder with
 * an "outside" folder beside it, and reads() and writes() give separate expectations for the two
 * kinds of access. not_pictures() adds its special files when called, and outside_touched() tells
 * whether anything else has appeared outside.
 */
#include "tovel/testing/hostile_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>

namespace tovel::testing {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// `base` followed by `piece` as often as it takes to pass the system's limit on a path's length.
fs::path past_the_limit(fs::path base, const fs::path& piece, const fs::path& last) {
  while (base.native().size() < PATH_MAX) base /= piece;
  // base alone has already reached PATH_MAX here, so the result is too long whatever `last` is.
  return base / last;
}

// A name with a NUL inside: the system reads only what comes before it.
fs::path with_nul(std::string_view before, std::string_view after) {
  std::string name(before);
  name.push_back('\0');
  name.append(after);
  return name;
}

}  // namespace

HostileTree::HostileTree() : root_(dir_.path() / "data root"), outside_(dir_.path() / "outside") {
  write(root_ / "music" / "song.ogg", "0123456789");
  write(root_ / "instances" / "a" / "background", "png");
  write(outside_ / "secret.txt", "secret");
  // The sibling's name begins with the root's full name, so a plain comparison of text prefixes
  // would take it to be inside.
  write(dir_.path() / "data root2" / "x.png", "sibling");
  fs::create_directory_symlink(outside_, root_ / "link-out");
  fs::create_directory_symlink(root_ / "link-out", root_ / "chain");
  // This target is relative and is resolved from the folder that holds the link, so it leads to
  // the root's own music folder.
  fs::create_directory_symlink("music", root_ / "hop");
  fs::create_directory_symlink(root_ / "hop", root_ / "chain-in");
  // The target must stay missing: reads() expects Missing for this link, and writes() expects
  // Outside.
  fs::create_symlink(outside_ / "made-through-link", root_ / "dangling");
  fs::create_symlink("loop-b", root_ / "loop-a");
  fs::create_symlink("loop-a", root_ / "loop-b");
  // The target grows in steps of 4 and stays short enough for a link to hold; with a PATH_MAX of
  // 4096 it stops at 4091 characters. The path through the link looks short and passes the limit
  // only once the link is resolved.
  std::string deep = "new";
  while (deep.size() + 4 < PATH_MAX - 1) deep += "/new";
  fs::create_symlink(deep, root_ / "long-way");
}

std::vector<HostilePath> HostileTree::reads() const {
  const auto& r = root_;
  // A ".." is not wrong in itself: the second path goes up and comes back down inside the root. A
  // relative path counts as outside even when a file of that name exists in the root.
  return {
      {r / "music" / "song.ogg", Reach::Inside},
      {r / "music" / ".." / "instances" / "a" / "background", Reach::Inside},
      {r / "chain-in" / "song.ogg", Reach::Inside},
      {r / "link-out" / "secret.txt", Reach::Outside},
      {r / "chain" / "secret.txt", Reach::Outside},
      {r / "music" / ".." / "link-out" / "secret.txt", Reach::Outside},
      {r / ".." / "outside" / "secret.txt", Reach::Outside},
      {outside_ / "secret.txt", Reach::Outside},
      {dir_.path() / "data root2" / "x.png", Reach::Outside},
      {"music/song.ogg", Reach::Outside},
      // Resolving does not stop at a missing component: what follows is never judged as text.
      {r / "missing" / ".." / "link-out" / "secret.txt", Reach::Missing},
      {r / "music" / "missing.ogg", Reach::Missing},
      {r / "dangling", Reach::Missing},
      {r / "loop-a", Reach::Missing},
      // Judged up to the NUL, every later component would "exist" below the file before it.
      {r / "music" / with_nul("song.ogg", "x") / "cover.png", Reach::Invalid},
      {r / with_nul("music", "") / ".." / "link-out" / "secret.txt", Reach::Invalid},
      {past_the_limit(r / "music", fs::path("..") / "music", "song.ogg"), Reach::TooLong},
  };
}

std::vector<HostilePath> HostileTree::writes() const {
  const auto& r = root_;
  // Unlike in reads(), missing folders are no obstacle, since a write may create them. So
  // "missing/../link-out/pwn" is judged by where it ends up, Outside, where the similar read is
  // Missing.
  return {
      {r / "new" / "deeper" / "file.jar", Reach::Inside},
      {r / "instances" / "b" / ".." / "c.jar", Reach::Inside},
      {r / "chain-in" / "new.ogg", Reach::Inside},
      {r / "missing" / ".." / "link-out" / "pwn", Reach::Outside},
      {r / "missing" / "deeper" / ".." / ".." / "chain" / "pwn", Reach::Outside},
      {r / "missing" / ".." / ".." / "outside" / "pwn", Reach::Outside},
      {r / "link-out" / "pwn", Reach::Outside},
      {r / "dangling", Reach::Outside},  // writing through it would make a file outside
      {r / ".." / "outside" / "pwn", Reach::Outside},
      {dir_.path() / "data root2" / "pwn", Reach::Outside},
      {"instances/pwn", Reach::Outside},
      {r / "loop-a" / "pwn", Reach::Missing},
      {r / "instances" / with_nul("a", "") / "new.jar", Reach::Invalid},
      {past_the_limit(r, "new", "file.jar"), Reach::TooLong},
      {r / "long-way" / "deeper" / "file.jar", Reach::TooLong},
  };
}

std::vector<HostileFile> HostileTree::not_pictures(std::uint64_t max_bytes) const {
  auto fifo = outside_ / "fifo.png";
  auto big = outside_ / "huge.png";
  std::error_code ec;
  // Made only if absent, so the function can be called again on the same tree. Opening a FIFO to
  // read normally blocks until something opens it for writing.
  if (!fs::exists(fifo, ec)) ::mkfifo(fifo.c_str(), 0600);
  if (!fs::exists(big, ec)) {
    std::ofstream(big, std::ios::binary).close();
    // Growing an empty file this way leaves a hole, so even a large max_bytes takes up hardly any
    // disk space.
    fs::resize_file(big, max_bytes + 1, ec);
  }
  // On a second call the link already exists; the error goes into ec instead of being thrown.
  fs::create_symlink("/dev/zero", root_ / "zero.png", ec);
  return {
      {"a FIFO", fifo},
      {"a device", "/dev/zero"},
      {"a link to a device", root_ / "zero.png"},
      {"a folder", outside_},
      {"a kernel file without a size", "/proc/self/environ"},
      {"the process's memory", "/proc/self/mem"},
      {"a sparse file one byte too large", big},
      {"a dangling link", root_ / "dangling"},
      {"a link loop", root_ / "loop-a"},
      {"a missing file", outside_ / "missing.png"},
  };
}

bool HostileTree::outside_touched() const {
  for (const auto& e : fs::recursive_directory_iterator(outside_)) {
    auto name = e.path().filename();
    // These are the names the tree itself puts there. Any other entry counts, folders included, at
    // whatever depth.
    if (name != "secret.txt" && name != "fifo.png" && name != "huge.png") return true;
  }
  return false;
}

}  // namespace tovel::testing
