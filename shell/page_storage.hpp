// The page's lasting key/value store, kept in <data folder>/page-storage.json.
// The page's origin changes with the port at every launch, so the web view's
// own local storage cannot survive a restart; the page keeps its settings here.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::shell {

// Why an update was not stored.
enum class StorageFault {
  BadForm,      // not a JSON object of text or null values
  Refused,      // what stands under the file's name is no file it may replace; nothing changed
  WriteFailed,  // the file could not be written; nothing changed
};

struct StorageError {
  StorageFault fault;
  std::string message;
};

class PageStorage {
 public:
  // Reads the file when there is one. A missing or unreadable file gives an
  // empty store (the next update writes a fresh file).
  explicit PageStorage(std::filesystem::path file);

  // The whole store as a compact JSON object.
  std::string all_json() const;
  // Applies {key: text | null} (null removes the key) and writes the file
  // before the change is kept. Safe from any thread.
  expected<void, StorageError> apply(std::string_view update_json);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

}  // namespace torvane::shell
