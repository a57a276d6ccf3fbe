#pragma once
// Shared pieces of the self-update tests: release keys and signatures made
// with the minisign tool at test time, an HTTPS client that trusts the test's
// throw-away authority, and the log lines of the target `update`.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/http/client.hpp"
#include "tovel/testing/desktop_session.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/throwaway_ca.hpp"

namespace tovel::update::test {

inline std::string read(const std::filesystem::path& file) {
  auto bytes = core::read_file(file);
  return bytes ? *bytes : "<missing>";
}

inline void write(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// A key pair of minisign's own making, and signatures of any bytes with it.
class ReleaseKey {
 public:
  ReleaseKey() {
    auto r = testing::run({"minisign", "-G", "-W", "-f", "-p", pub().string(), "-s", sec().string()});
    if (r.exit_code != 0) throw std::runtime_error("minisign -G failed: " + r.output);
  }

  // The public-key file's text, and its Base64 form as a build carries it.
  std::string public_file() const { return read(pub()); }
  std::string pubkey_config() const { return core::base64_encode(public_file()); }

  // The text of the .minisig file for `bytes`.
  std::string sign(std::string_view bytes, const std::string& trusted_comment = "timestamp:1700000000\tfile:tovel",
                   bool legacy = false) const {
    auto file = dir_.path() / "package";
    write(file, bytes);
    std::vector<std::string> argv{"minisign", "-S", "-s", sec().string(), "-m", file.string(),
                                  "-x", (dir_.path() / "package.minisig").string(), "-t", trusted_comment};
    if (legacy) argv.push_back("-l");
    auto r = testing::run(argv);
    if (r.exit_code != 0) throw std::runtime_error("minisign -S failed: " + r.output);
    return read(dir_.path() / "package.minisig");
  }

 private:
  std::filesystem::path pub() const { return dir_.path() / "key.pub"; }
  std::filesystem::path sec() const { return dir_.path() / "key.sec"; }
  testing::TempDir dir_;
};

// A client of the process's kind that trusts only the throw-away authority.
inline const http::Client& tls_client() {
  static const http::Client client([] {
    http::ClientOptions o;
    o.use_system_proxy = false;
    o.ca_file = testing::throwaway_ca().ca_file();
    return o;
  }());
  return client;
}

}  // namespace tovel::update::test
