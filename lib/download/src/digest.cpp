/*
 * Computes SHA digests through OpenSSL and compares them with an expected hex text. A checksum
 * that names an algorithm yields a hasher, which takes the bytes piece by piece and is closed once
 * to give lower-case hex. A checksum without an algorithm yields no hasher and matches whatever it
 * is compared with.
 */
#include "tovel/download/digest.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tovel::download {

namespace {

// Fetched once: an implicit fetch on every initialisation costs a lookup per file.
const EVP_MD* digest_for(Checksum::Algorithm algorithm) {
  // The first call fetches all three, whichever is asked for, and the language runs this
  // initialisation once even when threads race. They are kept until the process ends; a failed
  // fetch stays null.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  switch (algorithm) {
    case Checksum::Algorithm::Sha1: return sha1;
    case Checksum::Algorithm::Sha256: return sha256;
    case Checksum::Algorithm::Sha512: return sha512;
    case Checksum::Algorithm::None: break;
  }
  return nullptr;
}

}  // namespace

struct Hasher::Ctx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(Checksum::Algorithm algorithm) : ctx_(std::make_unique<Ctx>()) {
  const EVP_MD* md = digest_for(algorithm);
  // Algorithm None also ends here, because its digest is null; new_hasher filters it out first.
  if (!ctx_->ctx || !md || EVP_DigestInit_ex(ctx_->ctx, md, nullptr) != 1) {
    std::fputs("Internal error: the digest provider is unavailable\n", stderr);
    std::abort();
  }
}

// Defined here because destroying or moving the pointer needs the complete Ctx.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_->ctx, data, size); }

void Hasher::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

// Closes the context, so a hasher gives one digest and takes no more bytes afterwards.
std::string Hasher::finish_hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->ctx, md, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  // Two characters per byte: SHA-1's 20 bytes give 40, and the byte 0xAF becomes "af".
  std::string out(len * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    out[2 * i] = kHex[md[i] >> 4];
    out[2 * i + 1] = kHex[md[i] & 0xF];
  }
  return out;
}

std::optional<Hasher> new_hasher(const Checksum& checksum) {
  if (checksum.algorithm == Checksum::Algorithm::None) return std::nullopt;
  return Hasher(checksum.algorithm);
}

bool digest_matches(std::string_view actual_hex, const Checksum& expected) {
  if (expected.algorithm == Checksum::Algorithm::None) return true;
  if (actual_hex.size() != expected.hex.size()) return false;
  for (std::size_t i = 0; i < actual_hex.size(); ++i) {
    // The cast matters: tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(actual_hex[i])) !=
        std::tolower(static_cast<unsigned char>(expected.hex[i]))) {
      return false;
    }
  }
  return true;
}

bool digest_matches(std::optional<Hasher>& hasher, const Checksum& expected) {
  if (expected.algorithm == Checksum::Algorithm::None) return true;
  // A digest was demanded but nothing was hashed, which counts as a mismatch.
  if (!hasher) return false;
  return digest_matches(hasher->finish_hex(), expected);
}

}  // namespace tovel::download
