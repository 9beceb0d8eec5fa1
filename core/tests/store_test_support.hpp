// Shared by the store tests: a fresh data folder per test, whole-file reads
// and writes, the folder's files as one sorted list, and valid machines built
// from the library's profiles.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/temp_folder.hpp"
#include "core/machine/machine.hpp"
#include "core/machine/machine_library.hpp"

namespace torvane::core::testing {

namespace fs = std::filesystem;

using base::testing::TempFolder;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Every file and folder below `root`, relative to it, sorted.
inline std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root))
    names.push_back(e.path().lexically_relative(root).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A library profile as loaded; an empty profile (and a test failure) when
// the id is not in the library.
inline MachineProfile library_profile(std::string_view id) {
  for (auto& entry : load_builtin_machine_profiles())
    if (entry.result && entry.result->id == id) return *entry.result;
  ADD_FAILURE() << "no library profile " << id;
  return {};
}

// A valid machine: the generic plasma profile with a bed, an id and a name.
inline MachineProfile valid_machine(std::string id, std::string name) {
  MachineProfile m = library_profile("generic-plasma");
  m.bed_mm = Bed{1500, 3000};
  m.id = std::move(id);
  m.name = std::move(name);
  return m;
}

}  // namespace torvane::core::testing
