// The install error's records and texts, the progress records and the
// installer-line setter.

#include <gtest/gtest.h>

#include "tovel/core/json.hpp"
#include "tovel/install/error.hpp"
#include "tovel/install/progress.hpp"

namespace tovel::install {
namespace {

using Kind = InstallError::Kind;
using core::OJson;

// A kind without a value has a fixed display text and no "message" key. For a kind with a value
// the message is that value, and the display usually repeats it; InvalidVersionJson differs, with
// "client" as the message and "Invalid version.json, missing client" as the display.
TEST(InstallErrorTest, RecordsCarryAMessageOnlyForKindsWithAValue) {
  struct Case {
    InstallError error;
    OJson record;
    std::string display;
  };
  const Case cases[] = {
      {InstallError::of(Kind::AlreadyInstalling), {{"kind", "AlreadyInstalling"}}, "Another instance is installing"},
      {InstallError::of(Kind::VersionMetadataNotfound),
       {{"kind", "VersionMetadataNotfound"}},
       "Version metadata not found in version manifest"},
      {InstallError::of(Kind::InstanceBroken), {{"kind", "InstanceBroken"}}, "Bad instance.toml file"},
      {InstallError::of(Kind::ChunkLengthMismatch), {{"kind", "ChunkLengthMismatch"}}, "Chunk length mismatch"},
      {InstallError::of(Kind::NoSupportedJavaRuntime),
       {{"kind", "NoSupportedJavaRuntime"}},
       "No supported java runtime"},
      {InstallError::invalid_version_json("client"),
       {{"kind", "InvalidVersionJson"}, {"message", "client"}},
       "Invalid version.json, missing client"},
      {InstallError::io("No such file or directory"),
       {{"kind", "Io"}, {"message", "No such file or directory"}},
       "No such file or directory"},
      {InstallError::checksum_mismatch("http://h/a"),
       {{"kind", "ChecksumMissmatch"}, {"message", "http://h/a"}},
       "http://h/a"},
      {InstallError::cancelled(3), {{"kind", "Aborted"}, {"message", "task 3 was cancelled"}}, "task 3 was cancelled"},
  };
  for (const auto& c : cases) {
    // Names the failing row by its display text.
    SCOPED_TRACE(c.display);
    EXPECT_EQ(to_error_record(c.error), c.record);
    EXPECT_EQ(c.error.display(), c.display);
  }
  EXPECT_EQ(kind_name(Kind::Aborted), "Aborted");
  // The number is pinned along with the name, so a kind inserted ahead of Aborted shows up here.
  EXPECT_EQ(static_cast<int>(Kind::Aborted), 19);
}

TEST(InstallErrorTest, DownloadFailuresKeepTheirValue) {
  using D = download::DownloadError;
  // A download error's kind is matched by name and its value is carried over. An aborted download
  // knows no task id, so its text is "task was cancelled", while InstallError::cancelled(3) gives
  // "task 3 was cancelled".
  const std::pair<D, OJson> cases[] = {
      {D::io(std::string("disk full")), {{"kind", "Io"}, {"message", "disk full"}}},
      {D::checksum_mismatch("http://h/x"), {{"kind", "ChecksumMissmatch"}, {"message", "http://h/x"}}},
      {D{D::Kind::Network, "Connection refused"}, {{"kind", "Network"}, {"message", "Connection refused"}}},
      {D{D::Kind::UrlParse, "bad url"}, {{"kind", "UrlParse"}, {"message", "bad url"}}},
      {D::chunk_length_mismatch(), {{"kind", "ChunkLengthMismatch"}}},
      {D::aborted(), {{"kind", "Aborted"}, {"message", "task was cancelled"}}},
  };
  for (const auto& [from, record] : cases) EXPECT_EQ(to_error_record(from_download_error(from)), record);
}

TEST(InstallProgressTest, RecordsAsTheInterfaceReadsThem) {
  download::DownloadState state;
  state.total_tasks().store(4);
  state.completed_tasks().store(1);
  // Taken while the counters stand at 1 of 4. The comparisons below rely on this, so the counters
  // must not change until they are done.
  OJson counters = state;

  EXPECT_EQ(OJson(InstallEvent::prepare()), (OJson{{"job", "Prepare"}}));
  EXPECT_EQ(OJson(InstallEvent::install_game(state)), (OJson{{"job", "InstallGame"}, {"progress", counters}}));
  EXPECT_EQ(OJson(InstallEvent::install_java(state)), (OJson{{"job", "InstallJava"}, {"progress", counters}}));
  // Loader progress nests: the phase record sits under "progress", and a phase without data, such
  // as prepare, leaves out "detail".
  EXPECT_EQ(OJson(InstallEvent::install_mod_loader(ModLoaderProgress::prepare())),
            (OJson{{"job", "InstallModLoader"}, {"progress", {{"phase", "prepare"}}}}));
  EXPECT_EQ(OJson(ModLoaderProgress::download_installer(state)),
            (OJson{{"phase", "downloadInstaller"}, {"detail", counters}}));
  EXPECT_EQ(OJson(ModLoaderProgress::prefetch_dependencies(state)),
            (OJson{{"phase", "prefetchDependencies"}, {"detail", counters}}));
  // Here "detail" holds a message object in place of the counters.
  EXPECT_EQ(OJson(ModLoaderProgress::run_installer("line")),
            (OJson{{"phase", "runInstaller"}, {"detail", {{"message", "line"}}}}));
  // The record's key order is part of its form.
  EXPECT_EQ(OJson(InstallEvent::install_game(state)).dump().find("\"job\""), 1u);

  // A copy in the record shows the engine's live counters.
  CurrentEvent current;
  // The event is set while the count is 1 and read after 3 is stored; numbers copied at set time
  // would still give 1.
  current.set(InstallEvent::install_game(state));
  state.completed_tasks().store(3);
  EXPECT_EQ(current.to_json()["progress"]["completedTasks"], 3);
}

// The steps share one CurrentEvent and depend on their order, since a blank line is judged by what
// it leaves in place.
TEST(InstallProgressTest, InstallerLinesAreTrimmedAndCut) {
  auto message_after = [](CurrentEvent& current, std::string_view line) {
    set_run_installer_message(current, line);
    return current.to_json();
  };
  CurrentEvent current;
  // A line that trims to nothing is ignored, so a fresh event stays at Prepare.
  EXPECT_EQ(message_after(current, " \t\r\n"), (OJson{{"job", "Prepare"}}));
  // The first line with text moves the event straight from Prepare to the runInstaller phase.
  EXPECT_EQ(message_after(current, "  Extracting json \r\n")["progress"]["detail"]["message"], "Extracting json");
  // A blank line does not wipe the last message either.
  EXPECT_EQ(message_after(current, "   ")["progress"]["detail"]["message"], "Extracting json");

  auto cut = message_after(current, std::string(250, 'x'))["progress"]["detail"]["message"].get<std::string>();
  EXPECT_EQ(cut, std::string(200, 'x'));
  // Characters, not bytes: 250 two-byte letters keep 200 whole letters.
  std::string wide;
  // Each letter is two bytes, 500 in all. Keeping 200 letters gives 400 bytes; a cut at 200 bytes
  // would keep only 100.
  for (int i = 0; i < 250; ++i) wide += "\xc3\xa9";
  cut = message_after(current, wide)["progress"]["detail"]["message"].get<std::string>();
  EXPECT_EQ(cut.size(), 400u);
  // Bytes that are not UTF-8 cannot reach the page raw.
  cut = message_after(current, "bad \xff byte")["progress"]["detail"]["message"].get<std::string>();
  // The byte 0xff never occurs in UTF-8; it is replaced by U+FFFD, the three bytes ef bf bd, and
  // the text around it stays.
  EXPECT_EQ(cut, "bad \xef\xbf\xbd byte");
}

}  // namespace
}  // namespace tovel::install
