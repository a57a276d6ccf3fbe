/*
 * Tests the table-driven error type and the forwarding macros. A small sample enum with its own
 * rows stands for a real error kind, and each row decides how the name, the message and the
 * display text come out. The table check runs at compile time, so a wrong answer from it breaks
 * the build and not a test run.
 */
#include "tovel/core/error.hpp"
#include "tovel/core/json.hpp"

#include <gtest/gtest.h>

#include <expected>

namespace tovel::core {
namespace {

enum class SampleKind { Busy, Io, Missing, NotFound };

// The flag says whether the record carries the message. The text is what display shows: fixed, a
// pattern with a place for the message, or empty to show the message alone.
constexpr std::array<KindRow<SampleKind>, 4> kSampleRows{{
    {SampleKind::Busy, "Busy", false, "Something else is running"},
    {SampleKind::Io, "Io", true, ""},
    {SampleKind::Missing, "Missing", true, "missing {}"},
    {SampleKind::NotFound, "NotFound", true, "Not found by default"},
}};
constexpr const auto& kind_rows(SampleKind) { return kSampleRows; }

using SampleError = Error<SampleKind, SampleKind::Io>;

TEST(ErrorShape, DisplayAndRecordFollowTheRow) {
  struct Case {
    SampleError error;
    std::string record;
    std::string display;
  };
  // A kind that carries no value drops its message even when one is given. For NotFound the given
  // message "x" takes the place of the default text.
  const Case cases[] = {
      {{SampleKind::Busy, ""}, R"({"kind":"Busy"})", "Something else is running"},
      {{SampleKind::Busy, "ignored"}, R"({"kind":"Busy"})", "Something else is running"},
      {{SampleKind::Io, "Permission denied"}, R"({"kind":"Io","message":"Permission denied"})", "Permission denied"},
      {{SampleKind::Missing, "client"}, R"({"kind":"Missing","message":"client"})", "missing client"},
      {{SampleKind::NotFound, "x"}, R"({"kind":"NotFound","message":"x"})", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(dump_compact(to_error_record(c.error)), c.record);
    EXPECT_EQ(c.error.display(), c.display);
  }
  EXPECT_EQ(SampleError{}.kind, SampleKind::Io);
  EXPECT_EQ(SampleError::fixed_text(SampleKind::NotFound), "Not found by default");
  // A text with a place for the message is a pattern, so it does not count as fixed text.
  EXPECT_EQ(SampleError::fixed_text(SampleKind::Missing), "");
  EXPECT_EQ(kind_name(SampleKind::Missing), "Missing");
  EXPECT_FALSE(carries_value(SampleKind::Busy));
}

// The build-time check refuses a table that skips, reorders or stops short of the kinds.
constexpr std::array<KindRow<SampleKind>, 3> kShortRows{{kSampleRows[0], kSampleRows[1], kSampleRows[2]}};
constexpr std::array<KindRow<SampleKind>, 4> kSwappedRows{
    {kSampleRows[0], kSampleRows[2], kSampleRows[1], kSampleRows[3]}};
static_assert(rows_cover_every_kind(kSampleRows));
static_assert(!rows_cover_every_kind(kShortRows));
static_assert(!rows_cover_every_kind(kSwappedRows));

// The counter is both result and evidence: the value is ten times the call number, and the error
// names the call that failed.
std::expected<int, std::string> counted(int& calls, bool ok) {
  ++calls;
  if (!ok) return std::unexpected("failed at call " + std::to_string(calls));
  return calls * 10;
}

std::expected<int, std::string> forward(int& calls, bool first_ok, bool second_ok) {
  TOVEL_TRY(counted(calls, first_ok));
  // When both succeed, this second call gives 2 * 10 = 20 and the function returns 21. The first
  // result is only checked and dropped.
  TOVEL_TRY_ASSIGN(int value, counted(calls, second_ok));
  return value + 1;
}

TEST(ErrorShape, ForwardingMacrosEvaluateOnceAndForwardTheFirstError) {
  struct Case {
    bool first_ok, second_ok;
    std::expected<int, std::string> result;
    int calls;
  };
  const Case cases[] = {
      {true, true, 21, 2},
      {false, true, std::unexpected("failed at call 1"), 1},
      {true, false, std::unexpected("failed at call 2"), 2},
  };
  for (const auto& c : cases) {
    int calls = 0;
    EXPECT_EQ(forward(calls, c.first_ok, c.second_ok), c.result);
    // A macro that evaluated its expression twice would raise this count, and a failed first call
    // must keep the second from running.
    EXPECT_EQ(calls, c.calls);
  }
}

}  // namespace
}  // namespace tovel::core
