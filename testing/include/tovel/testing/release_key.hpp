#pragma once
// A minisign key pair made for one test run with the minisign tool, and
// signatures of any bytes with it: the self-update's tests and the loopback
// update service sign their packages with it.

#include <filesystem>
#include <string>
#include <string_view>

#include "tovel/testing/temp_root.hpp"

namespace tovel::testing {

class ReleaseKey {
 public:
  ReleaseKey();  // throws when the minisign tool fails

  // The public-key file's text, and its Base64 form as a build carries it.
  std::string public_file() const;
  std::string pubkey_config() const;

  // The text of the .minisig file for `bytes`.
  std::string sign(std::string_view bytes, const std::string& trusted_comment = "timestamp:1700000000\tfile:tovel",
                   bool legacy = false) const;

 private:
  std::filesystem::path pub() const { return dir_.path() / "key.pub"; }
  std::filesystem::path sec() const { return dir_.path() / "key.sec"; }
  TempDir dir_;
};

}  // namespace tovel::testing
