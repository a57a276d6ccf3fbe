#pragma once
// The digest a file must have, as hexadecimal text, or no check at all.

#include <string>
#include <string_view>

#include "tovel/core/json_fwd.hpp"

namespace tovel::hash {

// The expected digest as hexadecimal text, or no check at all.
struct Checksum {
  enum class Algorithm { Sha1, Sha256, Sha512, None };

  Algorithm algorithm = Algorithm::None;
  std::string hex;  // empty for None

  static Checksum none() { return {}; }
  static Checksum sha1(std::string hex) { return {Algorithm::Sha1, std::move(hex)}; }
  static Checksum sha256(std::string hex) { return {Algorithm::Sha256, std::move(hex)}; }
  static Checksum sha512(std::string hex) { return {Algorithm::Sha512, std::move(hex)}; }

  bool operator==(const Checksum&) const = default;
};

std::string_view algorithm_name(Checksum::Algorithm algorithm);

// The string "None", or an object {"Sha1": "<hex>"} (likewise Sha256, Sha512).
core::JsonResult<void> read_value(core::JsonReader& r, Checksum& out);
void to_json(core::OJson& j, const Checksum& v);

}  // namespace tovel::hash
