#pragma once
// Detached minisign signatures, checked with libsodium: Ed25519 over the
// BLAKE2b-512 digest of the file, and a second Ed25519 signature over that
// signature and the trusted comment, so the comment cannot be altered either.
// Only prehashed signatures ("ED") are taken.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <sodium.h>

namespace tovel::update {

class MinisignKey {
 public:
  // The text of a public-key file: an untrusted comment line, then the key.
  static std::expected<MinisignKey, std::string> parse(std::string_view file_text);
  // The Base64 form of that whole file, as builds carry it.
  static std::expected<MinisignKey, std::string> parse_base64(std::string_view base64_file);

  const std::array<unsigned char, 8>& key_id() const { return key_id_; }
  const std::array<unsigned char, 32>& public_key() const { return public_key_; }

 private:
  std::array<unsigned char, 8> key_id_{};
  std::array<unsigned char, 32> public_key_{};
};

using Blake2bDigest = std::array<unsigned char, 64>;

// The digest a prehashed signature covers, fed piece by piece as a file arrives.
class Blake2b512 {
 public:
  Blake2b512();
  void update(std::string_view bytes);
  Blake2bDigest finish();

 private:
  crypto_generichash_state state_;
};

// Checks a signature file's text against the digest of the signed bytes.
std::expected<void, std::string> verify_prehashed(const MinisignKey& key, std::string_view signature_text,
                                                  const Blake2bDigest& digest);

}  // namespace tovel::update
