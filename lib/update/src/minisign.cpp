/*
 * Reads minisign public keys and checks detached signatures against them. A key is decoded into an
 * identifier and 32 key bytes. The signed file is never needed whole: Blake2b512 takes it piece by
 * piece, and verify_prehashed works on the finished 64-byte digest. Hashing and verifying both
 * make sure first that libsodium is initialised.
 */
#include "tovel/update/minisign.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tovel/core/base64.hpp"

namespace tovel::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The static's initialiser runs once even when threads arrive together. sodium_init answers 1 when
// the library was already set up, so only a negative result is a failure.
void ensure_sodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("libsodium could not be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

// Lines without their ends; a final line end is optional, a "\r" before it is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\nb\n" gives two lines, but "a\n\n"
  // gives "a" and an empty one, so an extra blank line breaks the exact counts the callers demand.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::expected<MinisignKey, std::string> MinisignKey::parse(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected("malformed public key: expected a comment line and a key line");
  }
  auto raw = core::base64_decode(lines[1], core::Base64Padding::Padded);
  // The 42 bytes are a 2-byte tag, an 8-byte key identifier and the 32-byte key, which fixes the
  // offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
    return std::unexpected("malformed public key: not an Ed25519 minisign key");
  }
  MinisignKey key;
  std::memcpy(key.key_id_.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key_.data(), raw->data() + 10, 32);
  return key;
}

std::expected<MinisignKey, std::string> MinisignKey::parse_base64(std::string_view base64_file) {
  auto text = core::base64_decode(base64_file, core::Base64Padding::Padded);
  if (!text) return std::unexpected("malformed public key: not Base64");
  return parse(*text);
}

Blake2b512::Blake2b512() {
  ensure_sodium();
  // Unkeyed, with a 64-byte result; finish must ask for the same length.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Blake2b512::update(std::string_view bytes) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Ends the hash, so the object takes no more bytes afterwards.
Blake2bDigest Blake2b512::finish() {
  Blake2bDigest digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

std::expected<void, std::string> verify_prehashed(const MinisignKey& key, std::string_view signature_text,
                                                  const Blake2bDigest& digest) {
  ensure_sodium();
  auto lines = lines_of(signature_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("malformed signature: expected four lines with their comments");
  }
  auto sig = core::base64_decode(lines[1], core::Base64Padding::Padded);
  auto global = core::base64_decode(lines[3], core::Base64Padding::Padded);
  // 74 bytes are the 2-byte tag, the 8-byte key identifier and the 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected("malformed signature: bad signature lines");
  }
  if (sig->substr(0, 2) != "ED") {
    return std::unexpected("unsupported signature: only prehashed minisign signatures are accepted");
  }
  // The identifier only selects the clearer message for a wrong key; the proof is the signature
  // check that follows.
  if (std::memcmp(sig->data() + 2, key.key_id().data(), 8) != 0) {
    return std::unexpected("the signature was made with another key than the trusted one");
  }
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  if (crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.public_key().data()) != 0) {
    return std::unexpected("the package does not match its signature");
  }
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix; the tag and key identifier are left out.
  std::string_view comment = lines[2].substr(kTrusted.size());
  std::string covered(sig->data() + 10, crypto_sign_BYTES);
  covered.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                  key.public_key().data()) != 0) {
    return std::unexpected("the signature's trusted comment has been altered");
  }
  return {};
}

}  // namespace tovel::update
