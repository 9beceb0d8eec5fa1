// The headless page's folder listing offers only what its user could open:
// the fixtures here belong to one user (the process's, or under root a
// made-up one they are given to), and the listing is asked for that owner
// and for a neighbour (a made-up user in no group), to whom they are another
// user's files, open only through the bits for others.
#include "shell/folder_listing.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/page_path.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::shell {
namespace {

namespace fs = std::filesystem;

// Root's own files count as the system's, which every user's links may reach.
const uid_t owner_uid = ::geteuid() == 0 ? 4243 : ::geteuid();
const ListingUser owner{owner_uid, {}};
const ListingUser neighbour{owner_uid + 1000, {}};

// Under root the fixtures are given to the made-up owner, links included.
void own(const fs::path& path) {
  if (::geteuid() == 0) EXPECT_EQ(::lchown(path.c_str(), owner_uid, owner_uid), 0) << path;
}

void file(const fs::path& path, mode_t mode = 0644) {
  std::ofstream(path) << "x";
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void folder(const fs::path& path, mode_t mode = 0755) {
  fs::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct Fixture {
  base::testing::TempFolder temp;
  fs::path root = temp.path();
  Fixture() {
    EXPECT_EQ(::chmod(root.c_str(), 0755), 0);
    folder(root / "shop");
    file(root / "shop" / "plate.dxf");
    file(root / "shop" / "B.svg");
    file(root / "shop" / ".hidden.dxf");
    file(root / "shop" / "private.dxf", 0640);
    folder(root / "shop" / "jobs");
    folder(root / "shop" / "closed", 0750);
    EXPECT_EQ(::mkfifo((root / "shop" / "pipe").c_str(), 0666), 0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (root / "shop" / "socket").c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    // Links: to the system's folder and device, to the neighbour's files, and to nothing.
    fs::create_directory_symlink("/", root / "shop" / "system");
    fs::create_symlink("/dev/null", root / "shop" / "null");
    fs::create_directory_symlink(root / "shop" / "jobs", root / "shop" / "to-jobs");
    fs::create_symlink(root / "shop" / "plate.dxf", root / "shop" / "to-plate.dxf");
    fs::create_symlink(root / "gone", root / "shop" / "dangling");
    own(root);
    for (const auto& e : fs::recursive_directory_iterator(root)) own(e.path());
  }
};

std::vector<std::string> names(const FolderListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.name + (e.folder ? "/" : ""));
  return out;
}

TEST(FolderListing, OffersReadableFilesAndFoldersOnlyAndFollowsNoLinkIntoAnotherUsersFolder) {
  Fixture f;
  auto listing = list_folder(f.root / "shop", neighbour);
  ASSERT_TRUE(listing) << listing.error();
  // Folders first, then files, by name in any case; no hidden names, no pipe,
  // socket or device, nothing the neighbour may not open, no link to the
  // process user's own files.
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"jobs/", "system/", "B.svg", "plate.dxf"}));
  EXPECT_EQ(listing->entries[3].path, f.root / "shop" / "plate.dxf");
  EXPECT_EQ(listing->parent, f.root);

  // The owner follows its own links.
  auto own = list_folder(f.root / "shop", owner);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(std::count_if(own->entries.begin(), own->entries.end(),
                          [](const ListedEntry& e) { return e.name == "to-jobs" || e.name == "to-plate.dxf"; }),
            2);
}

TEST(FolderListing, RefusesFoldersTheUserMayNotOpenAndLinksIntoAnotherUsersFolder) {
  Fixture f;
  const struct {
    fs::path path;
    std::string said;
  } refused[] = {
      {"shop", "The folder must be given as a full path."},
      {f.root / "shop" / "closed", "can't open the folder"},
      {f.root / "shop" / "closed" / ".." / "jobs", "can't open the folder"},
      {f.root / "shop" / "closed" / "a.dxf", fmt::format("can't open the folder \u201c{}\u201d.", (f.root / "shop" / "closed").string())},
      {f.root / "shop" / "private.dxf", "Torvane can't read the file"},
      {f.root / "shop" / "to-jobs", "is a link into another user's folder."},
      {f.root / "shop" / "to-jobs" / "..", "is a link into another user's folder."},
      {f.root / "shop" / "plate.dxf", "is not a folder."},
      {f.root / "shop" / "null", "is not a folder."},
      {f.root / "nowhere", "doesn't exist."},
  };
  for (const auto& r : refused) {
    auto listing = list_folder(r.path, neighbour);
    ASSERT_FALSE(listing) << r.path;
    EXPECT_NE(listing.error().find(r.said), std::string::npos) << r.path << ": " << listing.error();
  }
  // The system's links are followed; ".." goes up from where a link led.
  auto system = list_folder(f.root / "shop" / "system" / "tmp" / "..", neighbour);
  ASSERT_TRUE(system) << system.error();
  EXPECT_EQ(system->folder, fs::path("/"));
  EXPECT_FALSE(system->parent);
  auto own = list_folder(f.root / "shop" / "to-jobs", owner);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->folder, f.root / "shop" / "jobs");
}

TEST(FolderListing, OperationAnswersThePagesPathTexts) {
  Fixture f;
  file(f.root / "shop" / "jobs" / "\xFF" "bad.dxf");
  auto answer = folder_listing_operation(nlohmann::json{{"path", (f.root / "shop" / "jobs").string()}}.dump());
  ASSERT_TRUE(answer) << answer.error();
  auto json = nlohmann::json::parse(*answer);
  EXPECT_EQ(json["path"], (f.root / "shop" / "jobs").string());
  EXPECT_EQ(json["parent"], (f.root / "shop").string());
  EXPECT_TRUE(json["home"].is_string());
  // A name that is not UTF-8 is shown with a replacement character, and its
  // path text leads back to the true bytes.
  ASSERT_EQ(json["entries"].size(), 1u);
  EXPECT_EQ(json["entries"][0]["name"], std::string("\xEF\xBF\xBD" "bad.dxf"));
  auto path = base::path_from_page_text(json["entries"][0]["path"].get<std::string>());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, f.root / "shop" / "jobs" / "\xFF" "bad.dxf");
  for (const char* bad : {R"("x")", R"({"path":3})", R"({"path":"torvane-path:999:x"})"})
    EXPECT_FALSE(folder_listing_operation(bad)) << bad;
  auto home = folder_listing_operation(R"({"path":null})");
  ASSERT_TRUE(home) << home.error();
}

// What the page gives is quoted back shortened, as every answer does, and a
// path the system would cut short at a NUL is refused, not listed cut.
TEST(FolderListing, OperationShortensWhatItEchoesAndRefusesANul) {
  Fixture f;
  const std::string long_path = "/" + std::string(200 * 1024, 'x');
  auto answer = folder_listing_operation(nlohmann::json{{"path", long_path}}.dump());
  ASSERT_FALSE(answer);
  const std::string said = nlohmann::json::parse(answer.error()).get<std::string>();
  EXPECT_LT(said.size(), 1024u);
  EXPECT_NE(said.find("xxx\u2026"), std::string::npos) << said;

  const std::string cut = (f.root / "shop").string() + std::string("\0/jobs", 6);
  auto refused = folder_listing_operation(nlohmann::json{{"path", cut}}.dump());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), R"("That path isn't valid.")");
}

}  // namespace
}  // namespace torvane::shell
