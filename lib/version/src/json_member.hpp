#pragma once
// Looking into library entries and rules, which stay generic JSON values of
// any shape: a member that is missing, or sits in something that is not an
// object, is simply absent.

#include "tovel/core/json.hpp"

namespace tovel::version::detail {

inline const core::Json* member(const core::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace tovel::version::detail
