// The folder listing behind the headless page's own file dialogs. The page
// server answers any holder of the launch token, so the listing shows only
// what the program's user could open as an ordinary user, whatever the
// process may do beyond that (a program run by root lists no more than the
// folders' permission bits grant): folders the user may enter and files the
// user may read, regular files and folders only (no devices, sockets or
// pipes), no hidden names. A link is followed only when it leads to something
// of the user's own or of the system's (root's), never into another user's
// folder, both inside a listing and on the way to the folder asked for.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace torvane::shell {

struct ListedEntry {
  std::string name;             // for showing: UTF-8, bad bytes replaced
  std::filesystem::path path;   // the true path
  bool folder = false;
};

struct FolderListing {
  std::filesystem::path folder;                // with every link resolved
  std::optional<std::filesystem::path> parent;  // none at the root
  std::vector<ListedEntry> entries;            // folders first, then files, each by name
};

// Whose view the listing takes: the user and the user's groups.
struct ListingUser {
  uid_t uid;
  std::vector<gid_t> groups;  // the primary group included
};

// The process's own user and groups.
ListingUser listing_user();

// Lists a folder given as a full path; a failure is a sentence for the user.
expected<FolderListing, std::string> list_folder(const std::filesystem::path& folder, const ListingUser& user);

// The user's home folder ($HOME, else the user database's).
std::filesystem::path home_folder();

// The operation's answer: {"path", "parent", "home", "entries": [{"name",
// "path", "folder"}]}, every path as the page's text for it.
std::string listing_answer(const FolderListing& listing);

// The body of the shell's listing operation: {"path": text or null (the home
// folder)}; the answer above, or a failure value.
expected<std::string, std::string> folder_listing_operation(std::string_view body);

}  // namespace torvane::shell
