#pragma once
// Streaming SHA-1/256/512 for checking downloads against their expected digests.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/download/task.hpp"

namespace tovel::download {

class Hasher {
 public:
  explicit Hasher(Checksum::Algorithm algorithm);  // not None
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;

  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  // Lower-case hexadecimal digest; the hasher cannot be fed afterwards.
  std::string finish_hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// The hash state for a checksum's algorithm; none for Checksum::None.
std::optional<Hasher> new_hasher(const Checksum& checksum);

// Whether a finished digest satisfies the expected one. Hexadecimal digits
// compare without regard to case; a None checksum accepts anything.
bool digest_matches(std::string_view actual_hex, const Checksum& expected);

// Finishes `hasher` (when there is one) and compares.
bool digest_matches(std::optional<Hasher>& hasher, const Checksum& expected);

}  // namespace tovel::download
