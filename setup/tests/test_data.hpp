// Fixture files of the setup tests: the JSON case tables and the raw texts
// under tests/data.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace torvane::setup::testing {

inline std::string read_test_file(const std::string& name) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline nlohmann::json load_json_cases(const std::string& name) { return nlohmann::json::parse(read_test_file(name)); }

}  // namespace torvane::setup::testing
