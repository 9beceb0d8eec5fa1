/*
 * Keeps a map of texts in memory in step with a JSON file. The constructor fills the map from the
 * file; apply edits a copy of the map, writes the file from that copy and only then swaps it in,
 * so a failure on the way leaves the map as it was. One mutex covers both the map and the write,
 * so all_json waits while an update is being saved.
 */
#include "shell/page_storage.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/utf8.hpp"

namespace torvane::shell {

namespace {

std::string file_text(const std::map<std::string, std::string>& values) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : values) object[key] = value;
  return object.dump(2) + "\n";
}

}  // namespace

PageStorage::PageStorage(std::filesystem::path file) : file_(std::move(file)) {
  auto text = base::read_file(file_);
  if (!text) return;
  // With exceptions off, malformed text parses to a discarded value, which is no object, so the
  // store starts empty.
  nlohmann::json object = nlohmann::json::parse(*text, nullptr, false);
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items())
    if (value.is_string()) values_[key] = value.get<std::string>();
}

std::string PageStorage::all_json() const {
  std::lock_guard lock(mutex_);
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : values_) object[key] = value;
  return object.dump();
}

expected<void, StorageError> PageStorage::apply(std::string_view update_json) {
  nlohmann::json update = nlohmann::json::parse(update_json, nullptr, false);
  if (!update.is_object())
    return unexpected(StorageError{StorageFault::BadForm, "The storage update must be a JSON object."});
  // All values are checked before the first change: {"a":"1","b":2} stores neither key.
  for (const auto& [key, value] : update.items())
    if (!value.is_string() && !value.is_null())
      return unexpected(StorageError{StorageFault::BadForm,
                                     "Every stored value must be a text or null (" + key + ")."});

  std::lock_guard lock(mutex_);
  // From {"a":"1","b":"2"}, the update {"a":null,"c":"3"} makes {"b":"2","c":"3"}. Erasing an
  // absent key does nothing.
  auto next = values_;
  for (const auto& [key, value] : update.items()) {
    if (value.is_null())
      next.erase(key);
    else
      next[key] = value.get<std::string>();
  }
  if (auto made = base::create_folders(file_.parent_path(), 0700); !made)
    return unexpected(StorageError{StorageFault::WriteFailed,
                                   "Couldn't save the page's settings: " + made.error().message()});
  base::AtomicWrite how{file_.filename().string() + ".tmp", false};
  how.private_file = true;  // it holds the page's session token
  auto written = base::write_file_atomic(file_, file_text(next), how);
  if (!written) {
    const base::FileError& e = written.error();
    if (e.refusal != base::FileRefusal::None) {
      const std::filesystem::path name = e.path.filename();
      return unexpected(StorageError{StorageFault::Refused, e.refusal_sentence(base::lossy_utf8(name.native()))});
    }
    return unexpected(StorageError{StorageFault::WriteFailed, "Couldn't save the page's settings: " + e.message()});
  }
  values_ = std::move(next);
  return {};
}

}  // namespace torvane::shell
