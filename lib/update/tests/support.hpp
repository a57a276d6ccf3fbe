#pragma once
// Shared pieces of the self-update tests: the run's release key, an HTTPS
// client that trusts the test's throw-away authority, and the log lines of the
// target `update`.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/http/client.hpp"
#include "tovel/testing/release_key.hpp"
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

using ReleaseKey = testing::ReleaseKey;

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
