// The digests of many files at once, in vector lanes and one by one, against OpenSSL's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <fstream>

#include "tovel/core/atomic_file.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/testing/random_bytes.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::hash {
namespace {

namespace fs = std::filesystem;

// The reference value: the whole content goes through one Hasher in a single update, with no file
// and no lanes involved.
std::string openssl_digest(Checksum::Algorithm algorithm, const std::string& bytes) {
  Hasher h(algorithm);
  h.update(bytes);
  return h.finish_hex();
}

const char* name_of(FileHashing how) {
  return how == FileHashing::Lanes ? "lanes" : how == FileHashing::Auto ? "auto" : "one by one";
}

const char* name_of(Checksum::Algorithm algorithm) {
  return algorithm == Checksum::Algorithm::Sha1     ? "SHA-1"
         : algorithm == Checksum::Algorithm::Sha256 ? "SHA-256"
                                                    : "SHA-512";
}

constexpr Checksum::Algorithm kAlgorithms[] = {Checksum::Algorithm::Sha1, Checksum::Algorithm::Sha256,
                                               Checksum::Algorithm::Sha512};

// The padding adds at least 9 bytes for SHA-1 and SHA-256 and 17 for SHA-512. So 55 bytes just
// fill a 64-byte block (55 + 9) and 56 spill into a second; 111 and 112 do the same for 128-byte
// blocks, and 119 and 239 repeat the edge one block later.
TEST(FileDigests, EqualOpenSslForEveryLengthAroundTheBlockAndReadSizes) {
  // A note and not a skip: the digests must be the same whichever way they are computed.
  if (!lanes_available()) std::fprintf(stderr, "No AVX-512 here: lanes fall back to one by one\n");
  tovel::testing::TempDir dir;
  // Around the padding's and the block's edges of both block sizes (64 and 128
  // bytes) and the 64 KiB read. Lanes hold files of different lengths, finish
  // at different times and take the next file.
  const std::size_t sizes[] = {0,
                               1,
                               55,
                               56,
                               63,
                               64,
                               65,
                               111,
                               112,
                               119,
                               120,
                               127,
                               128,
                               129,
                               239,
                               240,
                               255,
                               256,
                               1000,
                               65535,
                               65536,
                               65537,
                               65536 + 128,
                               65536 + 56,
                               3 * 1024 * 1024 + 5,
                               5 * 1024 * 1024,
                               17,
                               300};
  std::vector<fs::path> files;
  std::vector<std::string> bytes;
  // sizes, bytes and files run in parallel, and the results are later matched to them by index.
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    bytes.push_back(testing::random_bytes(sizes[i], i));
    files.push_back(dir.path() / std::to_string(i));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(files.back(), std::ios::binary) << bytes.back();
  }
  for (const auto algorithm : kAlgorithms) {
    for (const FileHashing how : {FileHashing::Lanes, FileHashing::Auto, FileHashing::OneByOne}) {
      // One core: its lanes, refilled from the queue; and the whole pool.
      for (const int threads : {1, 8}) {
        SCOPED_TRACE(std::string(name_of(algorithm)) + ", " + name_of(how) + ", threads " + std::to_string(threads));
        std::vector<FileDigest> got;
        // The arena caps how many threads may take part. execute() returns only when the work is
        // done, so got is filled before the checks below.
        tbb::task_arena(threads).execute([&] { got = file_digests(algorithm, files, how); });
        // An assertion, because the loop below indexes got by the number of files.
        ASSERT_EQ(got.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
          // Must stop the test on failure: the next line dereferences the result, which is
          // undefined when it holds an error.
          ASSERT_TRUE(got[i]) << sizes[i];
          EXPECT_EQ(*got[i], openssl_digest(algorithm, bytes[i])) << sizes[i];
        }
      }
    }
  }
}

// Two good files sit at either end of three that cannot be hashed. Each failure must be reported
// in its own place and leave the neighbours' digests untouched.
TEST(FileDigests, KnownVectorsAndUnreadableFilesAmongOthers) {
  tovel::testing::TempDir dir;
  std::ofstream(dir.path() / "abc") << "abc";
  std::ofstream(dir.path() / "empty");
  fs::create_directory(dir.path() / "folder");
  // An ordinary open of a FIFO for reading waits for a writer, and none ever comes here; an
  // implementation that opened it that way would hang instead of answering not_regular.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const std::vector<fs::path> files = {dir.path() / "abc", dir.path() / "missing", dir.path() / "folder",
                                       dir.path() / "fifo", dir.path() / "empty"};
  struct Case {
    Checksum::Algorithm algorithm;
    const char* abc;
    const char* empty;
  };
  const Case cases[] = {
      {Checksum::Algorithm::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Checksum::Algorithm::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
       "63b931bd47417a81a538327af927da3e"},
  };
  for (const auto& c : cases) {
    for (const FileHashing how : {FileHashing::Lanes, FileHashing::OneByOne}) {
      SCOPED_TRACE(std::string(name_of(c.algorithm)) + ", " + name_of(how));
      // Atomic because the callback may run on several worker threads.
      std::atomic<int> read{0};
      const auto got = file_digests(c.algorithm, files, how, [&] { ++read; });
      ASSERT_EQ(got.size(), 5u);
      EXPECT_EQ(got[0].value(), c.abc);
      EXPECT_EQ(got[1].error(), std::errc::no_such_file_or_directory);
      EXPECT_EQ(got[2].error(), core::FileErrc::not_regular);
      EXPECT_EQ(got[3].error(), core::FileErrc::not_regular);
      EXPECT_EQ(got[4].value(), c.empty);
      EXPECT_EQ(read, 2);  // the files read to their end
    }
  }
  // An empty list is valid input and gives an empty result.
  EXPECT_TRUE(file_digests(Checksum::Algorithm::Sha1, {}).empty());
}

TEST(FileDigests, NothingStartsOnceStopped) {
  tovel::testing::TempDir dir;
  std::ofstream(dir.path() / "abc") << "abc";
  // Forty entries for the same file, more than one set of lanes can hold, so entries still waiting
  // in a queue must be cancelled as well.
  const std::vector<fs::path> files(40, dir.path() / "abc");
  std::stop_source stop;
  // Requested before the call, so there is no race: not one file may be read, and every entry must
  // carry operation_canceled.
  stop.request_stop();
  // A plain int is enough here, since the callback is expected not to run.
  int read = 0;
  const auto got = file_digests(
      Checksum::Algorithm::Sha1, files, FileHashing::Auto, [&] { ++read; }, stop.get_token());
  for (const auto& digest : got) EXPECT_EQ(digest.error(), std::errc::operation_canceled);
  EXPECT_EQ(read, 0);
}

}  // namespace
}  // namespace tovel::hash
