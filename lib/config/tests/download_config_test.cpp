/*
 * Checks how a DownloadConfig is read from JSON text and written back. Inputs go through
 * core::parse_json either as an object, matched by key, or as an array, matched by position, and
 * whole records are compared, so fields that should keep their defaults are checked too. The last
 * test pins the written key order, which is also the order in which array values are taken.
 */
#include <gtest/gtest.h>

#include "tovel/config/download_config.hpp"
#include "tovel/core/json.hpp"

namespace tovel::config {
namespace {

TEST(DownloadConfig, MissingKeysAndTrailingArrayValuesTakeDefaults) {
  struct Case {
    const char* input;
    DownloadConfig expected;
  };
  DownloadConfig capped;
  capped.max_download_speed = 4096;
  DownloadConfig mirrored;
  mirrored.max_connections = 8;
  mirrored.mirror.assets = {"https://assets.example"};
  // `[100, 4096]` gives max_connections its default of 100 and max_download_speed 4096, so it must
  // equal `capped`.
  const Case cases[] = {
      {"{}", DownloadConfig{}},
      {R"({"max_download_speed": 4096, "unknown": [1]})", capped},
      {R"({"max_connections": 8, "mirror": {"assets": ["https://assets.example"]}})", mirrored},
      {"[]", DownloadConfig{}},
      {R"([100, 4096])", capped},
      {R"([8, 0, [[], ["https://assets.example"]], true])", mirrored},
  };
  for (const auto& c : cases) {
    auto v = core::parse_json<DownloadConfig>(c.input);
    ASSERT_TRUE(v) << c.input << ": " << v.error().text();
    EXPECT_EQ(*v, c.expected) << c.input;
  }
}

TEST(DownloadConfig, RefusesWrongTypesAndSurplusValues) {
  for (const char* input :
       {R"({"max_connections": -1})", R"({"use_system_proxy": null})", R"({"mirror": {"libraries": "x"}})",
        R"([1, 2, {}, true, 5])", R"({"max_connections": 1, "max_connections": 2})"}) {
    EXPECT_FALSE(core::parse_json<DownloadConfig>(input)) << input;
  }
}

TEST(DownloadConfig, WritesEveryKeyInOrder) {
  core::OJson j = DownloadConfig{};
  EXPECT_EQ(
      core::dump_compact(j),
      R"({"max_connections":100,"max_download_speed":0,"mirror":{"libraries":[],"assets":[]},"use_system_proxy":true})");
}

}  // namespace
}  // namespace tovel::config
