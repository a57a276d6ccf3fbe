// SHA-1 in sixteen lanes and the hasher that proves written downloads with it,
// against OpenSSL's digests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>

#include "message_padding.hpp"
#include "sha1_lanes.hpp"
#include "tovel/core/hex.hpp"
#include "tovel/hash/lane_hasher.hpp"
#include "tovel/testing/random_bytes.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::hash {
namespace {

using namespace detail;
namespace fs = std::filesystem;

std::string sha1(const std::string& bytes) {
  Hasher h(Checksum::Algorithm::Sha1);
  h.update(bytes);
  return h.finish_hex();
}

void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Sixteen different messages of sixteen lengths, each through its own lane:
// a word taken from the wrong lane or the wrong place shows in some digest.
TEST(Sha1Lanes, EveryLaneHashesItsOwnMessage) {
  if (!avx512_lanes_supported()) GTEST_SKIP() << "this processor has no AVX-512";
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < kSha1Lanes; ++i) messages.push_back(testing::random_bytes(1000 + 64 * i + i, 100 + i));
  // All lanes run the blocks of the shortest message, then each goes on alone.
  const std::size_t together = messages[0].size() / kSha1Block;
  Sha1Lanes state{};
  const unsigned char* data[kSha1Lanes];
  for (std::size_t i = 0; i < kSha1Lanes; ++i) {
    state.reset(i);
    data[i] = reinterpret_cast<const unsigned char*>(messages[i].data());
  }
  sha1_lanes_compress(state, data, together);
  for (std::size_t i = 0; i < kSha1Lanes; ++i) {
    const std::size_t whole = messages[i].size() / kSha1Block;
    sha1_compress_one(state, i, data[i] + together * kSha1Block, whole - together);
    unsigned char tail[2 * kSha1Block];
    const std::size_t rest = messages[i].size() - whole * kSha1Block;
    std::memcpy(tail, data[i] + whole * kSha1Block, rest);
    sha1_compress_one(state, i, tail, pad_message(tail, rest, messages[i].size(), kSha1Block, 8) / kSha1Block);
    unsigned char digest[20];
    state.digest(i, digest);
    EXPECT_EQ(core::hex_encode(digest, sizeof digest), sha1(messages[i])) << "lane " << i;
  }
}

class LaneHasherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LaneHasher::available()) GTEST_SKIP() << "this processor has no AVX-512";
  }

  // A file holding `bytes`, open for reading and writing as the writers leave it.
  int file(const std::string& bytes) {
    const fs::path path = dir.path() / std::to_string(fds.size());
    write(path, bytes);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    fds.push_back(fd);
    return fd;
  }

  void TearDown() override {
    for (int fd : fds) ::close(fd);
  }

  testing::TempDir dir;
  std::vector<int> fds;
};

TEST_F(LaneHasherTest, DigestsEqualOpenSslAroundEveryBlockAndReadEdge) {
  // Around the padding's edges (55/56 bytes into a block), the 64-byte block and the 32 KiB read.
  const std::size_t sizes[] = {0,    1,     55,    56,    63,         64,         65,    119,    120,     127, 128,
                               1000, 32767, 32768, 32769, 32768 + 55, 32768 + 56, 65536, 300000, 2500000, 17,  4096};
  // A few files alone (one by one), then many at once (lanes that end at different
  // times and take the next file), then a few again.
  for (const std::size_t count : {3u, 40u, 2u}) {
    SCOPED_TRACE(count);
    std::mutex mutex;
    std::map<std::size_t, FileDigest> got;
    std::vector<std::string> expected;
    {
      LaneHasher hasher;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = sizes[(i * 7 + count) % std::size(sizes)];
        const std::string bytes = testing::random_bytes(size, static_cast<unsigned>(i + count));
        expected.push_back(sha1(bytes));
        hasher.submit(file(bytes), size, [&, i](FileDigest digest) {
          std::lock_guard lock(mutex);
          EXPECT_TRUE(got.emplace(i, std::move(digest)).second) << "answered twice: " << i;
        });
      }
      hasher.wait_idle();
      std::lock_guard lock(mutex);
      ASSERT_EQ(got.size(), count);
    }
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(got[i]) << i;
      EXPECT_EQ(*got[i], expected[i]) << i;
    }
  }
}

TEST_F(LaneHasherTest, UnreadableAndShortFilesFailAmongGoodOnes) {
  const std::string body = testing::random_bytes(100000, 9);
  std::vector<std::pair<int, std::uint64_t>> jobs;
  for (int i = 0; i < 20; ++i) jobs.emplace_back(file(body), body.size());
  jobs[3].second = body.size() + 1;  // the file ends before the bytes written
  const fs::path write_only = dir.path() / "write-only";
  write(write_only, body);
  jobs[11].first = ::open(write_only.c_str(), O_WRONLY | O_CLOEXEC);
  fds.push_back(jobs[11].first);

  std::mutex mutex;
  std::map<std::size_t, FileDigest> got;
  LaneHasher hasher;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    hasher.submit(jobs[i].first, jobs[i].second, [&, i](FileDigest digest) {
      std::lock_guard lock(mutex);
      got.emplace(i, std::move(digest));
    });
  }
  hasher.wait_idle();
  std::lock_guard lock(mutex);
  ASSERT_EQ(got.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (i == 3 || i == 11) {
      EXPECT_FALSE(got[i]) << i;
    } else {
      ASSERT_TRUE(got[i]) << i;
      EXPECT_EQ(*got[i], sha1(body));
    }
  }
  EXPECT_EQ(got[11].error(), std::make_error_code(std::errc::bad_file_descriptor));
}

}  // namespace
}  // namespace tovel::hash
