// The built page carried inside the program: one entry per file, keyed by its
// path from the page's root, with its bytes as built and its MIME type.
// The table itself is generated from the page folder by tools/embed_assets.
#pragma once

#include <span>
#include <string_view>

namespace torvane::shell {

struct Asset {
  std::string_view path;                  // "/index.html", "/assets/index-1a2b3c4d.js"
  std::string_view bytes;                 // served as they are
  std::string_view mime;                  // the Content-Type it is served with
};

// Every carried file, sorted by path.
std::span<const Asset> embedded_assets();

// The asset at a request path ("/" is the entry document), or null.
const Asset* find_asset(std::string_view path);

// Whether a path names a content-hashed file, which never changes under its name.
bool is_immutable_asset(std::string_view path);

}  // namespace torvane::shell
