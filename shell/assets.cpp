/*
 * Looks up embedded page files by request path with a binary search, which relies on the table
 * being sorted by path; the pointer returned refers to the table's own entry.
 */
#include "shell/assets.hpp"

#include <algorithm>

namespace torvane::shell {

const Asset* find_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  auto table = embedded_assets();
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

bool is_immutable_asset(std::string_view path) { return path.starts_with("/assets/"); }

}  // namespace torvane::shell
