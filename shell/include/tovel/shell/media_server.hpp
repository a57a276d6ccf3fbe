#pragma once
// The window's media server: local files of one folder over HTTP on 127.0.0.1, for the web view's media player,
// which reads only http, https and blob addresses (never the window's own asset scheme) and so could otherwise
// play a track only after fetching it whole into memory. It serves the browser bridge's /asset/ answers (ranges
// answered by 206 or 416) with the bridge's tickets and nothing else:
//
//   GET /asset/<percent-encoded absolute path>?ticket=<ticket>
//
// A ticket admits one file of the folder, for 15 minutes after its last use; without one, or for another file,
// a request gets 401. A request whose Host is not 127.0.0.1:<port> or whose Origin is neither absent nor the
// page's own is refused with 403; only the page's origin is allowed to read the answers (CORS), which lets the
// page's audio graph analyse what plays. Nothing lists a folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "tovel/shell/local_files.hpp"

namespace tovel::shell {

class MediaServer {
 public:
  // Listens on a free port of 127.0.0.1; throws when it cannot.
  MediaServer(std::shared_ptr<const LocalScope> scope, std::string page_origin);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The address the page plays `file` from, with a fresh ticket for it; the scope's miss otherwise.
  std::expected<std::string, ScopeMiss> address(const std::filesystem::path& file);
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovel::shell
