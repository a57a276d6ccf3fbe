#pragma once
// Reads a file of tests/data whole.

#include <fstream>
#include <sstream>
#include <string>

namespace tovel::config::test {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TOVEL_SOURCE_DIR) + "/lib/config/tests/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tovel::config::test
