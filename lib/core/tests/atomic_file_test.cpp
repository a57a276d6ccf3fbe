#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/endpoints.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::core {
namespace {

TEST(AtomicFile, ReplacesWholeFileWithItsMode) {
  testing::TempDir dir;
  auto target = dir.path() / "accounts.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new content", 0600));
  EXPECT_EQ(*read_file(target), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the target remains: no temporary sibling is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_FALSE(write_file_atomic(dir.path() / "missing" / "x", "y"));
  EXPECT_FALSE(read_file(dir.path() / "nothing"));
}

TEST(Endpoints, OverridesByKey) {
  auto e = apply_endpoint_overrides(Endpoints{}, "libraries = \"http://127.0.0.1:1/libs\"\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->libraries, "http://127.0.0.1:1/libs");
  EXPECT_EQ(e->resources, Endpoints{}.resources);
  EXPECT_FALSE(apply_endpoint_overrides(Endpoints{}, "librarie = \"x\"\n"));
  EXPECT_FALSE(apply_endpoint_overrides(Endpoints{}, "libraries = 1\n"));
  EXPECT_FALSE(apply_endpoint_overrides(Endpoints{}, "libraries = \n"));
}

}  // namespace
}  // namespace tovel::core
