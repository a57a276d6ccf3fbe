// The JSON forms of the download records and the error record.

#include <gtest/gtest.h>

#include "tovel/core/json.hpp"
#include "tovel/download/error.hpp"
#include "tovel/download/state.hpp"
#include "tovel/download/task.hpp"

namespace tovel::download {
namespace {

using core::OJson;

// Parses JSON text into download records with core::parse_json, then compares the value or looks
// for a part of the error text, and converts values back to JSON to check what is written. Most
// record tests walk a table of cases and print the failing JSON with the failure. Where dump() is
// compared with literal text, the order of the fields is checked as well as their values. The
// tests share no state and can run in any order.
TEST(ChecksumJson, ReadsEveryForm) {
  struct Case {
    const char* json;
    Checksum expected;
  };
  const Case cases[] = {
      {R"("None")", Checksum::none()},
      {R"({"Sha1": "a9993e36"})", Checksum::sha1("a9993e36")},
      {R"({"Sha256": "BA7816BF"})", Checksum::sha256("BA7816BF")},
      {R"({"Sha512": "ddaf35a1"})", Checksum::sha512("ddaf35a1")},
  };
  for (const auto& c : cases) {
    auto v = core::parse_json<Checksum>(c.json);
    ASSERT_TRUE(v) << c.json << ": " << v.error().text();
    EXPECT_EQ(*v, c.expected) << c.json;
    OJson written = *v;
    // Writing must give back the form that was read: a bare string for None, a one-key object
    // otherwise. BA7816BF also keeps its upper case.
    EXPECT_EQ(written, OJson::parse(c.json)) << c.json;
  }
}

// An unknown name fails alike as a string or as a key, while the known Sha1 as a bare string fails
// for lacking its digest. An object must have exactly one key.
TEST(ChecksumJson, RefusesOtherForms) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"("Md5")", "unknown variant `Md5`, expected one of `Sha1`, `Sha256`, `Sha512`, `None`"},
      {R"({"Md5": "00"})", "unknown variant `Md5`, expected one of `Sha1`, `Sha256`, `Sha512`, `None`"},
      {R"("Sha1")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Sha1": "00", "Sha256": "11"})", "map with more than one key"},
      {R"({})", "empty map"},
      {R"(42)", "enum Checksum"},
  };
  for (const auto& c : cases) {
    auto v = core::parse_json<Checksum>(c.json);
    ASSERT_FALSE(v) << c.json;
    // Only a part of the text is looked for, so the error may say more around it.
    EXPECT_NE(v.error().text().find(c.message), std::string::npos) << c.json << " gave " << v.error().text();
  }
}

TEST(DownloadTaskJson, ReadsObjectsAndArraysAndWritesInFieldOrder) {
  // The keys are out of order and one is unknown: objects are read by name, and the additional key
  // is ignored.
  auto from_object = core::parse_json<DownloadTask>(R"({
    "task_type": "Libraries", "checksum": {"Sha1": "abc"}, "extra": [1, 2],
    "url": "https://libraries.example/a.jar", "file": "/data/libraries/a.jar", "size_bytes": 12})");
  ASSERT_TRUE(from_object) << from_object.error().text();
  DownloadTask expected{"https://libraries.example/a.jar", "/data/libraries/a.jar", 12, Checksum::sha1("abc"),
                        DownloadTaskType::Libraries};
  EXPECT_EQ(*from_object, expected);

  // An array has no names, so its elements must stand in field order: url, file, size_bytes,
  // checksum, task_type.
  auto from_array = core::parse_json<DownloadTask>(R"(["https://libraries.example/a.jar", "/data/libraries/a.jar", 12,
                                         {"Sha1": "abc"}, "Libraries"])");
  ASSERT_TRUE(from_array) << from_array.error().text();
  EXPECT_EQ(*from_array, expected);

  // The output follows the field order, not the order of the object read above.
  OJson written = expected;
  EXPECT_EQ(written.dump(),
            R"({"url":"https://libraries.example/a.jar","file":"/data/libraries/a.jar","size_bytes":12,)"
            R"("checksum":{"Sha1":"abc"},"task_type":"Libraries"})");

  // A missing size_bytes reads as no size. It is not an error, unlike a missing file in the next
  // test.
  auto no_size =
      core::parse_json<DownloadTask>(R"({"url": "u", "file": "f", "checksum": "None", "task_type": "Unknown"})");
  ASSERT_TRUE(no_size) << no_size.error().text();
  EXPECT_FALSE(no_size->size_bytes);
}

TEST(DownloadTaskJson, RefusesBrokenRecords) {
  struct Case {
    const char* json;
    const char* message;
  };
  // A repeated key is refused instead of letting one value win. In the array the null counts as an
  // element, so it has four of the five needed and lacks the task type.
  const Case cases[] = {
      {R"({"url": "u", "url": "v", "file": "f", "checksum": "None", "task_type": "Unknown"})", "duplicate field `url`"},
      {R"({"url": "u", "checksum": "None", "task_type": "Unknown"})", "missing field `file`"},
      {R"({"url": "u", "file": "f", "checksum": "None", "task_type": "Jar"})", "unknown variant `Jar`"},
      {R"(["u", "f", null, "None"])", "expected struct DownloadTask with 5 elements"},
      {R"("u")", "struct DownloadTask"},
  };
  for (const auto& c : cases) {
    auto v = core::parse_json<DownloadTask>(c.json);
    ASSERT_FALSE(v) << c.json;
    EXPECT_NE(v.error().text().find(c.message), std::string::npos) << c.json << " gave " << v.error().text();
  }
}

// Going from name to type and back also shows that no two names share a type, since a type gives
// back just one name.
TEST(DownloadTaskType, EveryNameReadsBack) {
  for (const char* name : {"VersionInfo", "Assets", "Libraries", "MojangJava", "AuthlibInjector", "ModrinthMod",
                           "CurseforgeMod", "BeatThis", "TovelVarnel", "Unknown"}) {
    auto type = parse_task_type(name);
    ASSERT_TRUE(type) << name;
    EXPECT_EQ(task_type_name(*type), name);
  }
}

TEST(DownloadStateJson, NewStateAndSharedCopies) {
  DownloadState state;
  OJson fresh = state;
  // Fixes the starting values and the order of the keys: every number is zero and the phase is
  // DownloadFiles.
  EXPECT_EQ(
      fresh.dump(),
      R"({"completedTasks":0,"totalTasks":0,"completedBytes":0,"totalBytes":0,"phase":"DownloadFiles","speed":0})");

  DownloadState copy = state;  // a copy shows the same live counters
  // The accessors give access to the counter itself, so adding 3 through the copy makes the
  // original's 0 a 3. The phase is shared in the same way.
  copy.completed_tasks() += 3;
  copy.total_bytes() = 99;
  copy.set_phase(DownloadPhase::VerifyExistingFiles);
  OJson seen = state;
  EXPECT_EQ(seen["completedTasks"], 3);
  EXPECT_EQ(seen["totalBytes"], 99);
  EXPECT_EQ(seen["phase"], "VerifyExistingFiles");
}

// Comparing the whole dump shows that a kind without a message leaves the key out, rather than
// writing null or an empty string, and that kinds match letter for letter.
TEST(DownloadErrorRecord, KindsAsSpelledAndMessagesOnlyWhereCarried) {
  EXPECT_EQ(to_error_record(DownloadError::chunk_length_mismatch()).dump(), R"({"kind":"ChunkLengthMismatch"})");
  EXPECT_EQ(to_error_record(DownloadError::checksum_mismatch("https://h/a.jar")).dump(),
            R"({"kind":"ChecksumMissmatch","message":"https://h/a.jar"})");
  // The message is the error code's own text, as the system's library words it.
  EXPECT_EQ(to_error_record(DownloadError::io(std::make_error_code(std::errc::no_space_on_device))).dump(),
            R"({"kind":"Io","message":"No space left on device"})");
  // Only the kind is checked here, so this line says nothing about a message.
  EXPECT_EQ(to_error_record(DownloadError::aborted())["kind"], "Aborted");
  EXPECT_EQ(to_error_record(DownloadError::url_parse({"relative URL without a base"})).dump(),
            R"({"kind":"UrlParse","message":"relative URL without a base"})");
}

}  // namespace
}  // namespace tovel::download
