#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "test_plugins.hpp"
#include "tovel/http/client.hpp"
#include "tovel/shell/bridge.hpp"

namespace tovel::shell {
namespace {

http::Client& client() {
  static http::Client c(http::ClientOptions{.use_system_proxy = false});
  return c;
}

http::Response post(const Bridge& b, const std::string& body, std::string auth = "",
                    std::optional<std::string> origin = std::nullopt) {
  http::Request r{.method = "POST", .url = b.origin() + "/ipc", .body = body};
  r.headers.emplace_back("Authorization", auth.empty() ? "Bearer " + b.token() : auth);
  r.headers.emplace_back("Content-Type", "application/json");
  if (origin) r.headers.emplace_back("Origin", *origin);
  auto res = client().send(r);
  EXPECT_TRUE(res) << res.error().message;
  return res ? *res : http::Response{};
}

TEST(Bridge, AnswersOkOrErrBehindItsToken) {
  Application app(test::plugins());
  Bridge bridge(app, "secret-token");
  auto ok = post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ok":"/root/instances/x"})");
  auto acl = post(bridge, R"({"cmd":"plugin:clipboard-manager|read_text","args":{}})");
  EXPECT_EQ(acl.body, R"({"err":"Command plugin:clipboard-manager|read_text not allowed by ACL"})");

  EXPECT_EQ(post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})",
                 "Bearer wrong").status,
            401);
  EXPECT_EQ(post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root"})", "Bearer secret-toke").status, 401);
  EXPECT_EQ(post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})", "",
                 "http://evil.example").status,
            403);
  EXPECT_EQ(post(bridge, R"({"cmd":"plugin:folder|cmd_get_instance_root","args":{"instanceId":"x"}})", "",
                 bridge.origin()).status,
            200);
  auto events = client().send({.url = bridge.origin() + "/events?token=nope"});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 401);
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
  std::thread reader([&] {
    std::string buffer;
    client().stream({.url = bridge.origin() + "/events?token=" + bridge.token(), .stop = stop.get_token()},
                    [&](std::string_view piece) {
                      buffer.append(piece);
                      std::size_t end;
                      while ((end = buffer.find("\n\n")) != std::string::npos) {
                        std::string frame = buffer.substr(0, end);
                        buffer.erase(0, end + 2);
                        if (frame.starts_with("data: ")) {
                          std::lock_guard lock(m);
                          frames.push_back(frame.substr(6));
                        }
                      }
                      return true;
                    });
  });
  // Wait until the stream is registered.
  for (int i = 0; i < 200; ++i) {
    auto r = post(bridge, R"({"cmd":"plugin:folder|cmd_get_data_location","args":{"channel":{"__channel__":7}}})");
    if (r.body == R"({"ok":"done"})") {
      std::lock_guard lock(m);
      if (!frames.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto r = post(bridge, R"({"cmd":"plugin:folder|cmd_get_data_location","args":{"channel":{"__channel__":9}}})");
  EXPECT_EQ(r.body, R"({"ok":"done"})");
  // The frames were written before the answer; this reader sees them on its own connection, so it may
  // still be catching up. Earlier warm-up calls' frames come before them.
  const std::string first = R"({"channel":9,"message":{"step":0}})";
  std::vector<std::string> got;
  for (int i = 0; i < 500 && got.size() < 4; ++i) {
    {
      std::lock_guard lock(m);
      auto at = std::find(frames.begin(), frames.end(), first);
      got.assign(at, frames.end());
    }
    if (got.size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.request_stop();
  reader.join();
  EXPECT_EQ(got, (std::vector<std::string>{R"({"channel":9,"message":{"step":0}})",
                                           R"({"channel":9,"message":{"step":1}})",
                                           R"({"channel":9,"message":{"step":2}})",
                                           R"({"event":"test://done","payload":"payload"})"}));
}

}  // namespace
}  // namespace tovel::shell
