#pragma once
// Loopback stand-ins of the mod repositories, each keeping its request log:
// the mod mirror (CurseForge API under /curseforge, Modrinth API under
// /modrinth, translations under /translate), the official CurseForge API,
// which refuses every request without the right key, and the Modrinth API.

#include <string>

#include "tovel/testing/fake_service.hpp"

namespace tovel::testing {

class FakeModRepositories {
 public:
  FakeModRepositories();

  // Answers METHOD PATH on the official API, to requests that carry the key only.
  void official_on(const std::string& method, const std::string& path, Reply reply);

  // The endpoint overrides (TOML) that point the launcher at these fakes.
  std::string endpoints_toml() const;

  // A made-up key in the form of the real ones (a bcrypt string, 60 characters).
  const std::string api_key = "$2a$10$abcdefghijklmnopqrstuuTestKeyForLoopbackFakesOnly00000000";
  FakeService mirror;
  FakeService official;
  FakeService modrinth;
};

}  // namespace tovel::testing
