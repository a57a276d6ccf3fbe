// The SHA-512 of many files at once, in vector lanes and one by one, against OpenSSL's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tbb/task_arena.h>

#include <fstream>

#include "tovel/core/atomic_file.hpp"
#include "tovel/download/digest.hpp"
#include "tovel/testing/random_bytes.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::download {
namespace {

namespace fs = std::filesystem;

// Hashes the whole content from memory in one update, so the expected digest depends on neither
// file reading nor lanes.
std::string openssl_sha512(const std::string& bytes) {
  Hasher h(Checksum::Algorithm::Sha512);
  h.update(bytes);
  return h.finish_hex();
}

const char* name_of(FileHashing how) {
  return how == FileHashing::Lanes ? "lanes" : how == FileHashing::Auto ? "auto" : "one by one";
}

// Each file is hashed in three modes, alone and with eight threads. The lengths all differ, so a
// digest stored at another file's index would show.
TEST(FileDigests, EqualOpenSslForEveryLengthAroundTheBlockAndReadSizes) {
  if (!sha512_lanes_available()) std::fprintf(stderr, "No AVX-512 here: lanes fall back to one by one\n");
  tovel::testing::TempDir dir;
  // Lanes hold files of different lengths, finish at different times and take the next file.
  const std::size_t sizes[] = {0,   1,   111, 112, 127,   128,   129,   239,   240,    255, 256, 1000,
                               65535, 65536, 65537, 65536 + 128, 3 * 1024 * 1024 + 5, 5 * 1024 * 1024, 17, 300};
  // SHA-512 works on 128-byte blocks and appends at least 17 bytes of padding. So 111 bytes still
  // fit one block (111 + 17 = 128) and 112 need a second; 239 and 240 are the same edge one block
  // on.
  std::vector<fs::path> files;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string bytes = testing::random_bytes(sizes[i], i);
    files.push_back(dir.path() / std::to_string(i));
    // The temporary stream closes at the end of the statement, so the data is in the file before
    // it is hashed.
    std::ofstream(files.back(), std::ios::binary) << bytes;
    expected.push_back(openssl_sha512(bytes));
  }
  for (const FileHashing how : {FileHashing::Lanes, FileHashing::Auto, FileHashing::OneByOne}) {
    // One core: eight lanes, refilled from the queue; and the whole pool.
    for (const int threads : {1, 8}) {
      SCOPED_TRACE(std::string(name_of(how)) + ", threads " + std::to_string(threads));
      std::vector<FileDigest> got;
      // The arena caps how many threads the parallel work inside may use, whatever the machine
      // has.
      tbb::task_arena(threads).execute([&] { got = sha512_files(files, how); });
      ASSERT_EQ(got.size(), files.size());
      for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(got[i]) << sizes[i];
        EXPECT_EQ(*got[i], expected[i]) << sizes[i];
      }
    }
  }
}

// A file that cannot be read puts an error in its own slot and must not disturb its neighbours, so
// good and bad ones alternate. An empty file is no error and has a digest of its own.
TEST(FileDigests, KnownVectorAndUnreadableFilesAmongOthers) {
  tovel::testing::TempDir dir;
  std::ofstream(dir.path() / "abc") << "abc";
  std::ofstream(dir.path() / "empty");
  fs::create_directory(dir.path() / "folder");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const std::vector<fs::path> files = {dir.path() / "abc", dir.path() / "missing", dir.path() / "folder",
                                       dir.path() / "fifo", dir.path() / "empty"};
  for (const FileHashing how : {FileHashing::Lanes, FileHashing::OneByOne}) {
    SCOPED_TRACE(name_of(how));
    const auto got = sha512_files(files, how);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].value(),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(got[1].error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(got[2].error(), core::FileErrc::not_regular);
    EXPECT_EQ(got[3].error(), core::FileErrc::not_regular);
    EXPECT_EQ(got[4].value(),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
              "63b931bd47417a81a538327af927da3e");
  }
  // No files give an empty result rather than an error.
  EXPECT_TRUE(sha512_files({}).empty());
}

}  // namespace
}  // namespace tovel::download
