/*
 * Runs the updater from address parsing to the replaced program file, against a TLS server on this
 * computer and packages signed by the real minisign tool. Signer makes keys and signatures, and
 * ReleaseServer publishes a manifest and a package and holds the settings the install uses. A
 * typical test publishes, installs, then checks the error or the progress messages and what lies
 * in the program's folder. The server's handler reads what the test publishes, so the manifest is
 * changed under a mutex. Tests that need signatures are skipped where minisign is not installed.
 */
#include "app/services/update.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/dispatch.hpp"
#include "app/services/minisign.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "app/tests/tls_stand_in.hpp"
#include "app/services/update_url.hpp"
#include "app/services/website.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::answer_of;
using testing::channel_messages;
using testing::FakeCalls;
using testing::file_text;

void write_bytes(const fs::path& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string to_base64(std::string_view bytes) {
  // The length sodium gives counts the terminating NUL: two bytes need four characters, so the
  // buffer is five long until the last one is dropped.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// The command goes through the shell, so paths inside it need their own quotes. Only exit status 0
// counts as success; a missing program gives another status and so false.
bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool has_minisign() { return run_quietly("command -v minisign"); }

// A throw-away key pair made with Debian's minisign, and packages signed with it.
struct Signer {
  // The order of these members matters: stem is built from folder, and ready runs minisign with
  // stem, so each has to be initialised after the one it uses.
  base::testing::TempFolder folder;
  fs::path stem = folder.path() / "maker";
  // -W makes a key without a password. Otherwise minisign would stop and ask for one, both here
  // and at each signing.
  bool ready = run_quietly(fmt::format("minisign -G -W -p '{0}.pub' -s '{0}.key'", stem.string()));

  std::string packed_key() const { return to_base64(file_text(stem.string() + ".pub")); }
  // The .minisig text over `package` with the trusted comment; legacy: "Ed".
  std::string sign(std::string_view package, std::string_view comment, bool legacy = false) const {
    const fs::path file = folder.path() / "package";
    write_bytes(file, package);
    // The last signature is removed first, so a signing that fails can't hand back the signature
    // of an earlier package.
    fs::remove(file.string() + ".minisig");
    EXPECT_TRUE(run_quietly(fmt::format("minisign -S {} -s '{}.key' -m '{}' -t '{}'", legacy ? "-l" : "",
                                        stem.string(), file.string(), comment)));
    return file_text(file.string() + ".minisig");
  }
  // What minisign -V says of the signature over the package.
  bool minisign_accepts(std::string_view package, std::string_view signature) const {
    const fs::path file = folder.path() / "checked";
    write_bytes(file, package);
    // minisign -V looks for the signature beside the file, under the same name with .minisig
    // added. A separate file name keeps this check apart from the files that sign writes.
    write_bytes(file.string() + ".minisig", signature);
    return run_quietly(fmt::format("minisign -V -p '{}.pub' -m '{}'", stem.string(), file.string()));
  }
};

TEST(UpdateUrl, AbsoluteUrlsAndTheFaultsOfOthers) {
  struct Case {
    const char* text;
    const char* fault;  // null: parses
  };
  const Case cases[] = {
      {"https://downloads.example.com/storage/v1/latest.json", nullptr},
      {"https://127.0.0.1:8443/x", nullptr},
      {"https://[::1]/x", nullptr},
      {"HTTPS://Example.COM", nullptr},
      {"not a url", "relative URL without a base"},
      {"/latest.json", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://:443/x", "empty host"},
      {"https://example.com:99999/", "invalid port number"},
      {"https://example.com:4a/", "invalid port number"},
      {"https://exa mple.com/", "invalid domain character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_absolute_url(c.text);
    if (c.fault) {
      ASSERT_FALSE(url);
      EXPECT_EQ(url.error(), c.fault);
    } else {
      EXPECT_TRUE(url) << url.error();
    }
  }
  // Scheme and host come out in lower case and the port as a number, so later comparisons such as
  // a check for https need not care how the address was typed.
  const auto mixed = parse_absolute_url("HTTPS://Example.COM:8443");
  EXPECT_EQ(mixed->scheme, "https");
  EXPECT_EQ(mixed->host, "example.com");
  EXPECT_EQ(mixed->port, 8443);
}

TEST(UpdateVersions, SemanticOrderWithPreReleasesBelowTheirRelease) {
  struct Case {
    const char* a;
    const char* b;
    // Sign of a compared with b, or nothing if either text is not a full three-part version.
    // Numeric parts compare as numbers, so rc.2 is below rc.10. A word ranks above a number, so
    // alpha is above 1, and build data after the plus sign does not count.
    std::optional<int> order;
  };
  const Case cases[] = {
      {"1.0.23", "1.0.22", 1},       {"1.0.22", "1.0.22", 0},         {"1.0.9", "1.0.10", -1},
      {"2.0.0", "10.0.0", -1},       {"1.1.0-rc.1", "1.1.0", -1},     {"1.1.0-rc.2", "1.1.0-rc.10", -1},
      {"1.1.0-alpha", "1.1.0-1", 1}, {"1.1.0-rc", "1.1.0-rc.1", -1},  {"1.0.0+build.7", "1.0.0", 0},
      {"1.0", "1.0.0", std::nullopt}, {"v1.0.0", "1.0.0", std::nullopt}, {"1..0", "1.0.0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateError, TheFailureMessageQuotesTheCauseAndNamesTheSiteAndIsLoggedTwice) {
  testing::LogCapture log;
  const AppError error = app_error_from_update_error(UpdateError{"the package was signed with another key"});
  // The expected host is taken from website_base, so the test holds whichever site the build
  // names.
  const auto host = parse_absolute_url(website_base())->host;
  EXPECT_EQ(error, (AppError{"The update didn't install (the package was signed with another key). Download it from "
                             "your account on " + host + " instead.",
                             ErrorKind::Io}));
  const auto lines = log.lines();
  // One conversion writes two lines, in this order: the updater's own line with the bare cause,
  // then the general line for the finished AppError with its kind.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "WARN torvane_app::update: The update didn't install: the package was signed with another key");
  EXPECT_EQ(lines[1], "WARN torvane_app::error: " + error.message + " kind=Io");
}

TEST(Minisign, OurVerifierAgreesWithMinisignOnEveryFixture) {
  if (!has_minisign()) GTEST_SKIP() << "minisign is not installed";
  Signer maker;
  Signer other;
  ASSERT_TRUE(maker.ready && other.ready);
  auto key = read_minisign_key(maker.packed_key());
  ASSERT_TRUE(key) << key.error();
  // The key is the whole text of the .pub file in Base64, comment line included. 152 characters
  // stand for 112 to 114 bytes, about twice the length of the key line alone.
  EXPECT_EQ(maker.packed_key().size(), 152u);
  const std::string package = "new program bytes\n";
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const std::string good = maker.sign(package, "version:1.0.23", legacy);
    std::string forged_comment = good;
    // The new comment has the same 14 characters but for the last digit, so the layout of the
    // signature text stays intact and only the signed content of the comment differs.
    forged_comment.replace(forged_comment.find("version:1.0.23"), 14, "version:1.0.24");
    std::string other_algorithm = good;
    {
      // The signature line with its algorithm tag changed to one minisign never wrote.
      const auto from = other_algorithm.find('\n') + 1;
      const auto to = other_algorithm.find('\n', from);
      // The second line of a .minisig text is the signature itself. It runs from just after the
      // first newline up to the next one, and is decoded so that a single byte can be changed.
      auto bytes = *decode_base64(std::string_view(other_algorithm).substr(from, to - from));
      // The first two bytes are the algorithm tag, Ed or ED. Changing the second gives EX, while
      // key id and signature bytes stay as they were.
      bytes[1] = 'X';
      other_algorithm.replace(from, to - from, to_base64(bytes));
    }
    struct Fixture {
      const char* name;
      std::string package, signature;
    };
    const Fixture fixtures[] = {
        {"good", package, good},
        {"tampered package", package + "x", good},
        {"other key", package, other.sign(package, "version:1.0.23", legacy)},
        {"forged trusted comment", package, forged_comment},
        {"unknown algorithm", package, other_algorithm},
    };
    for (const auto& f : fixtures) {
      SCOPED_TRACE(f.name);
      const auto ours = verify_minisign(*key, f.package, f.signature);
      // The expected result comes from minisign and not from the table, so a fixture passes when
      // both accept or both refuse it. The maker's key is used throughout, which is why the
      // package signed by the other key belongs among the refusals.
      EXPECT_EQ(ours.has_value(), maker.minisign_accepts(f.package, f.signature));
      if (ours) {
        EXPECT_EQ(*ours, "version:1.0.23");
      }
    }
  }
  EXPECT_EQ(signed_version("timestamp:1 version:1.0.23 file:x"), "1.0.23");
  EXPECT_FALSE(signed_version("timestamp:1 file:x"));
  // The name has to start its word: a plain search for version: would also find it inside
  // subversion: and take the wrong field.
  EXPECT_FALSE(signed_version("subversion:1.0.23"));
  // The key line has the right shape, but its four Base64 characters with one pad hold just two
  // bytes, too few for a key.
  EXPECT_FALSE(read_minisign_key(to_base64("untrusted comment: minisign public key\nRWQ=\n")));
}

// The release server on 127.0.0.1: the manifest at /latest.json and the
// package at /package as the test sets them; the program file a copy in a
// folder of its own.
struct ReleaseServer {
  Signer maker;
  testing::TlsStandIn server;
  base::testing::TempFolder program_folder;
  UpdateSettings settings;
  std::string package = std::string(1000, 'n');
  std::string old_program = "old program";
  // The handler runs on the server's side while the test goes on, so it reads the manifest's
  // status and body under this mutex, and the publish methods write the body under it.
  std::mutex mutex;
  int manifest_status = 200;
  std::string manifest_body;
  std::function<void(httplib::Response&)> send_package;
  FakeCalls page;

  ReleaseServer() {
    // Fixes the version that releases are compared with: 1.0.23 is an update, 1.0.22 and anything
    // below is not.
    settings.running_version = "1.0.22";
    settings.public_key = maker.packed_key();
    settings.executable = program_folder.path() / "torvane";
    // The manifest and the package are fetched with separate request settings, so both need the CA
    // file of the test server for its certificate to be accepted.
    settings.manifest.ca_file = settings.package.ca_file = server.ca_file();
    write_bytes(settings.executable, old_program);
    ::chmod(settings.executable.c_str(), 0755);
    // The package is read when a request arrives, not when this is set, so a test may assign
    // release.package later and the server sends the new bytes.
    send_package = [this](httplib::Response& res) { res.set_content(package, "application/octet-stream"); };
    server.answer_with([this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(httplib::Response&)> send;
      {
        std::lock_guard lock(mutex);
        if (req.path == "/latest.json") {
          res.status = manifest_status;
          if (manifest_status != 204) res.set_content(manifest_body, "application/json");
          return;
        }
        // The sender is copied under the lock and called after it is released. Some senders sleep
        // or wait for progress, and holding the mutex meanwhile would block a publish.
        send = send_package;
      }
      if (req.path == "/package") send(res);
      else res.status = 404;
    });
  }
  bool ready() const { return server.running() && maker.ready; }
  // Takes the .minisig text as minisign wrote it and encodes it for the manifest. Tests of broken
  // signature fields use publish_encoded, where the text goes in unchanged.
  void publish(std::string version, std::string_view signature) { publish_encoded(version, to_base64(signature)); }
  // The manifest's signature text as it is.
  void publish_encoded(std::string version, std::string signature) {
    std::lock_guard lock(mutex);
    manifest_body = nlohmann::json{{"version", version},
                                   {"notes", "Faster nesting"},
                                   {"pub_date", "2026-12-01T10:00:00Z"},
                                   {"platforms",
                                    {{"linux-x86_64", {{"url", server.origin() + "/package"},
                                                       {"signature", signature}}}}}}
                        .dump();
  }
  void publish_manifest(nlohmann::json manifest) {
    std::lock_guard lock(mutex);
    manifest_body = manifest.dump();
  }
  std::string url() const { return server.origin() + "/latest.json"; }
  // Calls the install directly on the test's thread, past the command table, so the caller gets
  // the AppError itself and not its JSON form. The made call only supplies a channel for progress.
  expected<void, AppError> install() {
    auto [call, state] = page.make_call("install_update", "{}");
    return install_update_with(settings, url(), call.channel(1));
  }
  // Nothing but the program file in its folder, still with these bytes.
  void expect_program(std::string_view bytes) {
    EXPECT_EQ(file_text(settings.executable), bytes);
    // Listing the whole folder also catches a downloaded file that was left beside the program
    // after a failure.
    EXPECT_EQ(testing::file_names(program_folder.path()), std::vector<std::string>{"torvane"});
  }
};

// Cuts the cause out of the failure message, from the first opening bracket to the last closing
// one, so a cause with brackets of its own stays whole. "The update didn't install (no answer
// within 0.1 s). Download it" gives "no answer within 0.1 s". A message of another form comes back
// unchanged and shows up in the failed comparison.
std::string failure_cause(const AppError& error) {
  const auto open = error.message.find('(');
  const auto close = error.message.rfind(')');
  if (!error.message.starts_with("The update didn't install (") || close == std::string::npos) return error.message;
  return error.message.substr(open + 1, close - open - 1);
}

// The command's wrapper over a test server's settings, as the table runs it.
const UpdateSettings* served_settings = nullptr;
expected<void, AppError> install_from_test_server(AppContext&, std::string url, shell::Channel on_progress) {
  return install_update_with(*served_settings, url, on_progress);
}
const std::array<CommandRow, 1> served_rows = {
    command_row<&install_from_test_server, GivenApp, Arg<"url", std::string>, Arg<"on_progress", shell::Channel>>(
        "install_update", Runs::task),
};

std::string install_call_args(const std::string& url) {
  // The number 1 names the page's channel, which the row turns into the shell::Channel argument
  // that carries the progress.
  return nlohmann::json{{"url", url}, {"on_progress", 1}}.dump();
}

TEST(InstallUpdate, AGoodPackageReplacesTheProgramFileTheCallAnswersNullAndTheProgramRunsOn) {
  if (!has_minisign()) GTEST_SKIP() << "minisign is not installed";
  testing::LogCapture log;
  ReleaseServer release;
  ASSERT_TRUE(release.ready());
  served_settings = &release.settings;
  AppContext app;
  auto served = [&app](shell::Call call) { return dispatch_call(served_rows, app, std::move(call)); };
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed, top-level url and signature" : "prehashed ED, under platforms");
    // The first round replaced the program, so the old bytes are put back before the second.
    // Otherwise that round could pass without installing anything.
    write_bytes(release.settings.executable, release.old_program);
    const std::string signature = release.maker.sign(release.package, "version:1.0.23", legacy);
    if (legacy)
      release.publish_manifest({{"version", "1.0.23"},
                                {"url", release.server.origin() + "/package"},
                                {"signature", to_base64(signature)}});
    else
      release.publish("1.0.23", signature);
    FakeCalls page;
    auto answer = answer_of(page.send(served, "install_update", install_call_args(release.url())));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "null");
    release.expect_program(release.package);
    // A download carries no file mode. The new file must still end up with the 0755 of the old
    // one, or the program could not be started again.
    EXPECT_EQ(fs::status(release.settings.executable).permissions() & fs::perms::all, fs::perms(0755));
    const auto messages = channel_messages(*page.events);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "1.0");

    // Nothing ended the program: the same context answers the next call.
    auto later = answer_of(page.send([&app](shell::Call call) { return dispatch_app_command(app, std::move(call)); },
                                     "take_opened", "{}"));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200);
  }
  const auto lines = log.lines();
  // One line for each of the two rounds; the capture was started before both.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO torvane_app::update: Installing the update version=1.0.23"),
            2);
}

// On Linux the installed program closes and starts again: the install asks
// for it once the new file is in place (never after a refused package), and
// the new program file then runs in place of the process with the same
// command line and data folder.
TEST(InstallUpdate, TheInstalledProgramStartsAgainWithTheSameArgumentsAndDataFolder) {
  if (!has_minisign()) GTEST_SKIP() << "minisign is not installed";
  ReleaseServer release;
  ASSERT_TRUE(release.ready());
  // The script's output goes beside the program folder, not into it, under a name taken from that
  // folder. No TempFolder owns the file, so the test removes it at the end.
  const fs::path ran = release.program_folder.path().parent_path() /
                       (release.program_folder.path().filename().string() + ".ran");
  // The package is itself a runnable script: it writes each argument and then the data folder on a
  // line of its own, which lets the test read back what the restarted program was given.
  release.package = fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" \"$TORVANE_DATA_DIR\" > '{}'\n", ran.string());
  int asked = 0;
  // Counting takes the place of a real restart, which would replace the test process itself.
  release.settings.start_again = [&asked] { ++asked; };

  // The signature is valid but covers other bytes than the served package, so the install is
  // refused and must not ask for a restart.
  release.publish("1.0.23", release.maker.sign("tampered", "version:1.0.23"));
  ASSERT_FALSE(release.install());
  EXPECT_EQ(asked, 0);
  release.publish("1.0.23", release.maker.sign(release.package, "version:1.0.23"));
  ASSERT_TRUE(release.install());
  EXPECT_EQ(asked, 1);

  const std::vector<std::string> argv{"torvane", "--headless", "plate one.dxf"};
  // A successful start_again_as never returns, because the new program takes over the process, so
  // it runs in a child. The variable is set there too and leaves the test's own environment alone.
  // Exit status 127 is reached only if the start failed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TORVANE_DATA_DIR", "/srv/torvane data", 1);
    (void)start_again_as(release.settings.executable, argv);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The program name is missing because the shell's $@ leaves it out. The spaces in the file name
  // and the folder show that each value arrived whole and was not split.
  EXPECT_EQ(file_text(ran), "--headless\nplate one.dxf\n/srv/torvane data\n");
  fs::remove(ran);
}

TEST(InstallUpdate, ProgressIsTheBytesSoFarOverTheAnnouncedLengthOncePerPiece) {
  if (!has_minisign()) GTEST_SKIP() << "minisign is not installed";
  ReleaseServer release;
  ASSERT_TRUE(release.ready());
  release.publish("1.0.23", release.maker.sign(release.package, "version:1.0.23"));
  const std::string& package = release.package;
  // Four pieces of 250 bytes that arrive one by one: with a length
  // announced, each is sent once the page has the progress of the one
  // before, so that no two meet in one read however late the reader runs.
  std::atomic<shell::EventLog*> counted = nullptr;  // the round's page, when it gets progress
  // Sends the piece that starts at offset. Before the piece at 500 it waits until the page has 500
  // / 250 = 2 messages, one for each piece already sent.
  const auto piece = [&package, &counted](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= package.size()) {
      // A chunked body has no length that could end it, so done has to tell the server that the
      // last piece was sent.
      sink.done();
      return true;
    }
    if (shell::EventLog* log = counted.load(); offset > 0 && log) {
      // The limit only bounds a reader that never reports.
      const auto limit = std::chrono::steady_clock::now() + 60s;
      while (channel_messages(*log).size() < offset / 250 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    } else if (offset > 0) {
      // Without an announced length there are no messages to wait for, so a short pause keeps the
      // pieces apart.
      std::this_thread::sleep_for(30ms);
    }
    return sink.write(package.data() + offset, 250);
  };
  for (bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "Content-Length 1000" : "no Content-Length");
    release.send_package = [&, announced](httplib::Response& res) {
      if (announced)
        res.set_content_provider(package.size(), "application/octet-stream",
                                 [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return piece(offset, sink);
                                 });
      else
        res.set_chunked_content_provider("application/octet-stream", piece);
    };
    write_bytes(release.settings.executable, release.old_program);
    FakeCalls page;
    // Stays null in the round without a length; waiting there for messages that never come would
    // run into the 60 s limit. It is cleared after the install, before this round's page goes
    // away.
    counted = announced ? page.events.get() : nullptr;
    auto [call, state] = page.make_call("install_update", "{}");
    const auto installed = install_update_with(release.settings, release.url(), call.channel(1));
    counted = nullptr;
    ASSERT_TRUE(installed) << installed.error().message;
    release.expect_program(package);
    // Each value is the bytes so far over 1000, so 250 gives 0.25. With no total there is no
    // fraction to report, and the page gets no message at all.
    const std::vector<std::string> expected_messages =
        announced ? std::vector<std::string>{"0.25", "0.5", "0.75", "1.0"} : std::vector<std::string>{};
    EXPECT_EQ(channel_messages(*page.events), expected_messages);
  }
}

TEST(InstallUpdate, EveryRefusedPackageLeavesTheProgramFileAsItWasAndNoFileBeside) {
  if (!has_minisign()) GTEST_SKIP() << "minisign is not installed";
  ReleaseServer release;
  Signer other;
  ASSERT_TRUE(release.ready() && other.ready);
  const std::string& p = release.package;
  const std::string good = release.maker.sign(p, "version:1.0.23");
  struct Case {
    const char* name;
    std::string signature;  // as the manifest holds it
    std::string cause;
  };
  const Case cases[] = {
      {"tampered", to_base64(release.maker.sign(p + "x", "version:1.0.23")), "the package's signature does not match"},
      {"other key", to_base64(other.sign(p, "version:1.0.23")), "the package was signed with another key"},
      {"no version", to_base64(release.maker.sign(p, "timestamp:1")), "the signature names no version"},
      {"other version", to_base64(release.maker.sign(p, "version:1.0.24")),
       "the package was signed for version 1.0.24, not 1.0.23"},
      {"not base64", "%%%", "the signature is not Base64 text"},
      {"not a signature", to_base64("untrusted comment: x\n"), "the signature is not a minisign signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The manifest names 1.0.23 in each case, so the signature for 1.0.24 is refused even though
    // it is genuine: the signed version has to match the announced one.
    release.publish_encoded("1.0.23", c.signature);
    auto refused = release.install();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Io);
    EXPECT_EQ(failure_cause(refused.error()), c.cause);
    release.expect_program(release.old_program);
  }

  // From here on the published signature is a good one, so the refusals that follow come from the
  // transfer, the missing key or the rename.
  release.publish("1.0.23", good);
  struct Download {
    const char* name;
    std::function<void(httplib::Response&)> send;
    std::string cause;  // empty: any description of the transfer's fault
  };
  const Download downloads[] = {
      {"cut short of its Content-Length",
       [&p](httplib::Response& res) {
         res.set_content_provider(p.size(), "application/octet-stream",
                                  [&p](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    // Returning false breaks the connection after 500 of the
                                    // announced 1000 bytes. The client has to notice the missing
                                    // half and not take the short body as the package.
                                    if (offset >= 500) return false;
                                    return sink.write(p.data(), 500);
                                  });
       },
       ""},
      {"status 404", [](httplib::Response& res) { res.status = 404; }, "Download request failed with status: 404"},
  };
  for (const auto& d : downloads) {
    SCOPED_TRACE(d.name);
    release.send_package = d.send;
    auto refused = release.install();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Io);
    if (!d.cause.empty()) {
      EXPECT_EQ(failure_cause(refused.error()), d.cause);
    }
    release.expect_program(release.old_program);
  }
  // The full package is served again, so the next two failures can't come from the download.
  release.send_package = [&p](httplib::Response& res) { res.set_content(p, "application/octet-stream"); };

  // A build without a key takes no package.
  auto keyless_settings = release.settings;
  keyless_settings.public_key.clear();
  // install reads release.settings, so the copy without a key is swapped in for one call. It is
  // swapped back before the assertions, since a failed one leaves the test at once.
  std::swap(release.settings, keyless_settings);
  auto keyless = release.install();
  std::swap(release.settings, keyless_settings);
  ASSERT_FALSE(keyless);
  EXPECT_EQ(failure_cause(keyless.error()), "This build has no update key.");
  release.expect_program(release.old_program);

  // A rename that fails after the file was written and checked takes that file away again.
  fs::remove(release.settings.executable);
  // A folder with something in it now stands at the program's path. A file can't be renamed over a
  // folder, so the install gets through download and check and fails at its last step.
  fs::create_directories(release.settings.executable / "inside");
  auto blocked = release.install();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(failure_cause(blocked.error()).starts_with("Torvane couldn't replace ")) << blocked.error().message;
  EXPECT_EQ(testing::file_names(release.program_folder.path()), std::vector<std::string>{"torvane"});
}

TEST(InstallUpdate, UnreadableManifestsAndLimitsThatPassFailWithTheUpdatersText) {
  if (!has_minisign()) GTEST_SKIP() << "minisign is not installed";
  ReleaseServer release;
  ASSERT_TRUE(release.ready());
  const std::string package_url = release.server.origin() + "/package";
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string cause;
  };
  // The status 500 case shows that the status decides: its body is readable JSON with a version,
  // and judged by the body alone it would be refused for its missing url instead.
  const Case cases[] = {
      {"status 500", 500, R"({"version":"1.0.23"})", "Could not fetch a valid release JSON from the remote"},
      {"not JSON", 200, "<html>", "Could not fetch a valid release JSON from the remote"},
      {"no version", 200, R"({"url":"x","signature":"y"})", "Could not fetch a valid release JSON from the remote"},
      {"no entry for this build", 200,
       R"({"version":"1.0.23","platforms":{"windows-x86_64":{"url":"x","signature":"y"}}})",
       "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"no url", 200, R"({"version":"1.0.23","signature":"y"})", "the `url` field was not set on the updater response"},
      {"no signature", 200, R"({"version":"1.0.23","url":"x"})",
       "the `signature` field was not set on the updater response"},
      {"version that is none", 200, R"({"version":"latest","url":"x","signature":"y"})",
       "the release's version \"latest\" is not a version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Status and body change together under the lock, so a request never sees the status of one
      // case with the body of another.
      std::lock_guard lock(release.mutex);
      release.manifest_status = c.status;
      release.manifest_body = c.body;
    }
    auto refused = release.install();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Io);
    EXPECT_EQ(failure_cause(refused.error()), c.cause);
  }

  // Each request keeps its own time limit.
  {
    std::lock_guard lock(release.mutex);
    release.manifest_status = 200;
  }
  // The version is newer, so the install goes on to the package request. That request runs out of
  // time before any signature is looked at, so the signature text doesn't matter.
  release.publish("1.0.23", "unused");
  release.send_package = [](httplib::Response& res) {
    // Four times the limit of 100 ms set below, so the answer is late even when the client is slow
    // to start.
    std::this_thread::sleep_for(400ms);
    res.set_content("late", "application/octet-stream");
  };
  release.settings.package.time_limit = 100ms;
  auto late_package = release.install();
  ASSERT_FALSE(late_package);
  EXPECT_EQ(failure_cause(late_package.error()), "no answer within 0.1 s");
  // The package gets a long limit back, so the next timeout can come only from the manifest's own
  // setting.
  release.settings.package.time_limit = 180s;
  release.settings.manifest.time_limit = 100ms;
  release.server.answer_with([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(400ms);
    // A 204 means that there is no newer release. If the manifest's limit were ignored, the
    // install would end with that answer and not with the timeout text.
    res.status = 204;
  });
  auto late_manifest = release.install();
  ASSERT_FALSE(late_manifest);
  EXPECT_EQ(failure_cause(late_manifest.error()), "no answer within 0.1 s");
  release.expect_program(release.old_program);
}

TEST(InstallUpdate, NoNewerReleaseAndAddressesThatCannotBeUsed) {
  ReleaseServer release;
  // Asks only for the server and not for ready, because no signature is checked here and the test
  // also runs without minisign.
  ASSERT_TRUE(release.server.running());

  // The table's own row: both refusals come before the program file is looked at.
  AppContext app;
  FakeCalls page;
  auto handler = [&app](shell::Call call) { return dispatch_app_command(app, std::move(call)); };
  auto not_url = answer_of(page.send(handler, "install_update", install_call_args("not a url")));
  ASSERT_TRUE(not_url);
  EXPECT_EQ(not_url->status, 400);
  EXPECT_EQ(not_url->body, R"({"kind":"invalid","message":"not a url: relative URL without a base"})");
  auto plain = answer_of(page.send(handler, "install_update", install_call_args("http://127.0.0.1:1/latest.json")));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  const auto plain_error = nlohmann::json::parse(plain->body);
  EXPECT_EQ(plain_error["kind"], "io");
  // The page gets the error as JSON, so its message is put back into an AppError for failure_cause
  // to cut the cause out.
  EXPECT_EQ(failure_cause(AppError{plain_error["message"].get<std::string>(), ErrorKind::Io}),
            "The configured updater endpoint must use a secure protocol like `https`.");

  {
    std::lock_guard lock(release.mutex);
    release.manifest_status = 204;
  }
  const AppError latest{"This computer already has the latest Torvane.", ErrorKind::NotFound};
  EXPECT_EQ(release.install().error(), latest);
  {
    std::lock_guard lock(release.mutex);
    release.manifest_status = 200;
  }
  // The same version, an older one, and a pre-release of the running one, which ranks below its
  // release: none of them is an update.
  for (const char* version : {"1.0.22", "1.0.21", "1.0.22-rc.1"}) {
    SCOPED_TRACE(version);
    release.publish(version, "unused");
    EXPECT_EQ(release.install().error(), latest);
  }
  release.expect_program(release.old_program);
  const auto asked = release.server.seen().size();
  // One request for the 204 and one for each of the three versions. The two calls through the
  // table never reached this server, and the paths show that no package was fetched.
  EXPECT_EQ(asked, 4u);
  for (const auto& seen : release.server.seen()) EXPECT_EQ(seen.path, "/latest.json");

  // A program file in a folder this user cannot write: no request at all.
  if (::access("/proc/1", W_OK) == 0) return;
  // Reached only where the user can't write to /proc/1. The earlier return matters for a user such
  // as root, for whom this folder would not count as one the system owns.
  release.settings.executable = "/proc/1/torvane";
  auto system = release.install();
  ASSERT_FALSE(system);
  EXPECT_EQ(failure_cause(system.error()),
            "Torvane was installed by the system. Update it with the system's package manager.");
  EXPECT_EQ(release.server.seen().size(), asked);
}

}  // namespace
}  // namespace torvane::app
