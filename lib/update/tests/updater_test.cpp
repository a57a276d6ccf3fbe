// The self-updater against a loopback HTTPS update service.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/update/updater.hpp"

namespace tovel::update {
namespace {

namespace fs = std::filesystem;
using testing::Reply;

// The updater fills in the placeholders from the HostProgram; here they give
// /v1/stable/linux/x86_64/0.1.0-alpha.1.
constexpr const char* kEndpointPath = "/v1/stable/{{target}}/{{arch}}/{{current_version}}";

// A date or notes not given are left out of the JSON altogether, not sent as null.
Reply answer(const std::string& version, const std::string& url, const std::string& signature,
             std::optional<std::string> date = std::nullopt, std::optional<std::string> notes = std::nullopt) {
  core::OJson j{{"version", version}};
  if (date) j["date"] = *date;
  if (notes) j["notes"] = *notes;
  j["url"] = url;
  j["signature"] = signature;
  return Reply{200, j.dump()};
}

// Each call of `updater` builds a new one from the current `host`, so a test can change `host` and
// the next updater sees it. The service and the install directory are new for each test, and the
// key is shared by the suite.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key = new test::ReleaseKey; }
  static void TearDownTestSuite() { delete key; }

  void SetUp() override {
    host = HostProgram{"0.1.0-alpha.1", "linux", "x86_64", install.path() / "tovel-launcher", &test::tls_client()};
    test::write(host.executable, "old build");
    // A mode that a newly created file would hardly get by itself, so the install test can tell
    // that it was carried over.
    fs::permissions(host.executable, fs::perms(0750));
  }

  Updater updater(const std::string& endpoint) {
    // The configuration's own endpoint list stays empty, and the address is set through the
    // builder.
    UpdaterBuilder builder({key->pubkey_config(), {}}, host);
    EXPECT_TRUE(builder.endpoints({endpoint}));
    return builder.build().value();
  }
  Updater updater() { return updater(server.base_url() + kEndpointPath); }

  // A release of `bytes` served at /pkg and signed with the release key.
  Release release(const std::string& bytes) {
    // Tests may register another reply for /pkg afterwards. The returned signature still belongs
    // to `bytes`.
    server.on("GET", "/pkg", Reply{200, bytes, {}, "application/octet-stream"});
    return Release{"0.2.0", std::nullopt, std::nullopt, server.base_url() + "/pkg", key->sign(bytes)};
  }

  static test::ReleaseKey* key;
  testing::FakeService server{testing::throwaway_ca()};
  testing::TempDir install;
  HostProgram host;
};
test::ReleaseKey* UpdaterTest::key = nullptr;

TEST_F(UpdaterTest, CheckAsksTheEndpointForThisProgramAndOffersOnlyNewerBuilds) {
  const std::string path = "/v1/stable/linux/x86_64/0.1.0-alpha.1";
  const std::string pkg = server.base_url() + "/pkg";
  // The running build is 0.1.0-alpha.1. alpha.2 and the plain 0.1.0 are newer; the same version,
  // alpha.0 and 0.0.9 are not, and these give a successful check without an offer, just like
  // status 204.
  struct Case {
    Reply reply;
    std::optional<std::string> offered;  // the version offered, or none
    // Null means that the check itself must succeed, whether or not it offers something.
    const char* error = nullptr;
  } cases[] = {
      {Reply{204, ""}, std::nullopt},
      {answer("0.1.0-alpha.2", pkg, "sig"), "0.1.0-alpha.2"},
      {answer("0.1.0", pkg, "sig"), "0.1.0"},
      {answer("0.1.0-alpha.1", pkg, "sig"), std::nullopt},
      {answer("0.1.0-alpha.0", pkg, "sig"), std::nullopt},
      {answer("0.0.9", pkg, "sig"), std::nullopt},
      {Reply{500, "down"}, std::nullopt, "Update check failed with status: 500"},
      {Reply{200, "{\"version\": \"1.0.0\"}"}, std::nullopt, "not understood"},
      {Reply{200, "<html>"}, std::nullopt, "not understood"},
      {answer("v1.0.0", pkg, "sig"), std::nullopt, "invalid semantic version"},
      {answer("1.0.0", "http://127.0.0.1:1/pkg", "sig"), std::nullopt, "not an https address"},
      {answer("1.0.0", pkg, "sig", "yesterday"), std::nullopt, "date"},
  };
  for (const auto& c : cases) {
    server.on("GET", path, c.reply);
    auto r = updater().check();
    if (c.error) {
      ASSERT_FALSE(r) << c.error;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    // The result has two layers: the outer one tells whether the check worked, the inner one
    // whether there is an update.
    ASSERT_EQ(r->has_value(), c.offered.has_value()) << c.reply.body;
    if (c.offered) {
      EXPECT_EQ((*r)->version, *c.offered);
    }
  }
  auto seen = server.requests();
  // One request for each case, so a check is not repeated even after a status 500.
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].path, path);
  EXPECT_EQ(seen[0].headers.find("accept")->second, "application/json");
}

TEST_F(UpdaterTest, ReleaseCarriesTheInstantOfItsDateAndItsNotes) {
  const std::string path = "/v1/stable/linux/x86_64/0.1.0-alpha.1";
  // 14:00 at +02:00 is 12:00 UTC, and the quarter of a second is dropped.
  server.on("GET", path, answer("0.2.0", server.base_url() + "/pkg", "sig", "2024-05-01T14:00:00.25+02:00", "Faster"));
  auto full = updater().check();
  ASSERT_TRUE(full && *full);
  EXPECT_EQ((*full)->date, 1714564800);
  EXPECT_EQ((*full)->notes, "Faster");
  EXPECT_EQ((*full)->download_url, server.base_url() + "/pkg");

  server.on("GET", path, answer("0.2.0", server.base_url() + "/pkg", "sig"));
  auto bare = updater().check();
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ((*bare)->date, std::nullopt);
  EXPECT_EQ((*bare)->notes, std::nullopt);
}

TEST(Rfc3339, DatesAndOffsets) {
  // Offsets are taken off to reach UTC: 14:30 at +02:30 and 09:00 at -03:00 are both 12:00.
  // Fractions are cut, and a moment before 1970 is negative. Refused are a day the month does not
  // have (2023 is no leap year), hour 24, a missing offset, a dot without digits, an offset
  // without its colon and a month of one digit.
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-05-01T12:00:00Z", 1714564800},
      {"2024-05-01t12:00:00z", 1714564800},
      {"2024-05-01T14:30:00+02:30", 1714564800},
      {"2024-05-01T09:00:00.999-03:00", 1714564800},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T12:00:00", std::nullopt},
      {"2024-05-01T12:00:00.Z", std::nullopt},
      {"2024-05-01T12:00:00+0200", std::nullopt},
      {"2024-5-01T12:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.seconds) << c.text;
}

TEST_F(UpdaterTest, OnlyTlsEndpointsAndAUsableKeyBuild) {
  UpdaterBuilder builder({key->pubkey_config(), {}}, host);
  for (const char* endpoint : {"http://127.0.0.1:1/v1", "ftp://example.org/v1", "https://", "/v1/stable"}) {
    auto r = builder.endpoints({endpoint});
    ASSERT_FALSE(r) << endpoint;
    EXPECT_NE(r.error().message.find("does not use TLS"), std::string::npos);
  }
  // The refused addresses must not have stayed in the builder, or this build would succeed.
  EXPECT_FALSE(builder.build()) << "no endpoint yet";
  ASSERT_TRUE(builder.endpoints({"https://127.0.0.1:1/v1"}));
  EXPECT_TRUE(builder.build());

  // The endpoint is good and comes from the configuration this time, so the key is the only
  // possible reason for the failure. It shows when building, before anything is downloaded.
  for (const char* pubkey : {"", "RWQ=", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
    UpdaterBuilder keyless({pubkey, {"https://127.0.0.1:1/v1"}}, host);
    EXPECT_FALSE(keyless.build()) << pubkey;
  }
}

TEST_F(UpdaterTest, DownloadReportsEveryChunkThenProvesThePackage) {
  const std::string bytes(300 * 1024, 'p');
  auto r = release(bytes);
  std::uint64_t counted = 0;
  std::vector<std::optional<std::uint64_t>> totals;
  int finished = 0;
  auto package = updater().download(
      r,
      [&](std::size_t n, std::optional<std::uint64_t> total) {
        // The finish callback must come after the last chunk.
        EXPECT_EQ(finished, 0);
        counted += n;
        totals.push_back(total);
      },
      [&] { ++finished; });
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(*package, bytes);
  // The callback gets the size of each chunk, not a running total, so the sizes add up to the
  // whole package.
  EXPECT_EQ(counted, bytes.size());
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(totals.empty());
  for (const auto& t : totals) EXPECT_EQ(t, bytes.size());
  EXPECT_EQ(server.requests().back().headers.find("accept")->second, "application/octet-stream");

  // Without a Content-Length the total stays unknown.
  Reply chunked{200, bytes, {}, "application/octet-stream"};
  // A chunked reply carries no length. The bytes are the same as before, so the signature in `r`
  // still holds.
  chunked.chunked = true;
  chunked.trickle_bytes = 64 * 1024;
  server.on("GET", "/pkg", chunked);
  // Drops the known totals of the first download, which would fail the check below.
  totals.clear();
  ASSERT_TRUE(updater().download(
      r, [&](std::size_t, std::optional<std::uint64_t> t) { totals.push_back(t); }, [] {}));
  ASSERT_FALSE(totals.empty());
  for (const auto& t : totals) EXPECT_EQ(t, std::nullopt);
}

TEST_F(UpdaterTest, DownloadFailsOnAStatusOrASignatureThatDoesNotHold) {
  auto r = release("the real build");
  server.on("GET", "/missing", Reply{404, "no such package"});
  server.on("GET", "/tampered", Reply{200, "the real builD", {}, "application/octet-stream"});
  // The tampered package has the same length as the real one and differs only in the case of its
  // last letter. The fresh ReleaseKey signs the right bytes, but its id is not the configured one.
  struct Case {
    std::string path;
    std::string signature;
    const char* error;
  } cases[] = {
      {"/missing", r.signature, "Download request failed with status: 404"},
      {"/tampered", r.signature, "does not match"},
      {"/pkg", test::ReleaseKey().sign("the real build"), "another key"},
      {"/pkg", "", "malformed signature"},
  };
  for (const auto& c : cases) {
    Release bad = r;
    bad.download_url = server.base_url() + c.path;
    bad.signature = c.signature;
    int chunks = 0;
    auto package = updater().download(
        bad, [&](std::size_t, auto) { ++chunks; }, [] {});
    ASSERT_FALSE(package) << c.path;
    EXPECT_EQ(package.error().kind, UpdaterError::Kind::Failed);
    EXPECT_NE(package.error().message.find(c.error), std::string::npos) << package.error().message;
    // Only this case can expect zero chunks: in the others the body is passed on before the
    // signature is checked.
    if (c.path == "/missing") {
      EXPECT_EQ(chunks, 0) << "an error page is not progress";
    }
  }
}

TEST_F(UpdaterTest, ARedirectToPlainHttpIsRefused) {
  // Made without a certificate authority, this service speaks plain HTTP. Its package is the right
  // one with a good signature, so the missing TLS is the only thing left to refuse it for.
  testing::FakeService plain;
  const std::string bytes = "the real build";
  plain.on("GET", "/pkg", Reply{200, bytes, {}, "application/octet-stream"});
  plain.on(
      "GET", "/check",
      Reply{200, core::OJson{{"version", "0.2.0"}, {"url", plain.base_url() + "/pkg"}, {"signature", key->sign(bytes)}}
                     .dump()});
  auto to_plain = [&](const std::string& path) {
    return Reply{302, "", {{"Location", plain.base_url() + path}}, "text/plain"};
  };
  server.on("GET", "/v1/stable/linux/x86_64/0.1.0-alpha.1", to_plain("/check"));
  auto checked = updater().check();
  ASSERT_FALSE(checked);
  // The answer behind the redirect also names a plain http package, which would fail with "not an
  // https address". The words "without TLS" show that the redirect itself was refused.
  EXPECT_NE(checked.error().message.find("without TLS"), std::string::npos) << checked.error().message;

  server.on("GET", "/pkg", to_plain("/pkg"));
  Release r{"0.2.0", std::nullopt, std::nullopt, server.base_url() + "/pkg", key->sign(bytes)};
  int chunks = 0;
  auto package = updater().download(
      r, [&](std::size_t, auto) { ++chunks; }, [] {});
  ASSERT_FALSE(package);
  EXPECT_NE(package.error().message.find("without TLS"), std::string::npos) << package.error().message;
  // No byte from the plain service may reach the progress callback.
  EXPECT_EQ(chunks, 0);
}

TEST_F(UpdaterTest, InstallReplacesTheProgramFileWhole) {
  ASSERT_TRUE(updater().install("new build"));
  EXPECT_EQ(test::read(host.executable), "new build");
  EXPECT_EQ(fs::status(host.executable).permissions(), fs::perms(0750));
  // The directory must hold the program and nothing else, so no temporary file of the installation
  // is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(install.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tovel-launcher"});

  // Started through a link, the file behind it is replaced and the link stays.
  fs::create_directory(install.path() / "bin");
  fs::create_symlink(host.executable, install.path() / "bin" / "tovel-launcher");
  // The next call of `updater` picks up this path, as if the program had been started through the
  // link.
  host.executable = install.path() / "bin" / "tovel-launcher";
  ASSERT_TRUE(updater().install("newer build"));
  EXPECT_TRUE(fs::is_symlink(host.executable));
  EXPECT_EQ(test::read(install.path() / "tovel-launcher"), "newer build");

  // Stopped before it began, the old build is left as it was.
  std::stop_source stop;
  // The stop is requested before the install is called, so the outcome does not depend on timing.
  stop.request_stop();
  auto stopped = updater().install("never", stop.get_token());
  ASSERT_FALSE(stopped);
  // Aborted keeps a requested stop apart from Failed, the kind that a bad status or signature
  // gives.
  EXPECT_EQ(stopped.error().kind, UpdaterError::Kind::Aborted);
  EXPECT_EQ(test::read(install.path() / "tovel-launcher"), "newer build");
}

}  // namespace
}  // namespace tovel::update
