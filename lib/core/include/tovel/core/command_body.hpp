#pragma once
// What a command's body is written with: its arguments read (Invocation::arg,
// with_args, state) and its answer or rejection written. These bodies build
// and read JSON values, so they need the whole JSON layer; they stand here
// rather than in tovel/core/plugin.hpp, which the headers that only declare a
// plugin or pass a channel include. A file that reads an argument without
// this header fails to link; one that answers or rejects, to compile.

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tovel/core/json.hpp"
#include "tovel/core/plugin.hpp"

namespace tovel::core {

template <class T>
std::expected<T, OJson> Invocation::arg(std::string_view key) const {
  auto value = args_.get<T>(key);
  if (!value) {
    if constexpr (is_optional_v<T>) {
      return T{};
    } else {
      return std::unexpected(missing_arg(key));
    }
  }
  if (!*value) return std::unexpected(invalid_args(key, value->error().text()));
  if constexpr (requires(const T& v) { v.refusal(); }) {
    if (auto refused = (**value).refusal()) return std::unexpected(std::move(*refused));
  }
  return std::move(**value);
}

template <class... A, class Body, class... K>
requires(sizeof...(A) == sizeof...(K)) CommandOutcome Invocation::with_args(Body&& body, K... keys)
const {
  std::optional<OJson> refused;
  auto take = [&]<class T>(std::type_identity<T>, std::string_view key) -> T {
    if (refused) return T{};
    auto v = arg<T>(key);
    if (!v) {
      refused = std::move(v.error());
      return T{};
    }
    return std::move(*v);
  };
  // Braced initialisation reads the arguments in order, so the first refusal is the one answered.
  std::tuple<A...> values{take(std::type_identity<A>{}, keys)...};
  if (refused) return std::unexpected(std::move(*refused));
  return std::apply(std::forward<Body>(body), std::move(values));
}

template <class T>
std::expected<std::shared_ptr<T>, OJson> Invocation::state(std::string_view field) const {
  auto s = app_.try_state<T>();
  if (!s) return std::unexpected(state_not_managed(field));
  return s;
}

// Turns an error enumeration of the program into the call's rejection; each
// error type offers `to_error_record(const E&)` (found by argument-dependent lookup).
template <class E>
std::unexpected<OJson> reject(const E& error) {
  return std::unexpected<OJson>(to_error_record(error));
}
// A rejection already written as its error record.
inline std::unexpected<OJson> reject(OJson record) { return std::unexpected<OJson>(std::move(record)); }

// Answers a command with a value that has a to_json form.
template <class T>
CommandOutcome answer(const T& value) {
  OJson j = value;
  return j;
}

}  // namespace tovel::core
