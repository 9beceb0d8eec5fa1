/*
 * Lists a folder as JSON for the page, deciding from owner and permission bits what the given user
 * may see. folder_listing_operation reads the request, falls back to the home folder and calls
 * list_folder. That first has resolve_folder walk the path from the root, then opens the result,
 * passes each name that isn't hidden through entry_of and sorts what is left. Failures travel up
 * as sentences and become JSON strings in the last step. Names for showing are made valid UTF-8,
 * while paths keep their true bytes until listing_answer converts them.
 */
#include "shell/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/echo.hpp"
#include "base/page_path.hpp"

namespace torvane::shell {

namespace {

constexpr int max_links = 40;  // as the kernel allows on one path

// File names are plain bytes and may not be UTF-8. Invalid ones are replaced here, because the
// JSON dump throws on them and the GLib calls in the sort expect valid text.
std::string shown(const std::string& bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

// Shortened as every answer quotes a text the page gave.
std::string quoted(const std::filesystem::path& path) {
  return fmt::format("\u201c{}\u201d", base::echo_text(shown(path.native())));
}

// The permission bit of the class the user falls in: owner, group or others.
bool granted(const struct stat& st, const ListingUser& user, mode_t owner_bit) {
  // The first class that fits decides alone, as in the kernel: an owner without the bit is refused
  // even if others have it. The shifts move the owner's bit to the group and then to others: 0400
  // becomes 0040, then 0004. With mode 0640 a group member may read and a stranger may not. User 0
  // gets no exception.
  if (st.st_uid == user.uid) return (st.st_mode & owner_bit) != 0;
  if (std::find(user.groups.begin(), user.groups.end(), st.st_gid) != user.groups.end())
    return (st.st_mode & (owner_bit >> 3)) != 0;
  return (st.st_mode & (owner_bit >> 6)) != 0;
}

bool may_enter(const struct stat& st, const ListingUser& user) { return granted(st, user, S_IXUSR); }
bool may_read(const struct stat& st, const ListingUser& user) { return granted(st, user, S_IRUSR); }

// A link's target is the user's own or the system's.
bool may_follow(const struct stat& target, const ListingUser& user) {
  return target.st_uid == user.uid || target.st_uid == 0;
}

std::string missing(const std::filesystem::path& path, int err) {
  // Callers also pass EACCES by hand when the permission bits refuse, which gives the second
  // sentence.
  if (err == ENOENT || err == ENOTDIR) return fmt::format("The folder {} doesn't exist.", quoted(path));
  return fmt::format("Torvane can't open the folder {}.", quoted(path));
}

// The folder a full path names, every link resolved, checked step by step
// from the root: each folder on the way must be one the user may enter and
// each link must lead to the user's or the system's own.
expected<std::filesystem::path, std::string> resolve_folder(const std::filesystem::path& asked,
                                                            const ListingUser& user) {
  if (!asked.is_absolute()) return unexpected(std::string("The folder must be given as a full path."));
  std::deque<std::string> pending;
  for (const auto& part : asked.relative_path()) pending.push_back(part.native());
  std::filesystem::path at = "/";
  struct stat st {};
  if (::stat("/", &st) != 0 || !may_enter(st, user)) return unexpected(missing(asked, EACCES));
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Dropping the last part is right only because links in "at" are already resolved, so its
      // textual parent is its real one. At the root it stays at the root.
      at = at.parent_path();
      continue;
    }
    const std::filesystem::path next = at / part;
    if (::lstat(next.c_str(), &st) != 0) return unexpected(missing(asked, errno));
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      // The count covers the whole walk, links met inside links included, so the 41st ends it.
      // stat looks at the far end of the link, so a dangling one fails here.
      if (++links > max_links || ::stat(next.c_str(), &target) != 0) return unexpected(missing(asked, errno));
      if (!may_follow(target, user))
        return unexpected(fmt::format("{} is a link into another user's folder.", quoted(next)));
      char buffer[4096];
      const ssize_t n = ::readlink(next.c_str(), buffer, sizeof buffer);
      // readlink doesn't report a cut text, so a completely filled buffer counts as too long.
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return unexpected(missing(asked, EINVAL));
      const std::filesystem::path link(std::string(buffer, static_cast<std::size_t>(n)));
      // The link's parts go in front of what is still pending and are checked like typed ones.
      // With "work" in /data pointing to "../shared", "at" stays /data, ".." takes it to the root
      // and "shared" to /shared. An absolute link starts again from the root.
      if (link.is_absolute()) at = "/";
      std::vector<std::string> parts;
      for (const auto& p : link.relative_path()) parts.push_back(p.native());
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // A file typed where a folder goes: one the user can't read is said so,
      // not called a folder.
      if (S_ISREG(st.st_mode) && !may_read(st, user))
        return unexpected(fmt::format("Torvane can't read the file {}.", quoted(next)));
      return unexpected(fmt::format("{} is not a folder.", quoted(next)));
    }
    // The folder on the way that is closed, not the path asked through it.
    if (!may_enter(st, user)) return unexpected(missing(next, EACCES));
    at = next;
  }
  // Asked afresh, as st may describe a link or a folder since left by "..". Passing through a
  // folder needs just the enter bit, but listing it needs the read bit too.
  if (::stat(at.c_str(), &st) != 0 || !may_read(st, user)) return unexpected(missing(asked, EACCES));
  return at;
}

// What one name in a listed folder is offered as, if at all.
std::optional<ListedEntry> entry_of(int dir, const std::filesystem::path& folder, const char* name,
                                    const ListingUser& user) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // For a link the second call replaces st with the target's data, so the tests below judge the
  // target. Dangling links are left out.
  if (S_ISLNK(st.st_mode) && (::fstatat(dir, name, &st, 0) != 0 || !may_follow(st, user))) return std::nullopt;
  // The path keeps the link's own name, not its target; resolve_folder follows it when the page
  // asks for that folder.
  ListedEntry entry{shown(name), folder / name, false};
  if (S_ISDIR(st.st_mode)) {
    if (!may_enter(st, user)) return std::nullopt;
    entry.folder = true;
    return entry;
  }
  if (S_ISREG(st.st_mode) && may_read(st, user)) return entry;
  return std::nullopt;
}

std::string json_path(const std::filesystem::path& path) { return base::page_text_for_path(path); }

}  // namespace

ListingUser listing_user() {
  ListingUser user{::geteuid(), {}};
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    user.groups.resize(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, user.groups.data());
    // The second call may return fewer groups than counted, or fail; failing leaves just the
    // effective group added below.
    user.groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  // The system's list need not include the effective group. A duplicate does no harm, as the list
  // is only searched.
  user.groups.push_back(::getegid());
  return user;
}

expected<FolderListing, std::string> list_folder(const std::filesystem::path& folder, const ListingUser& user) {
  auto resolved = resolve_folder(folder, user);
  if (!resolved) return unexpected(resolved.error());
  // O_NOFOLLOW makes the open fail if the last part has become a link since it was resolved.
  const int fd = ::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return unexpected(missing(folder, errno));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return unexpected(missing(folder, errno));
  }
  FolderListing listing{*resolved, std::nullopt, {}};
  if (*resolved != resolved->root_path()) listing.parent = resolved->parent_path();
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // hidden, and the folder's own two names
    // Names are looked up relative to the open folder, so they belong to the one being read even
    // if its path is renamed meanwhile. After fdopendir the descriptor belongs to dir, and
    // closedir closes it.
    if (auto entry = entry_of(fd, *resolved, e->d_name, user)) listing.entries.push_back(std::move(*entry));
  }
  ::closedir(dir);
  std::sort(listing.entries.begin(), listing.entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    if (a.folder != b.folder) return a.folder;
    gchar* x = g_utf8_casefold(a.name.c_str(), -1);
    gchar* y = g_utf8_casefold(b.name.c_str(), -1);
    const int c = g_utf8_collate(x, y);
    g_free(x);
    g_free(y);
    // Names that collate as equal, such as "README" and "Readme", fall back to their paths, so the
    // order doesn't depend on how readdir returned them.
    return c != 0 ? c < 0 : a.path < b.path;
  });
  return listing;
}

std::filesystem::path home_folder() {
  // An unset, empty or relative HOME is passed over, since resolve_folder takes full paths only.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string listing_answer(const FolderListing& listing) {
  nlohmann::json entries = nlohmann::json::array();
  for (const ListedEntry& e : listing.entries)
    entries.push_back({{"name", e.name}, {"path", json_path(e.path)}, {"folder", e.folder}});
  return nlohmann::json{{"path", json_path(listing.folder)},
                        {"parent", listing.parent ? nlohmann::json(json_path(*listing.parent)) : nlohmann::json()},
                        {"home", json_path(home_folder())},
                        {"entries", std::move(entries)}}
      .dump();
}

expected<std::string, std::string> folder_listing_operation(std::string_view body) {
  const auto failure = [](std::string text) { return unexpected(nlohmann::json(std::move(text)).dump()); };
  nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  // Parsing without exceptions gives a discarded value for malformed text, which is no object
  // either, so both cases end here.
  if (!request.is_object()) return failure("The request must be a JSON object with \"path\".");
  std::filesystem::path folder = home_folder();
  if (auto it = request.find("path"); it != request.end() && !it->is_null()) {
    if (!it->is_string()) return failure("\"path\" must be a text or null.");
    auto path = base::path_from_page_text(it->get<std::string>());
    if (!path) return failure(path.error());
    // The system would read the path only up to it: a folder other than the
    // one asked for.
    if (path->native().find('\0') != std::string::npos) return failure("That path isn't valid.");
    folder = *path;
  }
  auto listing = list_folder(folder, listing_user());
  if (!listing) return failure(listing.error());
  return listing_answer(*listing);
}

}  // namespace torvane::shell
