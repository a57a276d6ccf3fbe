#include "tovel/shell/bridge.hpp"

#include <httplib.h>
#include <openssl/rand.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "local_http.hpp"
#include "tovel/core/hex.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/json_members.hpp"
#include "tovel/core/log.hpp"

namespace tovel::shell {

namespace {

// A request body is a command and its arguments; anything near this size is not.
constexpr std::size_t kMaxBody = std::size_t{4} << 20;

// How far an event-stream reader may fall behind before it is dropped: the
// messages it has not taken yet, by count and by size.
constexpr std::size_t kMaxBacklog = 4096;
constexpr std::size_t kMaxBacklogBytes = std::size_t{32} << 20;

// One event-stream client: messages wait here until its connection writes them.
class StreamClient : public EventSink {
 public:
  void event(std::string_view name, const core::OJson& payload) override {
    core::OJson m = core::OJson::object();
    m["event"] = std::string(name);
    m["payload"] = payload;
    push(core::dump_lossy(m));
  }
  void push(std::string line) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (queue_.size() >= kMaxBacklog || bytes_ + line.size() > kMaxBacklogBytes) {
      log::warn("bridge", "An event stream reader fell too far behind and was dropped");
      close_locked();
      return;
    }
    bytes_ += line.size();
    queue_.push_back(std::move(line));
    ++queued_;
    cv_.notify_all();
  }
  // Waits for the next message; nothing after the time-out or once closed.
  std::optional<std::string> next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, wait, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty() || closed_) return std::nullopt;
    auto line = std::move(queue_.front());
    queue_.pop_front();
    bytes_ -= line.size();
    return line;
  }
  void delivered() {
    std::lock_guard lock(mutex_);
    ++written_;
    if (written_ >= queued_) lagging_ = false;
    cv_.notify_all();
  }
  // Waits until everything queued so far has been written to the connection,
  // at most until `deadline`. A reader that misses it is not waited for again
  // until it has caught up: a slow reader must not hold up every answer.
  void flush(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (lagging_) return;
    auto target = queued_;
    if (!cv_.wait_until(lock, deadline, [&] { return written_ >= target || closed_; })) lagging_ = true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    close_locked();
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  void close_locked() {
    closed_ = true;
    queue_.clear();
    bytes_ = 0;
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::size_t bytes_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  bool lagging_ = false;
  bool closed_ = false;
};

// A key given twice is refused here as in every object the launcher reads:
// two "cmd" keys could be read one way by a check and another by the call.
bool keys_once(std::string_view body) {
  core::JsonReader r(body);
  if (!r.begin_object()) return false;
  std::unordered_set<std::string> seen;
  while (true) {
    auto key = r.next_key();
    if (!key) return false;
    if (!*key) break;
    if (!seen.insert(std::move(**key)).second || !r.skip_value()) return false;
  }
  return r.finish().has_value();
}

}  // namespace

struct Bridge::Impl {
  Application& app;
  std::string token;
  AssetSource assets;
  std::shared_ptr<const LocalScope> files;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex clients_mutex;
  std::vector<std::shared_ptr<StreamClient>> clients;
  // An audio element cannot send the token in a header: a ticket, asked for with the token, admits one file.
  FileTickets tickets;

  Impl(Application& a, std::string t, AssetSource s, std::shared_ptr<const LocalScope> f)
      : app(a), token(std::move(t)), assets(std::move(s)), files(std::move(f)) {}

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }

  // A page of another site reaches 127.0.0.1 through a name of its own that
  // resolves there (DNS rebinding): its requests carry that name as Host.
  bool host_ok(const httplib::Request& req) const {
    auto host = req.get_header_value("Host");
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
  }

  bool origin_ok(const httplib::Request& req) const {
    // Browsers send Origin on cross-site requests; a page of any other origin is refused.
    if (!req.has_header("Origin")) return true;
    auto o = req.get_header_value("Origin");
    return o == origin() || o == fmt::format("http://localhost:{}", port);
  }

  std::vector<std::shared_ptr<StreamClient>> live_clients() {
    std::lock_guard lock(clients_mutex);
    return clients;
  }

  void send_channel(std::uint32_t id, const core::OJson& message) {
    core::OJson m = core::OJson::object();
    m["channel"] = id;
    m["message"] = message;
    auto line = core::dump_lossy(m);
    for (auto& c : live_clients()) c->push(line);
  }

  // The token first (401), then the origin (403); a refused request runs nothing.
  bool admitted(const httplib::Request& req, httplib::Response& res, const std::string& presented,
                const std::string& expected) const {
    return admitted(req, res, same_secret(presented, expected));
  }
  bool admitted(const httplib::Request& req, httplib::Response& res, bool authorized) const {
    if (!authorized) {
      res.status = 401;
      res.set_content("unauthorized", "text/plain");
      return false;
    }
    if (!origin_ok(req)) {
      res.status = 403;
      res.set_content("forbidden origin", "text/plain");
      return false;
    }
    return true;
  }

  // The token is checked before the body is read, and the body is read only up to its cap.
  void handle_ipc(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    if (!admitted(req, res, req.get_header_value("Authorization"), "Bearer " + token)) return;
    auto too_large_answer = [&res] {
      res.status = 413;
      res.set_header("Connection", "close");
      res.set_content("request body too large", "text/plain");
    };
    if (req.has_header("Content-Length")) {
      auto text = req.get_header_value("Content-Length");
      std::size_t length = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
      if (ec == std::errc::result_out_of_range || (ec == std::errc{} && length > kMaxBody)) return too_large_answer();
    }
    std::string body;
    bool too_large = false;
    bool complete = read([&](const char* data, std::size_t size) {
      if (body.size() + size > kMaxBody) {
        too_large = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (too_large) return too_large_answer();
    core::JsonResult<core::JsonMembers> members = std::unexpected(core::JsonError{});
    if (complete && keys_once(body)) members = core::JsonMembers::parse(std::move(body));
    auto cmd = members ? members->get<std::string>("cmd") : std::nullopt;
    if (!cmd || !*cmd) {
      res.status = 400;
      res.set_content("expected {\"cmd\": ..., \"args\": {...}}", "text/plain");
      return;
    }
    IpcRequest ipc;
    ipc.cmd = std::move(**cmd);
    ipc.args_json = members->raw("args").value_or("{}");
    ipc.channels = [this](std::uint32_t id) -> core::ChannelPtr {
      struct BridgeChannel : core::Channel {
        Impl* impl;
        BridgeChannel(std::uint32_t id, Impl* i) : core::Channel(id), impl(i) {}
        void send(const core::OJson& message) override { impl->send_channel(id(), message); }
      };
      return std::make_shared<BridgeChannel>(id, this);
    };
    auto outcome = app.invoke_sync(std::move(ipc));
    // Channel messages and events sent before the answer reach the stream first.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (auto& c : live_clients()) c->flush(deadline);
    core::OJson answer = core::OJson::object();
    if (outcome) {
      answer["ok"] = std::move(*outcome);
    } else {
      answer["err"] = std::move(outcome.error());
    }
    // With the charset named, the HTTP library leaves the answer as it is: a page that accepts brotli had every
    // answer compressed at the encoder's slowest setting, some milliseconds of the launcher's time per answer (a
    // world map's tiles, asked for by the dozen, lost frames to it on two cores) to save nothing over loopback.
    res.set_content(core::dump_lossy(answer), "application/json; charset=utf-8");
  }

  void handle_events(const httplib::Request& req, httplib::Response& res) {
    if (!admitted(req, res, req.get_param_value("token"), token)) return;
    auto client = std::make_shared<StreamClient>();
    {
      std::lock_guard lock(clients_mutex);
      clients.push_back(client);
    }
    app.add_sink(client);
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client, first = true](std::size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            std::string hello = ": connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          if (client->closed()) return false;
          auto line = client->next(std::chrono::milliseconds(500));
          if (!line) {
            // A comment keeps the connection alive and finds out whether the reader is gone.
            std::string ping = ": ping\n\n";
            return sink.write(ping.data(), ping.size());
          }
          std::string frame = "data: " + *line + "\n\n";
          bool ok = sink.write(frame.data(), frame.size());
          client->delivered();
          return ok;
        },
        [this, client](bool) {
          client->close();
          app.remove_sink(client);
          std::lock_guard lock(clients_mutex);
          std::erase(clients, client);
        });
  }

  void handle_ticket(const httplib::Request& req, httplib::Response& res) {
    if (!admitted(req, res, req.get_header_value("Authorization"), "Bearer " + token)) return;
    auto members = keys_once(req.body) ? core::JsonMembers::parse(req.body)
                                       : core::JsonResult<core::JsonMembers>(std::unexpected(core::JsonError{}));
    auto path = members ? members->get<std::string>("path") : std::nullopt;
    if (!path || !*path || !std::filesystem::path(**path).is_absolute()) {
      res.status = 400;
      res.set_content("expected {\"path\": <absolute path>}", "text/plain");
      return;
    }
    auto ticket = files ? tickets.issue(*files, **path) : std::unexpected(ScopeMiss::Outside);
    if (!ticket) {
      auto [status, body] = asset_refusal(ticket.error());
      res.status = status;
      res.set_content(std::string(body), "text/plain");
      return;
    }
    core::OJson answer = core::OJson::object();
    answer["ticket"] = std::move(*ticket);
    res.set_content(core::dump_lossy(answer), "application/json");
  }

  // A local file of the scope, as the window's asset scheme serves it (a track the music player streams, with
  // ranges), read from the file as the connection takes it. The token travels in the header; the audio
  // element, which sends none, presents a ticket for the one file instead.
  void handle_local(const httplib::Request& req, httplib::Response& res) {
    std::optional<std::filesystem::path> admits;
    if (req.has_header("Authorization") || !req.has_param("ticket")) {
      if (!admitted(req, res, req.get_header_value("Authorization"), "Bearer " + token)) return;
    } else {
      admits = tickets.admits(req.get_param_value("ticket"));
      if (!admitted(req, res, admits.has_value())) return;
    }
    if (!files) {
      res.status = 404;
      res.set_content("asset not found", "text/plain");
      return;
    }
    detail::answer_local_file(req, res, *files, admits);
  }

  void handle_asset(const httplib::Request& req, httplib::Response& res) {
    std::optional<Asset> asset;
    if (assets) asset = assets(req.path == "/" ? "/index.html" : req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("asset not found", "text/plain");
      return;
    }
    if (!asset->content_security_policy.empty()) {
      res.set_header("Content-Security-Policy", asset->content_security_policy);
    }
    res.set_content(asset->body, asset->content_type.c_str());
  }
};

Bridge::Bridge(Application& app, std::string token, std::uint16_t port, AssetSource assets,
               std::shared_ptr<const LocalScope> files)
    : impl_(std::make_unique<Impl>(app, std::move(token), std::move(assets), std::move(files))) {
  auto& s = impl_->server;
  s.set_tcp_nodelay(true);
  // Short, so that stopping does not wait long for idle browser connections.
  s.set_keep_alive_timeout(1);
  // Long tasks hold their request open until they end; event streams hold one each.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // A longer body is refused from its length, before it is read.
  s.set_payload_max_length(kMaxBody);
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (impl_->host_ok(req)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden host", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  s.Post("/ipc", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    impl_->handle_ipc(req, res, read);
  });
  s.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle_events(req, res); });
  s.Post("/asset-ticket",
         [this](const httplib::Request& req, httplib::Response& res) { impl_->handle_ticket(req, res); });
  s.Get("/asset/.*", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle_local(req, res); });
  s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle_asset(req, res); });
  if (port == 0) {
    impl_->port = s.bind_to_any_port("127.0.0.1");
  } else {
    impl_->port = s.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (impl_->port <= 0) throw std::runtime_error("the bridge cannot listen on 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Bridge::~Bridge() { stop(); }

void Bridge::stop() {
  for (auto& c : impl_->live_clients()) c->close();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t Bridge::port() const { return static_cast<std::uint16_t>(impl_->port); }
const std::string& Bridge::token() const { return impl_->token; }
std::string Bridge::origin() const { return impl_->origin(); }

std::string random_token() {
  unsigned char bytes[32];
  // A token that is not random guards nothing: without a random source the bridge does not start.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::fputs("no random source for the bridge token\n", stderr);
    std::abort();
  }
  return core::hex_encode(bytes, sizeof bytes);
}

}  // namespace tovel::shell
