#pragma once
// The one shape of a module's error: a kind from the module's enum and the
// carried text. Each enum has one table of rows (its wire name, whether it
// carries a value, its sentence), found next to the enum by
// argument-dependent lookup as `kind_rows(Kind{})`. The table must list every
// kind in declaration order; a kind added without its row stops the build.
//
// A module whose kind carries more than text (a nested record, a code) derives
// from `Error` and offers its own `to_error_record` beside it.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/error_record.hpp"

// Forwards a failed result's error to the caller; `expr` is evaluated once.
#define TOVEL_TRY(expr)                                             \
  do {                                                              \
    if (auto&& tovel_try_result_ = (expr); !tovel_try_result_) {    \
      return std::unexpected(std::move(tovel_try_result_).error()); \
    }                                                               \
  } while (0)

#define TOVEL_TRY_CONCAT_INNER(a, b) a##b
#define TOVEL_TRY_CONCAT(a, b) TOVEL_TRY_CONCAT_INNER(a, b)

// `TOVEL_TRY_ASSIGN(auto value, expr);` declares `value` as the result's value,
// or forwards its error to the caller.
#define TOVEL_TRY_ASSIGN(decl, expr) TOVEL_TRY_ASSIGN_AT(TOVEL_TRY_CONCAT(tovel_try_value_, __LINE__), decl, expr)
#define TOVEL_TRY_ASSIGN_AT(tmp, decl, expr)                \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)

namespace tovel::core {

template <class Kind>
struct KindRow {
  Kind kind;
  // The kind's name on the wire, spelt as the interface knows it.
  std::string_view name;
  // Whether the error record has a `message` (the carried text).
  bool carries;
  // The display sentence: "{}" stands for the carried text; empty means the
  // carried text itself; a carrying kind with a fixed sentence shows its text.
  std::string_view text;
};

// Every kind has its row, in declaration order, and there is no kind past the last row.
template <class Kind, std::size_t N>
consteval bool rows_cover_every_kind(const std::array<KindRow<Kind>, N>& rows) {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].kind != static_cast<Kind>(i)) return false;
  }
  return !detail::names_an_enumerator<static_cast<Kind>(N)>();
}

template <class K, K kDefault = K{}>
struct Error {
  using Kind = K;

  Kind kind = kDefault;
  // The carried value as text; empty for the kinds that carry nothing.
  std::string message;

  static constexpr const auto& rows() { return kind_rows(Kind{}); }
  static_assert(rows_cover_every_kind(kind_rows(Kind{})), "every kind needs its row, in the enum's declaration order");

  static constexpr const KindRow<Kind>& row(Kind k) { return rows()[static_cast<std::size_t>(k)]; }

  // A kind with its fixed sentence as the carried text (empty when it has none).
  static constexpr std::string_view fixed_text(Kind k) {
    const auto& r = row(k);
    return r.text.find("{}") == std::string_view::npos ? r.text : std::string_view{};
  }

  std::string_view name() const { return row(kind).name; }
  bool carries() const { return row(kind).carries; }

  std::string display() const {
    const auto& r = row(kind);
    std::string out(r.text);
    if (auto at = out.find("{}"); at != std::string::npos) return out.replace(at, 2, message);
    if (r.text.empty() || r.carries) return message;
    return out;
  }

  // {"kind": ...} or {"kind": ..., "message": ...}. `J` only defers the JSON
  // library to the files that write a record; naming an error needs none of it.
  template <class J = OJson>
  J record() const {
    if (!carries()) return error_record(name());
    return error_record(name(), J(message));
  }

  bool operator==(const Error&) const = default;
};

template <class Kind>
constexpr std::string_view kind_name(Kind kind) {
  return kind_rows(Kind{})[static_cast<std::size_t>(kind)].name;
}

template <class Kind>
constexpr bool carries_value(Kind kind) {
  return kind_rows(Kind{})[static_cast<std::size_t>(kind)].carries;
}

// Found by argument-dependent lookup for every error built on `Error`; a
// module with a richer record declares its own overload, which is preferred.
template <class K, K kDefault, class J = OJson>
J to_error_record(const Error<K, kDefault>& error) {
  return error.template record<J>();
}

}  // namespace tovel::core
