#pragma once
// A certificate authority made for one test run, and a server certificate it
// signed for 127.0.0.1 and localhost. Tests give a client the authority's file
// as its trust store and a loopback service the server's pair, so HTTPS is
// spoken for real without trusting anything beyond the test.

#include <filesystem>

#include "tovel/testing/temp_root.hpp"

namespace tovel::testing {

class ThrowawayCa {
 public:
  ThrowawayCa();  // throws when OpenSSL cannot make the keys or certificates
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& cert_file() const { return cert_file_; }
  const std::filesystem::path& key_file() const { return key_file_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_file_;
  std::filesystem::path cert_file_;
  std::filesystem::path key_file_;
};

// The one authority of a test program, made on first use.
const ThrowawayCa& throwaway_ca();

}  // namespace tovel::testing
