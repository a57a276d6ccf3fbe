#pragma once
// Proves finished downloads by their SHA-1 on a thread of its own, reading each
// file back from the page cache once it is written rather than hashing bytes
// as they arrive. Files are hashed sixteen at a time in the lanes of the vector
// registers while enough of them wait, and one by one otherwise: when files
// come faster than one core hashes them one at a time, they queue up and the
// lanes fill, and the hash costs about a third of what it would one by one.
// What is checked is then what the page cache holds for the disk.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "tovel/hash/digest.hpp"

namespace tovel::hash {

class LaneHasher {
 public:
  // The lower-case hexadecimal SHA-1 of the file, or why it could not be read.
  using Done = std::function<void(FileDigest)>;

  // Whether this processor has the lanes; without them the bytes are hashed as they arrive.
  static bool available();

  LaneHasher();
  // Hashes every file submitted, then joins.
  ~LaneHasher();
  LaneHasher(const LaneHasher&) = delete;
  LaneHasher& operator=(const LaneHasher&) = delete;

  // Hashes the first `size` bytes of the regular file open for reading at `fd`
  // (which stays the caller's, open until `done` ran). `done` runs on the
  // hasher's thread.
  void submit(int fd, std::uint64_t size, Done done);
  // Returns once every file submitted was hashed and its `done` returned.
  void wait_idle();

 private:
  struct Job {
    int fd = -1;
    std::uint64_t size = 0;
    Done done;
  };
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  std::size_t unfinished_ = 0;  // submitted, and `done` has not yet returned
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tovel::hash
