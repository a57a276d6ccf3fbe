/*
 * Runs a Bridge on a real loopback port and checks it from outside: commands, the event stream,
 * file answers and refusals. Ordinary requests go through one shared HTTP client; raw sockets
 * serve for requests with odd headers or an unsent body, and for a reader that never reads. Tests
 * of the stream read it on a second thread, guard what it gathers with a mutex, and stop and join
 * that thread before the final check.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "test_plugins.hpp"
#include "tovel/core/url.hpp"
#include "tovel/http/client.hpp"
#include "tovel/shell/bridge.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::shell {
namespace {

// Shared by the tests and built on first use. The system proxy is off, so a proxy set on the
// machine cannot take the loopback requests.
http::Client& client() {
  static http::Client c(http::ClientOptions{.use_system_proxy = false});
  return c;
}

// An empty auth means the right token, not a missing header, so this helper cannot send a request
// without one. An Origin header goes out only when given.
http::Response post(const Bridge& b, const std::string& body, std::string auth = "",
                    std::optional<std::string> origin = std::nullopt) {
  http::Request r{.method = "POST", .url = b.origin() + "/ipc", .body = body};
  r.headers.emplace_back("Authorization", auth.empty() ? "Bearer " + b.token() : auth);
  r.headers.emplace_back("Content-Type", "application/json");
  if (origin) r.headers.emplace_back("Origin", *origin);
  auto res = client().send(r);
  EXPECT_TRUE(res) << res.error().message;
  // With no answer, the failure is already recorded and the caller gets an empty response, so its
  // own checks fail without reading a missing value.
  return res ? *res : http::Response{};
}

TEST(Bridge, AnswersOkOrErrBehindItsToken) {
  Application app(test::plugins());
  Bridge bridge(app, "secret-token");
  auto ok = post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ok":"/root/instances/x"})");
  // Over loopback an answer goes as it is, also to a client that would take it compressed.
  for (const char* accepts : {"br", "gzip, deflate, br"}) {
    // Written out by hand because post() has no way to set Accept-Encoding.
    http::Request r{.method = "POST",
                    .url = bridge.origin() + "/ipc",
                    .body = R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})"};
    r.headers.emplace_back("Authorization", "Bearer " + bridge.token());
    r.headers.emplace_back("Accept-Encoding", accepts);
    auto plain = client().send(r);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->header("Content-Encoding"), std::nullopt) << accepts;
    EXPECT_EQ(plain->body, R"({"ok":"/root/instances/x"})") << accepts;
  }
  // A refusal by the access list comes back as an err in the body, whereas a bad token is refused
  // by the HTTP status.
  auto acl = post(bridge, R"({"cmd":"plugin:clipboard-manager|read_text","args":{}})");
  EXPECT_EQ(acl.body, R"({"err":"Command plugin:clipboard-manager|read_text not allowed by ACL"})");

  EXPECT_EQ(
      post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})", "Bearer wrong").status,
      401);
  // This token is one character short, so matching a prefix is not enough.
  EXPECT_EQ(post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root"})", "Bearer secret-toke").status, 401);
  // The empty auth sends the right token, so the 403 comes from the foreign Origin alone. The
  // bridge's own origin, in the next check, passes.
  EXPECT_EQ(post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})", "",
                 "http://evil.example")
                .status,
            403);
  EXPECT_EQ(
      post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})", "", bridge.origin())
          .status,
      200);
  // The event stream takes its token from the query, not from a header.
  auto events = client().send({.url = bridge.origin() + "/events?token=nope"});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 401);
  // No token is sent here. The page route answers 404 and not 401, so it does not ask for one.
  auto page = client().send({.url = bridge.origin() + "/"});
  EXPECT_EQ(page->status, 404);
  EXPECT_EQ(page->body, "asset not found");
}

TEST(Bridge, ChannelMessagesArriveInOrderBeforeTheAnswer) {
  Application app(test::plugins());
  Bridge bridge(app, random_token());
  std::mutex m;
  std::vector<std::string> frames;
  std::stop_source stop;
  // This thread holds the event stream open while the main thread makes calls. The frames are
  // shared and need the lock; the buffer belongs to this thread alone.
  std::thread reader([&] {
    std::string buffer;
    (void)client().stream({.url = bridge.origin() + "/events?token=" + bridge.token(), .stop = stop.get_token()},
                          [&](std::string_view piece) {
                            // A piece can end anywhere, so text is gathered until a blank line
                            // closes a frame. From "data: a\n\nda", one frame is taken and "da"
                            // waits for the next piece.
                            buffer.append(piece);
                            std::size_t end;
                            while ((end = buffer.find("\n\n")) != std::string::npos) {
                              std::string frame = buffer.substr(0, end);
                              buffer.erase(0, end + 2);
                              // Frames that do not begin with data are dropped. The 6 characters
                              // cut off below are the prefix with its space.
                              if (frame.starts_with("data: ")) {
                                std::lock_guard lock(m);
                                frames.push_back(frame.substr(6));
                              }
                            }
                            return true;
                          });
  });
  // Wait until the stream is registered.
  EXPECT_TRUE(testing::wait_until([&] {
    // Warm-up calls use channel 7, so their frames cannot be taken for those of channel 9 below.
    // The lock is taken after the call, leaving the reader free to store frames while it runs.
    auto r = post(bridge, R"({"cmd":"plugin:folder|cmd_get_data_location","args":{"channel":{"__channel__":7}}})");
    std::lock_guard lock(m);
    return r.body == R"({"ok":"done"})" && !frames.empty();
  }));
  auto r = post(bridge, R"({"cmd":"plugin:folder|cmd_get_data_location","args":{"channel":{"__channel__":9}}})");
  EXPECT_EQ(r.body, R"({"ok":"done"})");
  // The frames were written before the answer; this reader sees them on its own connection, so it may
  // still be catching up. Earlier warm-up calls' frames come before them.
  const std::string first = R"({"channel":9,"message":{"step":0}})";
  std::vector<std::string> got;
  testing::wait_until([&] {
    std::lock_guard lock(m);
    // If the first frame of channel 9 has not arrived, find returns the end and got stays empty,
    // so the wait goes on. Four frames are due: three steps and the event.
    got.assign(std::find(frames.begin(), frames.end(), first), frames.end());
    return got.size() >= 4;
  });
  // The stream has no end of its own, so it must be stopped before the join, which would otherwise
  // wait for good.
  stop.request_stop();
  reader.join();
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"({"channel":9,"message":{"step":0}})", R"({"channel":9,"message":{"step":1}})",
                     R"({"channel":9,"message":{"step":2}})", R"({"event":"test://done","payload":"payload"})"}));
}

// One plain connection: the request as written, the status of the answer (0 when none came within
// the time-out) and its body.
struct RawAnswer {
  int status = 0;
  std::string body;
};

// Returns an open socket that the caller must close, or -1. Receiving gives up after 5 seconds, so
// a bridge that never answers fails a test and does not hang it.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the text unchanged, which lets a test choose a false Host or announce a body it never
// sends. If the connection fails, the answer keeps its status of 0.
RawAnswer raw(const Bridge& b, const std::string& request) {
  int fd = connect_to(b.port());
  if (fd < 0) return {};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[4096];
  ssize_t n;
  // The loop also ends when the bridge closes the connection or the time-out strikes; whatever has
  // arrived by then is still examined.
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    in.append(buf, static_cast<std::size_t>(n));
    auto head_end = in.find("\r\n\r\n");
    auto cl = in.find("Content-Length: ");
    // Stops once the whole announced body is in, without waiting for the connection to close. The
    // length must stand before the blank line, so the same words in a body do not count. The 4 is
    // the blank line's size, the 16 that of the header name with its colon and space.
    if (head_end != std::string::npos && cl != std::string::npos && cl < head_end &&
        in.size() >= head_end + 4 + std::stoul(in.substr(cl + 16))) {
      break;
    }
  }
  ::close(fd);
  RawAnswer a;
  // The prefix has 9 characters, so the status is the three after it: 403 in "HTTP/1.1 403
  // Forbidden".
  if (in.starts_with("HTTP/1.1 ")) a.status = std::stoi(in.substr(9, 3));
  if (auto at = in.find("\r\n\r\n"); at != std::string::npos) a.body = in.substr(at + 4);
  return a;
}

// Puts the test's own function behind a command name that the access list lets through, so a post
// to the bridge reaches it.
std::vector<core::Plugin> one_command(std::function<core::CommandOutcome(core::Invocation&)> fn) {
  core::Plugin p{"platform", {}, {}, {}};
  p.commands.emplace_back("cmd_get_platform_info", std::move(fn));
  return {p};
}

TEST(Bridge, ServesFilesOfTheScopeInRangesBehindItsTokenOrAFileTicket) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "root" / "music");
  // The %41 is part of the file's name. Decoded a second time it would become the letter A, and
  // the file would not be found.
  const auto track = dir.path() / "root" / "music" / "a %41 b.wav";
  const auto other = dir.path() / "root" / "music" / "other.wav";
  const auto outside = dir.path() / "outside.txt";
  // The length is given because the text holds a NUL, at which a plain literal would end after
  // RIFF.
  std::ofstream(track, std::ios::binary) << std::string("RIFF\0WAVE", 9);
  // Longer than one piece of a file answer, with no two pieces alike.
  std::string long_body;
  for (int i = 0; long_body.size() < 200'000; ++i) long_body += std::to_string(i) + ",";
  std::ofstream(other, std::ios::binary) << long_body;
  // This file lies beside the scope's root, not below it.
  std::ofstream(outside) << "secret";
  Application app(test::plugins());
  auto scope = std::make_shared<LocalScope>(dir.path() / "root");
  Bridge bridge(app, "secret-token", 0, nullptr, scope);

  // Asks for a ticket and returns the status with it, or the status with an empty ticket when
  // refused. Unlike in post(), an empty auth here sends no Authorization header at all.
  auto ticket_for = [&](const std::filesystem::path& file, std::string auth = "Bearer secret-token") {
    http::Request r{.method = "POST",
                    .url = bridge.origin() + "/asset-ticket",
                    .body = core::OJson{{"path", file.string()}}.dump()};
    if (!auth.empty()) r.headers.emplace_back("Authorization", auth);
    auto res = client().send(r);
    EXPECT_TRUE(res) << res.error().message;
    if (!res || res->status != 200) return std::make_pair(res ? res->status : 0L, std::string());
    return std::make_pair(200L, core::OJson::parse(res->body).at("ticket").get<std::string>());
  };
  const std::string ticket = ticket_for(track).second;
  const std::string other_ticket = ticket_for(other).second;
  // The made-up ticket in the table has this same length, so it is refused for its value and not
  // its size.
  ASSERT_EQ(ticket.size(), 64u);
  // A ticket is asked for with the token, for a file of the scope only.
  EXPECT_EQ(ticket_for(track, "").first, 401);
  EXPECT_EQ(ticket_for(track, "Bearer secret-toke").first, 401);
  EXPECT_EQ(ticket_for(outside).first, 403);
  EXPECT_EQ(ticket_for(dir.path() / "root" / "music" / "missing.wav").first, 404);
  // Read up to its NUL, every component after the track would seem to exist below it.
  const std::filesystem::path after_nul = track.string() + std::string("\0/b.wav", 7);
  EXPECT_EQ(ticket_for(after_nul).first, 400);

  struct Case {
    std::string name;
    std::filesystem::path file;
    std::string auth;    // the Authorization header
    std::string ticket;  // the ticket in the query
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  const std::string token = "Bearer secret-token";
  const std::string wav("RIFF\0WAVE", 9);
  // The track has 9 bytes, so its last position is 8. Both ends of a range count: 0-3 is four
  // bytes, -4 means the last four, from 5 to 8, and an end of 100 is cut to 8. A start of 9 lies
  // past the last byte and gets 416, with only the size in Content-Range. Tickets hold for one
  // file, so a valid one fails on another path.
  const Case cases[] = {
      // A name holding a percent sequence is decoded once, not twice.
      {"a track", track, token, "", "", 200, wav, ""},
      {"no token", track, "", "", "", 401, "unauthorized", ""},
      {"a wrong token", track, "Bearer secret-toke", "", "", 401, "unauthorized", ""},
      {"outside the scope", outside, token, "", "", 403, "asset not allowed", ""},
      {"through a parent step", dir.path() / "root" / ".." / "outside.txt", token, "", "", 403, "asset not allowed",
       ""},
      {"missing", dir.path() / "root" / "music" / "b.wav", token, "", "", 404, "asset not found", ""},
      {"a NUL inside", after_nul, token, "", "", 400, "asset path holds a NUL character", ""},
      {"a ticket", track, "", ticket, "", 200, wav, ""},
      {"open-ended", track, "", ticket, "bytes=4-", 206, wav.substr(4), "bytes 4-8/9"},
      {"suffix", track, "", ticket, "bytes=-4", 206, "WAVE", "bytes 5-8/9"},
      {"bounded", track, token, "", "bytes=0-3", 206, "RIFF", "bytes 0-3/9"},
      {"past the end", track, "", ticket, "bytes=3-100", 206, wav.substr(3), "bytes 3-8/9"},
      {"out of range", track, "", ticket, "bytes=9-", 416, "range not satisfiable", "bytes */9"},
      {"several pieces", other, "", other_ticket, "bytes=70000-", 206, long_body.substr(70000),
       "bytes 70000-" + std::to_string(long_body.size() - 1) + "/" + std::to_string(long_body.size())},
      {"a ticket for another file", track, "", other_ticket, "", 401, "unauthorized", ""},
      {"a ticket out of the scope", outside, "", ticket, "", 401, "unauthorized", ""},
      {"a made-up ticket", track, "", std::string(64, 'a'), "", 401, "unauthorized", ""},
      // The token is never taken from the address.
      {"the token as a ticket", track, "", "secret-token", "", 401, "unauthorized", ""},
  };
  for (const auto& c : cases) {
    // The t field is on every request, with or without a ticket, so an unrelated query field must
    // not disturb the path or the ticket.
    std::string query = "?t=1";
    if (!c.ticket.empty()) query = "?ticket=" + c.ticket + "&t=1";
    // The path is encoded once, so %41 in the name travels as %2541 and one decoding gives the
    // name back.
    http::Request r{.url = bridge.origin() + "/asset/" + core::percent_encode(c.file.string()) + query};
    if (!c.auth.empty()) r.headers.emplace_back("Authorization", c.auth);
    if (!c.range.empty()) r.headers.emplace_back("Range", c.range);
    auto res = client().send(r);
    ASSERT_TRUE(res) << c.name << ": " << res.error().message;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, c.body) << c.name;
    // A missing header reads as empty, so the rows without a range also check that none is sent.
    EXPECT_EQ(res->header("Content-Range").value_or(""), c.content_range) << c.name;
  }
}

// These requests go through raw(), as several carry a Host or a length that does not fit the
// connection or the body.
TEST(Bridge, RefusesWhatItShouldBeforeReadingTheBody) {
  Application app(test::plugins());
  Bridge bridge(app, "secret-token");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
  const std::string call = R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})";
  // A given length replaces the true one in the header, while the body goes out as it is. That is
  // how a row announces bytes that never follow.
  auto ipc = [&](std::string headers, const std::string& body, std::optional<std::size_t> length = {}) {
    return "POST /ipc HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(length.value_or(body.size())) +
           "\r\nConnection: close\r\n\r\n" + body;
  };
  const std::string auth = "Authorization: Bearer secret-token\r\n";
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string body;
  };
  // The host must name this machine and the bridge's own port, and it is checked even where the
  // token is right. The huge body is announced as 300 MiB, or 314572800 bytes. A repeated key is
  // refused outright, so it never matters whether the first or the last would count.
  const Case cases[] = {
      {"the call", ipc(host + auth, call), 200, R"({"ok":"/root/instances/x"})"},
      {"any content type", ipc(host + auth + "Content-Type: text/plain\r\n", call), 200,
       R"({"ok":"/root/instances/x"})"},
      {"localhost", ipc("Host: localhost:" + std::to_string(bridge.port()) + "\r\n" + auth, call), 200,
       R"({"ok":"/root/instances/x"})"},
      // Neither of these bodies is ever sent: the answer must come from the headers.
      {"a huge body", ipc(host + auth, "", 300u << 20), 413, ""},
      {"no token, a body to come", ipc(host, "", 1000), 401, "unauthorized"},
      {"another host", ipc("Host: rebound.example:" + std::to_string(bridge.port()) + "\r\n" + auth, call), 403,
       "forbidden host"},
      {"another port", ipc("Host: 127.0.0.1:1\r\n" + auth, call), 403, "forbidden host"},
      {"no host", ipc(auth, call), 403, "forbidden host"},
      {"the page from another host", "GET / HTTP/1.1\r\nHost: rebound.example\r\nConnection: close\r\n\r\n", 403,
       "forbidden host"},
      {"events from another host",
       "GET /events?token=secret-token HTTP/1.1\r\nHost: rebound.example\r\nConnection: close\r\n\r\n", 403,
       "forbidden host"},
      {"a repeated cmd",
       ipc(host + auth, R"({"cmd":"plugin:folder|cmd_get_instance_root","cmd":"plugin:clipboard-manager|read_text"})"),
       400, ""},
      {"a repeated args", ipc(host + auth, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{},"args":{}})"), 400,
       ""},
  };
  for (const auto& c : cases) {
    auto a = raw(bridge, c.request);
    EXPECT_EQ(a.status, c.status) << c.name;
    // An empty expected body means that the text is not checked, only the status.
    if (!c.body.empty()) {
      EXPECT_EQ(a.body, c.body) << c.name;
    }
  }
}

TEST(Bridge, TextThatIsNotUtf8IsReplacedInAnswersAndEvents) {
  Application app(one_command([](core::Invocation& inv) -> core::CommandOutcome {
    // Each text breaks UTF-8 in its own way: an overlong form, a surrogate, a lead byte beyond the
    // valid range and a lone continuation byte.
    inv.app().emit("test://names", core::OJson::array({"a\xC0\xAF", "\xED\xA0\x80", "\xF5x", "\x80"}));
    return core::OJson("deep\xFF");
  }));
  Bridge bridge(app, random_token());
  std::mutex m;
  std::string stream;
  std::stop_source stop;
  std::thread reader([&] {
    (void)client().stream({.url = bridge.origin() + "/events?token=" + bridge.token(), .stop = stop.get_token()},
                          [&](std::string_view piece) {
                            std::lock_guard lock(m);
                            stream.append(piece);
                            return true;
                          });
  });
  // U+FFFD, the replacement character, as UTF-8. One stands for each bad byte, not for each bad
  // sequence: the two after the a give two, the surrogate's three give three.
  const std::string r = "\xEF\xBF\xBD";
  const std::string want = "data: {\"event\":\"test://names\",\"payload\":[\"a" + r + r + "\",\"" + r + r + r +
                           "\",\"" + r + "x\",\"" + r + "\"]}";
  // Every call emits the event again, so calling until the text shows up also covers events sent
  // before the reader was connected.
  bool seen = testing::wait_until([&] {
    EXPECT_EQ(post(bridge, R"({"cmd":"plugin:platform|cmd_get_platform_info"})").body, "{\"ok\":\"deep" + r + "\"}");
    std::lock_guard lock(m);
    return stream.find(want) != std::string::npos;
  });
  stop.request_stop();
  reader.join();
  EXPECT_TRUE(seen) << stream;
}

// One client opens the event stream and never reads, while 60 calls each emit a 1 MiB event. The
// calls must stay quick, and the bridge must drop that reader instead of storing some 60 MiB for
// it.
TEST(Bridge, ASlowEventReaderNeitherDelaysAnswersNorGrowsWithoutBound) {
  const std::string big(1 << 20, 'e');
  // The text is captured by reference and declared before the application, so it outlives the
  // handler.
  Application app(one_command([&big](core::Invocation& inv) -> core::CommandOutcome {
    inv.app().emit("test://big", core::OJson(big));
    return core::OJson("done");
  }));
  // Created before the bridge, so that it is already recording when the reader is dropped.
  testing::LogRecorder log(std::nullopt, testing::LogRecorder::Form::TargetAndMessage);
  Bridge bridge(app, random_token());
  // A reader that never takes what it is sent.
  int stuck = connect_to(bridge.port());
  std::string request = "GET /events?token=" + bridge.token() +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n\r\n";
  ::send(stuck, request.data(), request.size(), MSG_NOSIGNAL);
  // Gives the bridge time to take in the stream request. Events emitted before that would not
  // count against the stuck reader.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto slowest = std::chrono::steady_clock::duration::zero();
  for (int i = 0; i < 60; ++i) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(post(bridge, R"({"cmd":"plugin:platform|cmd_get_platform_info"})").body, R"({"ok":"done"})");
    // The slowest call is kept, not the average, which could hide a single long stall.
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
  }
  // Waiting for the stuck reader used to cost every answer seconds.
  EXPECT_LT(slowest, std::chrono::milliseconds(1900));
  auto lines = log.lines();
  // Only the end of each line is compared, so the log target in front of the message does not
  // matter.
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) {
    return l.ends_with("] An event stream reader fell too far behind and was dropped");
  }));
  ::close(stuck);
}

}  // namespace
}  // namespace tovel::shell
