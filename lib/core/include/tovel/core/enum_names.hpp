#pragma once
// The written names of an enumeration, listed once. Each enumeration written
// by name has one table of its values in declaration order, found next to the
// enum by argument-dependent lookup as `enum_names(E{})`; the writer, the
// reader and the page's types (ui/tools/records_ts.cpp) all walk it, so a
// value added to the enum without its name stops the build, and one added
// with it changes the page's types.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovel::core {

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

namespace detail {

// Whether `V` is one of its enum's named values: the compiler spells a named
// value by its name and any other value as a cast, "(ns::Kind)7".
template <auto V>
consteval bool names_an_enumerator() {
  std::string_view signature = __PRETTY_FUNCTION__;
  auto at = signature.rfind("V = ");
  return at != std::string_view::npos && signature[at + 4] != '(';
}

}  // namespace detail

// Every value has its name, in declaration order, and there is no value past the last row.
template <class E, std::size_t N>
consteval bool names_cover_every_value(const std::array<EnumName<E>, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i].value != static_cast<E>(i)) return false;
  }
  return !detail::names_an_enumerator<static_cast<E>(N)>();
}

template <class E>
constexpr std::string_view enum_name(E value) {
  static_assert(names_cover_every_value(enum_names(E{})), "every value needs its name, in declaration order");
  return enum_names(E{})[static_cast<std::size_t>(value)].name;
}

template <class E>
constexpr std::optional<E> parse_enum(std::string_view text) {
  for (const auto& row : enum_names(E{})) {
    if (row.name == text) return row.value;
  }
  return std::nullopt;
}

// "expected one of `A`, `B`": what a reader of the enum's names says it takes.
template <class E, std::size_t N>
std::string expected_one_of(const std::array<EnumName<E>, N>& names) {
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i].name;
    out += '`';
  }
  return out;
}

}  // namespace tovel::core
