/*
 * Installs a newer release over the running program. install_update_with checks the address, the
 * program's folder and the key, then fetches the manifest, compares versions, downloads the
 * package and checks its signature in memory. replace_program writes it beside the program, checks
 * it again from disk and renames it into place. Failures return before the restart hook is called,
 * so it runs only after a completed replacement.
 */
#include "app/services/update.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/services/log.hpp"
#include "app/services/minisign.hpp"
#include "app/services/update_url.hpp"
#include "app/services/version.hpp"
#include "base/echo.hpp"
#include "base/files.hpp"

#ifndef TORVANE_UPDATE_PUBKEY
#define TORVANE_UPDATE_PUBKEY ""
#endif

namespace torvane::app {

namespace {

constexpr std::string_view update_target = "torvane_app::update";
// This build's names under the manifest's `platforms`, in the order looked for.
constexpr std::array<std::string_view, 2> platform_names = {"linux-x86_64-deb", "linux-x86_64"};
constexpr std::string_view no_release_json = "Could not fetch a valid release JSON from the remote";

// The version comes from the manifest's top level; the address and signature come from the
// platform's entry, or from the top level when the manifest has no platforms.
struct Release {
  std::string version;
  std::string package_url;
  std::string signature;  // the .minisig file, Base64-encoded
};

unexpected<AppError> update_failed(std::string text) {
  return unexpected(app_error_from_update_error(UpdateError{std::move(text)}));
}

unexpected<AppError> no_newer_release() { return unexpected(new_app_error_from_str(no_update_text, ErrorKind::NotFound)); }

// The parts of `text` between `at`; none when one of them is empty.
std::optional<std::vector<std::string_view>> split_parts(std::string_view text, char at) {
  // The parts are views into the caller's text and must not outlive it. "1.2.3" gives three parts;
  // "1..3" and "1.2." give none because of the empty part.
  std::vector<std::string_view> parts;
  while (true) {
    const auto end = text.find(at);
    parts.push_back(text.substr(0, end));
    if (parts.back().empty()) return std::nullopt;
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool all_digits(std::string_view s) {
  // Empty text is refused explicitly, since all_of is true for an empty range.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whole numbers by value, of any length: "10" > "9".
int compare_numbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // With leading zeros gone, the longer number is the larger: "010" becomes "10", which beats "9"
  // by length. Equal lengths compare as text. Nothing is converted to an integer, so long numbers
  // can't overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a == b ? 0 : (a < b ? -1 : 1);
}

// Both lists borrow from the parsed string, which must outlive this object.
struct SemVer {
  std::vector<std::string_view> core;  // three whole numbers
  std::vector<std::string_view> pre;   // empty for a release
};

std::optional<SemVer> parse_semver(std::string_view v) {
  // The build part goes first, as it may contain a dash of its own. "1.2.0-rc.1+b-7" becomes
  // "1.2.0-rc.1", then core 1, 2, 0 and pre "rc", "1".
  v = v.substr(0, v.find('+'));
  const auto dash = v.find('-');
  auto core = split_parts(v.substr(0, dash), '.');
  if (!core || core->size() != 3 || !std::all_of(core->begin(), core->end(), all_digits)) return std::nullopt;
  SemVer out{std::move(*core), {}};
  if (dash != std::string_view::npos) {
    auto pre = split_parts(v.substr(dash + 1), '.');
    // A dash with nothing after it, as in "1.2.0-", is not a version.
    if (!pre) return std::nullopt;
    out.pre = std::move(*pre);
  }
  return out;
}

std::optional<std::string> text_at(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  // A value of another type counts as missing, so get can't throw.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

expected<Release, std::string> read_release(const std::string& body) {
  // With exceptions off, broken JSON yields a discarded value, which the object check below also
  // catches.
  const auto manifest = nlohmann::json::parse(body, nullptr, false);
  if (!manifest.is_object()) return unexpected(std::string(no_release_json));
  auto version = text_at(manifest, "version");
  if (!version) return unexpected(std::string(no_release_json));
  Release release{std::move(*version), {}, {}};
  const nlohmann::json* entry = &manifest;
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    // Once the manifest has platforms, the top-level address and signature no longer count: an
    // unmatched platform is an error, not a fallback.
    entry = nullptr;
    for (auto name : platform_names) {
      if (!platforms->is_object()) break;
      if (const auto it = platforms->find(std::string(name)); it != platforms->end() && it->is_object()) {
        entry = &*it;
        break;
      }
    }
    if (!entry)
      return unexpected(fmt::format(
          "None of the fallback platforms `[\"{}\", \"{}\"]` were found in the response `platforms` object",
          platform_names[0], platform_names[1]));
  }
  auto url = text_at(*entry, "url");
  if (!url) return unexpected(std::string("the `url` field was not set on the updater response"));
  auto signature = text_at(*entry, "signature");
  if (!signature) return unexpected(std::string("the `signature` field was not set on the updater response"));
  release.package_url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

// The package's signature and the version it was signed for, against the key.
expected<void, std::string> check_package(const MinisignKey& key, std::string_view package, const Release& release) {
  const auto file = decode_base64(release.signature);
  if (!file) return unexpected(std::string("the signature is not Base64 text"));
  auto comment = verify_minisign(key, package, *file);
  if (!comment) return unexpected(std::move(comment.error()));
  const auto version = signed_version(*comment);
  if (!version) return unexpected(std::string("the signature names no version"));
  // Compared as exact text. The manifest alone can't relabel a package: one signed for 1.0.0 but
  // listed as 2.0.0 is refused.
  if (*version != release.version)
    return unexpected(fmt::format("the package was signed for version {}, not {}", *version, release.version));
  return {};
}

std::string write_failure(const std::filesystem::path& file, int err) {
  return fmt::format("Torvane couldn't write {}: {}", file.string(), std::strerror(err));
}

// Writes the package beside the program under a fresh name (made here, never
// one that was there), checks what was written once more, and renames it
// over the program. Every failure removes the new file and leaves the
// program as it was.
expected<void, std::string> replace_program(const std::filesystem::path& executable, std::string_view package,
                                            const MinisignKey& key, const Release& release) {
  auto name = base::unique_temp_name(executable);
  if (!name) return unexpected(name.error().message);
  // Same folder as the program, so the rename stays within one file system and swaps the file in
  // one step.
  const std::filesystem::path temp = executable.parent_path() / *name;
  // O_EXCL makes the open fail if the name exists. That failure returns without give_up, because
  // the file found there is not ours to delete.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return unexpected(write_failure(temp, errno));
  const auto give_up = [&](std::string text) {
    ::unlink(temp.c_str());
    return unexpected(std::move(text));
  };
  // The error number is passed in, so it is read before close can change errno.
  const auto close_and_give_up = [&](int err) {
    ::close(fd);
    return give_up(write_failure(temp, err));
  };
  // write may take only part: of 100 bytes it may accept 60, and the next round offers the last
  // 40. A result of zero sets no errno, so EIO stands in for it.
  for (std::size_t done = 0; done < package.size();) {
    const ssize_t n = ::write(fd, package.data() + done, package.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return close_and_give_up(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the program's name on an
  // incomplete file. fchmod ignores the umask, so the mode is exactly 0755.
  if (::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0) return close_and_give_up(errno);
  // Uses give_up, not close_and_give_up: the descriptor must not be closed a second time.
  if (::close(fd) != 0) return give_up(write_failure(temp, errno));
  // The second check reads the file that the rename will put in place.
  auto written = base::read_file(temp);
  if (!written) return give_up(written.error().message());
  if (auto checked = check_package(key, *written, release); !checked) return give_up(std::move(checked.error()));
  if (::rename(temp.c_str(), executable.c_str()) != 0)
    return give_up(fmt::format("Torvane couldn't replace {}: {}", executable.string(), std::strerror(errno)));
  // Syncing the folder makes the rename itself last through a power cut. Errors are ignored, as
  // the new program is already in place.
  if (const int dir = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

UpdateSettings configured_update_settings() {
  UpdateSettings settings;
  settings.running_version = std::string(app_version());
  settings.public_key = TORVANE_UPDATE_PUBKEY;
  std::error_code ec;
  // On an error the path is empty, which install_update_with answers with a failure before it
  // fetches anything.
  settings.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return settings;
}

// Returns -1, 0 or 1 for a below, equal to or above b, and nullopt when either text is not a
// version.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_semver(a);
  const auto y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (const int c = compare_numbers(x->core[i], y->core[i]); c != 0) return c;
  const auto& p = x->pre;
  const auto& q = y->pre;
  // With equal numbers, a release ranks above its pre-releases: 1.2.0 beats 1.2.0-rc.1.
  if (p.empty() || q.empty()) return p.empty() == q.empty() ? 0 : (p.empty() ? 1 : -1);
  // The first difference decides: for rc.2 and rc.10 the "rc" parts tie, then 2 is below 10 by
  // value, giving -1.
  for (std::size_t i = 0; i < p.size() && i < q.size(); ++i) {
    const bool pn = all_digits(p[i]);
    const bool qn = all_digits(q[i]);
    // Numeric identifiers by value and below alphanumeric ones, those in ASCII order.
    const int c = pn && qn ? compare_numbers(p[i], q[i]) : pn != qn ? (pn ? -1 : 1) : p[i].compare(q[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // When the shared parts tie, the longer list is higher: rc.1 is above rc.
  return p.size() == q.size() ? 0 : (p.size() < q.size() ? -1 : 1);
}

expected<void, AppError> install_update_with(const UpdateSettings& settings, std::string_view url,
                                             const shell::Channel& on_progress) {
  const auto parsed = parse_absolute_url(url);
  if (!parsed) return unexpected(new_app_error(fmt::format("{}: {}", base::echo_text(url), parsed.error()), ErrorKind::Invalid));
  if (parsed->scheme != "https")
    return update_failed("The configured updater endpoint must use a secure protocol like `https`.");
  // A program file that this user cannot replace belongs to the system's packages.
  if (settings.executable.empty() || ::access(settings.executable.parent_path().c_str(), W_OK) != 0)
    return update_failed("Torvane was installed by the system. Update it with the system's package manager.");

  // Without a key no package can be checked, so none can be installed: that
  // is said before anything is fetched from the address the page gave.
  if (settings.public_key.empty()) return update_failed("This build has no update key.");
  // Parsed before any request, so an unreadable key costs no download.
  const auto key = read_minisign_key(settings.public_key);
  if (!key) return update_failed(key.error());

  HttpsRequest ask;
  ask.url = std::string(url);
  const auto manifest = https_request(ask, settings.manifest);
  if (!manifest) return update_failed(manifest.error().message);
  // 204 is the server's answer for no update; it has no body to parse.
  if (manifest->status == 204) return no_newer_release();
  if (manifest->status < 200 || manifest->status > 299) return update_failed(std::string(no_release_json));
  auto release = read_release(manifest->body);
  if (!release) return update_failed(std::move(release.error()));
  const auto newer = compare_versions(release->version, settings.running_version);
  if (!newer) return update_failed(fmt::format("the release's version \"{}\" is not a version", release->version));
  // An equal or older version is refused too, so this path never downgrades.
  if (*newer <= 0) return no_newer_release();

  HttpsRequest fetch;
  fetch.url = release->package_url;
  // Sends the share received, 0.25 for 25 of 100 bytes. Without a known length nothing is sent,
  // which also avoids dividing by zero.
  fetch.on_piece = [&](std::uint64_t received, std::optional<std::uint64_t> length) {
    // A closed page (a failed send) does not stop the download.
    if (length && *length > 0)
      (void)on_progress.send(forms::write_answer(static_cast<double>(received) / static_cast<double>(*length)));
    return true;
  };
  const auto package = https_request(fetch, settings.package);
  if (!package) return update_failed(package.error().message);
  if (package->status < 200 || package->status > 299)
    return update_failed(fmt::format("Download request failed with status: {}", package->status));
  // Nothing has been written to disk yet, so a refused package leaves no file behind.
  if (auto checked = check_package(*key, package->body, *release); !checked)
    return update_failed(std::move(checked.error()));

  log_info(update_target, "Installing the update", {{"version", release->version}});
  if (auto replaced = replace_program(settings.executable, package->body, *key, *release); !replaced)
    return update_failed(std::move(replaced.error()));
  if (settings.start_again) settings.start_again();
  return {};
}

expected<void, AppError> install_update(AppContext& app, std::string url, shell::Channel on_progress) {
  UpdateSettings settings = configured_update_settings();
  // The reference to app is used only during the call below. Without a shell the update is still
  // installed, but nothing is asked to restart.
  settings.start_again = [&app] {
    if (app.shell) app.shell->close_to_start_again();
  };
  return install_update_with(settings, url, on_progress);
}

// Returns only on failure, since a successful execv replaces this process.
base::Error start_again_as(const std::filesystem::path& program, std::span<const std::string> argv) {
  std::vector<char*> args;
  // The pointers borrow from argv, which must stay unchanged until execv; the null added after
  // them marks the end of the list.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Nothing this process opened (its data folder's lock, its sockets) may
  // reach the new one.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program.c_str(), args.data());
  return base::Error{fmt::format("Torvane couldn't start {} again: {}", program.string(), std::strerror(errno))};
}

namespace {

const std::array<CommandRow, 1> update_rows = {
    command_row<&install_update, GivenApp, Arg<"url", std::string>, Arg<"on_progress", shell::Channel>>(
        "install_update", Runs::task),
};

}  // namespace

std::span<const CommandRow> update_commands() { return update_rows; }

}  // namespace torvane::app
