/*
 * Converts a Checksum to and from JSON. Both directions take their spelling from algorithm_name,
 * so what is written can be read back. read_value peeks at the kind of value, then takes either a
 * bare string or a one-key object, returning an error as soon as a step fails. to_json writes one
 * of those same two shapes.
 */
#include "tovel/hash/checksum.hpp"

#include <optional>

#include <fmt/format.h>

#include "tovel/core/json.hpp"

namespace tovel::hash {

using core::JsonReader;
using core::JsonResult;
using core::OJson;

namespace {

constexpr std::string_view kChecksumExpected = "expected one of `Sha1`, `Sha256`, `Sha512`, `None`";

// The comparison is exact, case included: `sha1` gives nullopt, not Sha1.
std::optional<Checksum::Algorithm> parse_algorithm(std::string_view name) {
  using A = Checksum::Algorithm;
  for (auto a : {A::Sha1, A::Sha256, A::Sha512, A::None}) {
    if (algorithm_name(a) == name) return a;
  }
  return std::nullopt;
}

}  // namespace

std::string_view algorithm_name(Checksum::Algorithm algorithm) {
  switch (algorithm) {
    case Checksum::Algorithm::Sha1:
      return "Sha1";
    case Checksum::Algorithm::Sha256:
      return "Sha256";
    case Checksum::Algorithm::Sha512:
      return "Sha512";
    case Checksum::Algorithm::None:
      return "None";
  }
  return "None";
}

// Externally tagged: a unit variant is its name as a string, a variant with a
// digest is an object whose only key is the name.
JsonResult<void> read_value(JsonReader& r, Checksum& out) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  // A copy of the reader from before the string is consumed, so the errors below are raised from
  // where the value starts.
  JsonReader at_value = r;
  if (*kind == core::JsonKind::String) {
    auto text = r.read_string();
    if (!text) return std::unexpected(text.error());
    auto algorithm = parse_algorithm(*text);
    if (!algorithm) {
      return std::unexpected(at_value.error(fmt::format("unknown variant `{}`, {}", *text, kChecksumExpected)));
    }
    // Only None stands without a digest: "Sha1" as a bare string is refused here, while {"Sha1":
    // "ab12"} takes the object branch below.
    if (*algorithm != Checksum::Algorithm::None) {
      return std::unexpected(at_value.error("invalid type: unit variant, expected newtype variant"));
    }
    out = Checksum::none();
    return {};
  }
  if (*kind != core::JsonKind::Object) return std::unexpected(r.invalid_type("enum Checksum"));
  if (auto e = r.begin_object("enum Checksum"); !e) return e;
  auto key = r.next_key();
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(r.error("invalid value: empty map, expected map with a single key"));
  auto algorithm = parse_algorithm(**key);
  if (!algorithm) {
    return std::unexpected(r.error(fmt::format("unknown variant `{}`, {}", **key, kChecksumExpected)));
  }
  // None is accepted as an object too, provided its value is null: {"None": null} gives the same
  // result as "None".
  if (*algorithm == Checksum::Algorithm::None) {
    auto null = r.try_null();
    if (!null) return std::unexpected(null.error());
    if (!*null) return std::unexpected(r.invalid_type("unit variant"));
    out = Checksum::none();
  } else {
    std::string hex;
    if (auto e = core::read_value(r, hex); !e) return e;
    out = Checksum{*algorithm, std::move(hex)};
  }
  // out is already assigned by now, so a caller must not use it when a second key makes this fail.
  auto more = r.next_key();
  if (!more) return std::unexpected(more.error());
  if (*more)
    return std::unexpected(r.error("invalid value: map with more than one key, expected map with a single key"));
  return {};
}

void to_json(OJson& j, const Checksum& v) {
  if (v.algorithm == Checksum::Algorithm::None) {
    j = "None";
    return;
  }
  j = OJson::object();
  j[std::string(algorithm_name(v.algorithm))] = v.hex;
}

}  // namespace tovel::hash
