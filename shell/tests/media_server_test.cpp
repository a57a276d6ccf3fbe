#include "tovel/shell/media_server.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tovel/core/url.hpp"
#include "tovel/http/client.hpp"
#include "tovel/shell/file_tickets.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::shell {
namespace {

http::Client& client() {
  static http::Client c(http::ClientOptions{.use_system_proxy = false});
  return c;
}

// What a refusal says; nothing when it was not refused.
std::optional<ScopeMiss> miss(const std::expected<std::string, ScopeMiss>& e) {
  return e ? std::nullopt : std::optional(e.error());
}

constexpr std::string_view kPage = "tovel://localhost";

struct Folder {
  testing::TempDir dir;
  std::filesystem::path music = dir.path() / "root" / "music";
  std::filesystem::path track = music / "a %41 b.wav";
  std::filesystem::path other = music / "other.wav";
  std::filesystem::path beside = dir.path() / "root" / "config.toml";
  Folder() {
    std::filesystem::create_directories(music / "albums");
    std::ofstream(track, std::ios::binary) << std::string("RIFF\0WAVE", 9);
    std::ofstream(other, std::ios::binary) << "other";
    std::ofstream(beside) << "secret";
    // A link in the music folder to a file beside it is judged by where it leads.
    std::filesystem::create_symlink(beside, music / "link.wav");
  }
};

TEST(FileTickets, AdmitOneFileOfTheScopeUntilUnusedForTheirLife) {
  Folder f;
  LocalScope scope(f.music);
  auto now = std::chrono::steady_clock::time_point{};
  FileTickets tickets([&] { return now; });

  EXPECT_EQ(miss(tickets.issue(scope, f.beside)), ScopeMiss::Outside);
  EXPECT_EQ(miss(tickets.issue(scope, f.music / "link.wav")), ScopeMiss::Outside);
  EXPECT_EQ(miss(tickets.issue(scope, f.music / ".." / "config.toml")), ScopeMiss::Outside);
  EXPECT_EQ(miss(tickets.issue(scope, f.music / "gone.wav")), ScopeMiss::Missing);

  auto ticket = tickets.issue(scope, f.track);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->size(), 64u);
  EXPECT_FALSE(tickets.admits(std::string(64, '0')));
  EXPECT_FALSE(tickets.admits(ticket->substr(0, 63)));
  // Each use renews it; unused for its whole life, it is gone.
  now += FileTickets::kLife - std::chrono::seconds(1);
  EXPECT_EQ(tickets.admits(*ticket), std::filesystem::canonical(f.track));
  now += FileTickets::kLife - std::chrono::seconds(1);
  EXPECT_TRUE(tickets.admits(*ticket));
  now += FileTickets::kLife + std::chrono::seconds(1);
  EXPECT_FALSE(tickets.admits(*ticket));

  // Only the newest are kept.
  auto first = tickets.issue(scope, f.other);
  for (std::size_t i = 0; i < FileTickets::kMax; ++i) ASSERT_TRUE(tickets.issue(scope, f.other));
  EXPECT_FALSE(tickets.admits(*first));
}

TEST(MediaServer, StreamsATicketsFileToThePageOnly) {
  Folder f;
  MediaServer server(std::make_shared<LocalScope>(f.music), std::string(kPage));
  ASSERT_TRUE(server.origin().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(miss(server.address(f.beside)), ScopeMiss::Outside);
  EXPECT_EQ(miss(server.address(f.music / "link.wav")), ScopeMiss::Outside);
  EXPECT_EQ(miss(server.address("music/a.wav")), ScopeMiss::Outside);
  auto address = server.address(f.track);
  auto other = server.address(f.other);
  ASSERT_TRUE(address && other);
  ASSERT_TRUE(address->starts_with(server.origin() + "/asset/" + core::percent_encode(f.track.string()) + "?ticket="));
  const std::string ticket = address->substr(address->find("?ticket=") + 8);
  const std::string other_ticket = other->substr(other->find("?ticket=") + 8);
  auto at = [&](const std::filesystem::path& p, const std::string& t) {
    return server.origin() + "/asset/" + core::percent_encode(p.string()) + (t.empty() ? "" : "?ticket=" + t);
  };

  struct Case {
    std::string name;
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string allow_origin;  // Access-Control-Allow-Origin
    std::string content_range;
  };
  const std::string wav("RIFF\0WAVE", 9);
  const std::string page(kPage);
  const Case cases[] = {
      {"the page's track", "GET", *address + "&t=1", {{"Origin", page}}, 200, wav, page, ""},
      {"without an origin", "GET", *address, {}, 200, wav, "", ""},
      {"a range", "GET", *address, {{"Origin", page}, {"Range", "bytes=4-"}}, 206, wav.substr(4), page, "bytes 4-8/9"},
      {"past the end", "GET", *address, {{"Range", "bytes=9-"}}, 416, "range not satisfiable", "", "bytes */9"},
      {"a preflight", "OPTIONS", *address, {{"Origin", page}}, 204, "", page, ""},
      {"another origin", "GET", *address, {{"Origin", "http://127.0.0.1:1"}}, 403, "forbidden", "", ""},
      {"an opaque origin", "GET", *address, {{"Origin", "null"}}, 403, "forbidden", "", ""},
      {"another host", "GET", *address, {{"Host", "rebound.example"}}, 403, "forbidden", "", ""},
      {"no ticket", "GET", at(f.track, ""), {}, 401, "unauthorized", "", ""},
      {"a made-up ticket", "GET", at(f.track, std::string(64, 'a')), {}, 401, "unauthorized", "", ""},
      {"another file's ticket", "GET", at(f.track, other_ticket), {}, 401, "unauthorized", "", ""},
      {"a file beside the folder", "GET", at(f.beside, ticket), {}, 401, "unauthorized", "", ""},
      {"a parent step", "GET", at(f.music / ".." / "config.toml", ticket), {}, 401, "unauthorized", "", ""},
      {"the folder itself", "GET", at(f.music, ticket), {}, 401, "unauthorized", "", ""},
      {"another route", "GET", server.origin() + "/", {}, 404, "", "", ""},
  };
  for (const auto& c : cases) {
    http::Request r{.method = c.method, .url = c.url};
    r.headers = c.headers;
    auto res = client().send(r);
    ASSERT_TRUE(res) << c.name << ": " << res.error().message;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, c.body) << c.name;
    EXPECT_EQ(res->header("Access-Control-Allow-Origin").value_or(""), c.allow_origin) << c.name;
    EXPECT_EQ(res->header("Content-Range").value_or(""), c.content_range) << c.name;
  }

  // Nothing is served once the server (the window) is gone.
  server.stop();
  EXPECT_FALSE(client().send(http::Request{.url = *address}));
}

}  // namespace
}  // namespace tovel::shell
