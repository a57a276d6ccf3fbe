/*
 * Drives the HTTP client over real loopback sockets and checks what a caller gets back: a
 * response, or an error whose kind tells one failure from another. Most tests script a fake
 * service with replies, send requests through a client that ignores the system proxy, and then
 * read the service's record of requests and connections to confirm what crossed the wire. One test
 * uses a raw socket instead, because it needs a peer that does not speak HTTP. The proxy test
 * changes environment variables of the whole process, so it must not run beside other requests in
 * the same process.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tovel/core/log.hpp"
#include "tovel/core/url.hpp"
#include "tovel/http/client.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/log_recorder.hpp"

namespace tovel::http {
namespace {

using testing::FakeService;
using testing::Reply;

// Keeps a proxy configured on the machine from taking the loopback requests, which would upset the
// replies and connection counts expected below.
ClientOptions direct() {
  ClientOptions o;
  o.use_system_proxy = false;
  return o;
}

TEST(HttpClient, SendsUserAgentAndReusesOneConnection) {
  FakeService fake;
  fake.on("GET", "/a", Reply{200, "hello"});
  fake.on("POST", "/b", [](const testing::RecordedRequest& r) { return Reply{201, r.body}; });
  Client c(direct());
  auto a = c.send({.url = fake.base_url() + "/a"});
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, "hello");
  EXPECT_EQ(a->header("content-type"), "application/json");
  auto b = c.send({.method = "POST", .url = fake.base_url() + "/b", .body = std::string("x=1")});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->status, 201);
  EXPECT_EQ(b->body, "x=1");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].headers.find("user-agent")->second, "TovelApps/0.0.0");
  // Two requests over one connection: the POST went out on the one the GET had left open. A client
  // that reconnected would show 2.
  EXPECT_EQ(fake.connection_count(), 1u);
}

TEST(HttpClient, KeepsManyIdleConnectionsToOneHost) {
  FakeService fake;
  // The service keeps them too while a busy machine finishes the first round's last requests.
  fake.keep_idle_connections_for(std::chrono::seconds(30));
  // Long enough that every request of a round is in flight at once, even on a busy machine.
  fake.on("GET", "/slow", Reply{.body = "x", .stall = std::chrono::milliseconds(1000)});
  Client c(direct());
  constexpr int kAtOnce = 8;
  auto round = [&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kAtOnce; ++i) {
      // All threads share one client, and requests in flight together cannot share a connection
      // here, so eight of them need eight.
      threads.emplace_back([&] { EXPECT_TRUE(c.send({.url = fake.base_url() + "/slow"})); });
    }
    for (auto& t : threads) t.join();
  };
  round();
  EXPECT_EQ(fake.connection_count(), std::size_t{kAtOnce});
  // All of them were kept: the second round opens none.
  round();
  // Had the client kept only five idle connections, this round would open three more and the count
  // would be 11.
  EXPECT_EQ(fake.connection_count(), std::size_t{kAtOnce});
}

TEST(HttpClient, SpeaksOnlyHttpAndHttps) {
  FakeService fake;
  // A redirect is a second way to reach a foreign scheme, so the rule has to hold for the Location
  // target as well as for the caller's URL.
  fake.on("GET", "/redirect", Reply{302, "", {{"Location", "file:///etc/hostname"}}});
  fake.on("GET", "/hop", Reply{301, "", {{"Location", "/end"}}});
  fake.on("GET", "/end", Reply{200, "end"});
  Client c(direct());
  auto r = c.send({.url = fake.base_url() + "/redirect"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Scheme);
  for (const char* bad : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://x/"}) {
    auto e = c.send({.url = bad});
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().kind, ErrorKind::Scheme) << bad;
  }
  EXPECT_EQ(c.send({.url = "not a url"}).error().kind, ErrorKind::InvalidUrl);
  auto hop = c.send({.url = fake.base_url() + "/hop"});
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->body, "end");
  // The response reports the address that finally answered, with the relative "/end" resolved
  // against the first URL.
  EXPECT_EQ(hop->url, fake.base_url() + "/end");
}

// The address a request goes to is the one the URL helper reads: a check made on it holds for the transfer.
TEST(HttpClient, GoesWhereTheUrlHelperSays) {
  FakeService fake;
  fake.on("GET", "/x", Reply{200, "here"});
  Client c(direct());
  std::string port = std::to_string(fake.port());
  for (const std::string& address :
       {"http://0x7f.1:" + port + "/x", "http:/127.0.0.1:" + port + "/x",
        "http://user@evil.example@127.0.0.1:" + port + "/x", "http://127.0.0.1:" + port + ":" + port + "/x"}) {
    auto url = core::Url::parse(address);
    auto r = c.send({.url = address});
    // The helper's verdict picks the expectation, so the test fails whenever client and helper
    // disagree, in either direction.
    if (url) {
      EXPECT_EQ(url->host(), "127.0.0.1") << address;
      ASSERT_TRUE(r) << address << ": " << r.error().message;
      EXPECT_EQ(r->body, "here");
    } else {
      ASSERT_FALSE(r) << address;
      EXPECT_EQ(r.error().kind, ErrorKind::InvalidUrl) << address;
      EXPECT_EQ(r.error().message, "invalid URL: " + url.error().message) << address;
    }
  }
  // Two of the four spellings reach the service; the refused ones fail before any request is sent.
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST(HttpClient, BrokenTransfersFailWithTheirKind) {
  FakeService fake;
  Reply cut{200, std::string(100000, 'a')};
  cut.cut_after = 1000;
  fake.on("GET", "/cut", cut);
  Reply slow{200, "late"};
  slow.stall = std::chrono::milliseconds(3000);
  fake.on("GET", "/stall", slow);
  ClientOptions o = direct();
  // Shorter than the 3 second stall of the reply, so the timeout fires first.
  o.stall_timeout = std::chrono::seconds(1);
  Client c(o);
  EXPECT_EQ(c.send({.url = fake.base_url() + "/cut"}).error().kind, ErrorKind::Transfer);
  EXPECT_EQ(c.send({.url = fake.base_url() + "/stall"}).error().kind, ErrorKind::Timeout);
  EXPECT_EQ(c.send({.url = "http://127.0.0.1:1/"}).error().kind, ErrorKind::Connect);

  std::stop_source stop;
  std::thread canceller([&] {
    // 200 ms lands after the request has normally started and well before the 1 second stall
    // timeout, so the result is Aborted and not Timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto aborted = c.send({.url = fake.base_url() + "/stall", .stop = stop.get_token()});
  canceller.join();
  EXPECT_EQ(aborted.error().kind, ErrorKind::Aborted);

  std::size_t seen = 0;
  auto partial = c.stream({.url = fake.base_url() + "/cut"}, [&](std::string_view piece) {
    seen += piece.size();
    // Returning false ends the transfer from the receiver's side. It is reported as Aborted
    // although the same reply, read to its end, gives Transfer.
    return false;
  });
  EXPECT_EQ(partial.error().kind, ErrorKind::Aborted);
  EXPECT_GT(seen, 0u);
}

// A server that answers with something other than HTTP (here the greeting of
// another protocol) fails the transfer with that reason; the URL's scheme was fine.
TEST(HttpClient, AServerSpeakingAnotherProtocolIsATransferError) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening before the client starts lets its connection wait in the queue even if the server
  // thread has not reached accept yet.
  ASSERT_EQ(::listen(listener, 1), 0);
  // The port was left at zero, so the kernel chose a free one; this reads it back for the URL.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  std::thread server([listener] {
    int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    // The request is read before answering, since closing a socket with unread input can reset the
    // connection and lose the greeting.
    char request[4096];
    (void)::recv(peer, request, sizeof request, 0);
    const std::string greeting = "SSH-2.0-OpenSSH_9.2\r\n";
    (void)::send(peer, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    ::close(peer);
  });
  Client c(direct());
  auto r = c.send({.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"});
  // Joined before the fatal assertion below: returning with a joinable thread would terminate the
  // process.
  server.join();
  ::close(listener);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Transfer) << r.error().message;
  EXPECT_EQ(r.error().message.find("unsupported URL scheme"), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("HTTP/0.9"), std::string::npos) << r.error().message;
}

TEST(HttpClient, ProxyChoiceIsFixedOnceAndHonoured) {
  // Held in an optional so that recording can end partway through the test, before the fake
  // services start.
  std::optional<testing::LogRecorder> log;
  log.emplace();

  ProxyChoice unset;
  build_http_client(unset);
  EXPECT_EQ(log->lines(), (std::vector<std::string>{
                              "WARN Unable to determine whether to use the system proxy; using the default settings.",
                              "INFO Using system proxy"}));
  log->clear();

  ProxyChoice choice;
  choice.offer(false);
  choice.offer(true);  // a later load changes nothing
  EXPECT_EQ(choice.get(), false);
  auto no_proxy = build_http_client(choice);
  EXPECT_EQ(log->lines(), std::vector<std::string>{"INFO Shouldn't use system proxy"});
  log.reset();

  // A proxy named by the environment is used only when the system proxy is chosen.
  FakeService proxy, target;
  // The two servers answer with different bodies, so the body alone shows which route a request
  // took.
  proxy.fallback([](const testing::RecordedRequest&) { return Reply{200, "via proxy"}; });
  target.on("GET", "/x", Reply{200, "direct"});
  ::setenv("http_proxy", proxy.base_url().c_str(), 1);
  ::setenv("NO_PROXY", "", 1);
  // Both results are collected first and asserted only after the variables are unset, so a failed
  // assertion cannot leave them behind for later tests.
  auto r = no_proxy->send({.url = target.base_url() + "/x"});
  ProxyChoice system;
  system.offer(true);
  auto via = build_http_client(system)->send({.url = target.base_url() + "/x"});
  ::unsetenv("http_proxy");
  ::unsetenv("NO_PROXY");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "direct");
  ASSERT_TRUE(via);
  EXPECT_EQ(via->body, "via proxy");
}

}  // namespace
}  // namespace tovel::http
