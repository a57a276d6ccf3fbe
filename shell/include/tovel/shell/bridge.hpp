#pragma once
// The browser bridge: the same back end served over HTTP on 127.0.0.1 only,
// for end-to-end tests and development in a browser.
//
//   POST /ipc            Authorization: Bearer <token>
//                        {"cmd": "plugin:<plugin>|<command>", "args": {...}}
//                        -> 200 {"ok": <result>} or {"err": <error>}
//   GET  /events?token=  Server-Sent Events: {"channel": id, "message": ...}
//                        and {"event": name, "payload": ...}, in sending order
//   POST /asset-ticket   Authorization: Bearer <token>; {"path": "<absolute path>"}
//                        -> 200 {"ticket": "<hex>"}: admits that one file of
//                        the scope for 15 minutes after its last use
//   GET  /asset/<path>   Authorization: Bearer <token>, or ?ticket=<ticket>
//                        (an audio element sends no header); a local file of
//                        the scope, when one is given, as the window's asset
//                        scheme serves it (percent-encoded absolute path),
//                        with "Range: bytes=..." answered by 206 or 416
//   GET  /...            the embedded interface, when one is given, with its
//                        content-security policy; the page takes the token
//                        from the address it is opened with, /#token=<token>
//
// Without the right token a request gets 401 and runs nothing; a request
// whose Origin is not the bridge's own is refused with 403, and so is any
// request whose Host is not 127.0.0.1:<port> or localhost:<port>. A body over
// 4 MiB gets 413 without being read. An event-stream reader that falls far
// behind is dropped; one that is slow is not waited for before an answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tovel/shell/application.hpp"
#include "tovel/shell/local_files.hpp"

namespace tovel::shell {

// Serves a path of the embedded interface: content type and body, or nothing.
struct Asset {
  std::string content_type;
  std::string body;
  std::string content_security_policy;  // sent when not empty
};
using AssetSource = std::function<std::optional<Asset>(const std::string& path)>;

class Bridge {
 public:
  // Port 0 picks a free one.
  Bridge(Application& app, std::string token, std::uint16_t port = 0, AssetSource assets = nullptr,
         std::shared_ptr<const LocalScope> files = nullptr);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A random token of 64 hexadecimal digits.
std::string random_token();

}  // namespace tovel::shell
