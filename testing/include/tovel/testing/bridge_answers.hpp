#pragma once
// Reading the browser bridge's answers in a test: {"ok": <value>} or {"err": <record>}.

#include <gtest/gtest.h>

#include "tovel/core/json.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel::testing {

// The whole answer; a body that is not JSON fails the test and reads as null.
inline core::Json answer_of(const IpcAnswer& a) {
  auto j = core::parse_json<core::Json>(a.body);
  EXPECT_TRUE(j) << a.body;
  return j ? *j : core::Json();
}

// The answered value; an answer without one fails the test and reads as null.
inline core::Json ok_of(const IpcAnswer& a) {
  auto j = answer_of(a);
  EXPECT_TRUE(j.contains("ok")) << a.body;
  return j.contains("ok") ? j["ok"] : core::Json();
}

}  // namespace tovel::testing
