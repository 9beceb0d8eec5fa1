// The commands under calls a page would never make and files a user would
// never mean to open: paths that are no file names, files that are no files,
// texts of megabytes echoed back, and writes that must not touch what the
// user already has.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <random>
#include <functional>
#include <iostream>
#include <sstream>

#include "app/dispatch.hpp"
#include "app/forms/answer.hpp"
#include "app/forms/argument_table.hpp"
#include "app/forms/generate_forms.hpp"
#include "app/job/generate_command.hpp"
#include "app/services/update.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/forms_job_fixture.hpp"
#include "app/tests/forms_part_fixture.hpp"
#include "app/tests/log_fixture.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/odd_targets.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/files/autosave.hpp"
#include "core/files/data_file.hpp"
#include "post/tests/generate_fixture.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::answer_of;
using testing::FakeCalls;

std::string hostile_json(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

unsigned hostile_mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The state over a data folder, called as the page calls it.
struct HostilePage {
  base::testing::TempFolder data;
  base::testing::TempFolder files;
  AppContext app;
  FakeCalls page;
  std::shared_ptr<AppState> state;

  HostilePage() {
    state = load_app_state(data.path(), data.path() / "logs");
    auto part = forms::fixture::plate_with_hole(std::nullopt);
    lock_inner(*state)->parts.insert_or_assign(part.id, part);
    app.state.store(state);
  }
  shell::CallAnswer call(std::string name, std::string args) {
    auto handler = [this](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
    auto answer = answer_of(page.send(handler, std::move(name), std::move(args)));
    EXPECT_TRUE(answer);
    return answer.value_or(shell::CallAnswer{});
  }
  std::string save_args(const fs::path& path) {
    return "{\"path\":" + hostile_json(path.string()) + ",\"doc\":" + forms::write_answer(forms::fixture::savable_job_doc()) + "}";
  }
};

// Every path argument of every command: a NUL inside and a relative path are
// refused before the body runs, with the same sentence everywhere; only
// forget_recent, which compares its text with the list's, takes any text.
TEST(HostileCalls, EveryPathArgumentRefusesANulAndARelativePath) {
  HostilePage page;
  struct Case {
    std::string path;
    std::string answer;
  } cases[] = {
      {(page.files.path() / std::string("n\0.torvane", 10)).string(),
       R"({"kind":"invalid","message":"That path isn't valid."})"},
      {"x.torvane", R"({"kind":"invalid","message":"Use a full path, such as /home/you/jobs/part.torvane."})"},
  };
  int commands = 0;
  for (const forms::CommandArguments& row : forms::command_argument_table()) {
    bool takes_path = false;
    for (const auto& arg : row.arguments) takes_path |= arg.form == "path" || arg.form == "list of path";
    if (!takes_path) continue;
    ++commands;
    for (const Case& c : cases) {
      nlohmann::json args = nlohmann::json::object();
      for (const auto& arg : row.arguments) {
        if (arg.form == "path") args[std::string(arg.key)] = c.path;
        if (arg.form == "list of path") args[std::string(arg.key)] = {c.path};
        if (arg.form == "Scope") args[std::string(arg.key)] = "everything";
      }
      auto answer = page.call(std::string(row.command), args.dump());
      if (row.command == "forget_recent") {
        EXPECT_EQ(answer.status, 200) << answer.body;
        continue;
      }
      EXPECT_EQ(answer.status, 400) << row.command;
      EXPECT_EQ(answer.body, c.answer) << row.command;
    }
  }
  EXPECT_GE(commands, 13);
  // Nothing was made from the relative path in the working folder.
  EXPECT_FALSE(fs::exists("x.torvane"));
}

// A pipe, a device and a sparse file of hundreds of megabytes: each reader
// refuses them at once, before it reads, and the program goes on answering.
TEST(HostileCalls, FilesThatAreNoFilesOrTooLargeAreRefusedAtOnce) {
  HostilePage page;
  const fs::path fifo = page.files.path() / "pipe.dxf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sparse = page.files.path() / "huge.dxf";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{600} << 20), 0);
    ::close(fd);
  }
  const std::string too_large = "huge.dxf is too large to open (629.1 MB).";
  struct Case {
    fs::path path;
    std::string sentence;
  } files[] = {
      {fifo, "pipe.dxf isn't a file."},
      {"/dev/zero", "zero isn't a file."},
      {sparse, too_large},
      {page.files.path(), page.files.path().filename().string() + " isn't a file."},
  };
  struct Command {
    std::string name;
    std::string args;  // $ for the path
  } commands[] = {
      {"open_job", R"({"path":$})"},
      {"import_files", R"({"paths":[$]})"},
      {"read_post_file", R"({"path":$})"},
      {"import_presets", R"({"path":$})"},
      {"ai_read_file", R"({"scope":"everything","path":$})"},
      {"read_tool_library", R"({"path":$,"fill":{}})"},
  };
  for (const Command& command : commands) {
    for (const Case& file : files) {
      std::string args = command.args;
      args.replace(args.find('$'), 1, hostile_json(file.path.string()));
      const auto start = std::chrono::steady_clock::now();
      auto answer = page.call(command.name, args);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << command.name << " " << file.path;
      EXPECT_NE(answer.body.find(file.sentence), std::string::npos) << command.name << ": " << answer.body;
      if (command.name != "import_files") {
        EXPECT_NE(answer.body.find(R"("kind":"io")"), std::string::npos) << command.name;
      }
    }
  }
  EXPECT_EQ(page.call("recent_jobs", "{}").status, 200);
}

// A text of megabytes quoted back: the answer quotes its first characters,
// the log line is bounded too.
TEST(HostileCalls, AHugeIdOrPathIsEchoedShortened) {
  HostilePage page;
  const std::string huge(10u << 20, 'x');
  struct Case {
    std::string name;
    std::string args;
  } cases[] = {
      {"delete_preset", "{\"id\":" + hostile_json(huge) + "}"},
      {"copy_preset", "{\"id\":" + hostile_json(huge) + ",\"machine\":" + hostile_json(huge) + "}"},
      {"remove_machine", "{\"id\":" + hostile_json(huge) + "}"},
      {"switch_machine", "{\"id\":" + hostile_json(huge) + "}"},
      {"open_job", "{\"path\":" + hostile_json("/" + huge) + "}"},
      {"save_job", page.save_args("/nowhere/" + huge)},
      {"import_presets", "{\"path\":" + hostile_json("/" + huge) + "}"},
      {"read_post_file", "{\"path\":" + hostile_json("/" + huge) + "}"},
      {"export_presets", "{\"path\":" + hostile_json("/nowhere/" + huge) + ",\"ids\":[]}"},
      {"test_folder", "{\"path\":" + hostile_json("/" + huge) + "}"},
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    auto answer = page.call(c.name, c.args);
    EXPECT_EQ(answer.status, 400) << c.name << ": " << answer.body.substr(0, 300);
    EXPECT_LT(answer.body.size(), 1024u) << c.name << ": " << answer.body.substr(0, 300);
    // Where the message quotes the text, it quotes its start and says it goes on.
    if (answer.body.find("xxx") != std::string::npos) {
      EXPECT_NE(answer.body.find("xxx…"), std::string::npos) << c.name << ": " << answer.body.substr(0, 300);
    }
    for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 2048u) << c.name;
  }
  // The diagnostics quote each log line shortened as well.
  auto diagnostics = page.call("diagnostics", "{}");
  EXPECT_LT(diagnostics.body.size(), 400u * 1024u);
}

// A value of the wrong type quoted back: the reader's message quotes its
// start. Every argument of every command given a long text, or an object
// with a long key, is answered short.
TEST(HostileCalls, AWrongTypedArgumentIsQuotedShortened) {
  HostilePage page;
  const std::string huge(10u << 20, 'x');
  auto ten_mb = page.call("add_stock", "{\"new\":" + hostile_json(huge) + "}");
  EXPECT_EQ(ten_mb.status, 400);
  EXPECT_LT(ten_mb.body.size(), 1024u) << ten_mb.body.substr(0, 300);
  EXPECT_NE(ten_mb.body.find("xxx…"), std::string::npos) << ten_mb.body.substr(0, 300);

  const std::string long_text(64u << 10, 'y');
  const std::string values[] = {hostile_json(long_text), "{" + hostile_json(long_text) + ":1}"};
  for (const forms::CommandArguments& row : forms::command_argument_table()) {
    if (row.arguments.empty()) continue;
    for (const std::string& value : values) {
      std::string args = "{";
      for (const auto& arg : row.arguments) {
        if (args.size() > 1) args += ',';
        args += hostile_json(arg.key) + ":" + value;
      }
      args += '}';
      auto answer = page.call(std::string(row.command), args);
      EXPECT_LT(answer.body.size(), 1024u) << row.command << ": " << answer.body.substr(0, 300);
    }
  }
}

// Saving over a job keeps the file's mode; the user's own "<job>.tmp" beside
// it is not touched; a folder that is not there is not made.
TEST(HostileCalls, SavingAJobKeepsWhatTheUserHas) {
  HostilePage page;
  const fs::path job = page.files.path() / "part.torvane";
  ASSERT_EQ(page.call("save_job", page.save_args(job)).status, 200);
  ASSERT_EQ(::chmod(job.c_str(), 0600), 0);
  const fs::path own = page.files.path() / "part.torvane.tmp";
  { std::ofstream(own) << "the user's notes"; }

  auto again = page.call("save_job", page.save_args(job));
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(hostile_mode_of(job), 0600u);
  EXPECT_EQ(testing::file_text(own), "the user's notes");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(page.files.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // no temporary file left behind

  const fs::path missing = page.files.path() / "new" / "folder" / "part.torvane";
  auto refused = page.call("save_job", page.save_args(missing));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"kind":"io","message":"Torvane couldn't write )" + missing.string() +
                              R"(: No such file or directory."})");
  EXPECT_FALSE(fs::exists(page.files.path() / "new"));
}

// Every writer of the user's documents and of the data folder, over each
// thing its target's name can stand for: what is no file, and a read-only
// file, is refused with its sentence before anything is written, and the
// target, the folder it is in and a link's file stay as they were; a
// document's link stays a link and its file gets the new content; a data
// file's link is replaced by the file.
TEST(HostileCalls, EveryWriterRefusesWhatIsNoFileAndWritesThroughLinks) {
  using base::testing::OddTarget;
  HostilePage page;
  const fs::path docs = page.files.path() / "docs", table = page.files.path() / "table",
                 real = page.files.path() / "real";
  for (const fs::path& folder : {docs, table, real}) fs::create_directory(folder);
  fs::create_directories(page.data.path() / core::autosave_folder_name);

  // A machine with its table folder, one program of one sheet, and the
  // drawing of that sheet.
  core::MachineProfile machine = post::testing::corpus_plasma_machine();
  machine.post.file_extension = "nc";
  machine.hot_folder = table;
  const std::string post_json = forms::write_answer(machine.post);
  lock_inner(*page.state)->machine = std::move(machine);
  const geometry::Part square = post::testing::square_with_hole(1, 100.0, 40.0);
  lock_inner(*page.state)->parts[square.id] = square;
  forms::GenerateRequest generating;
  generating.name = "a";
  generating.preset = post::testing::valid_plasma_preset();
  generating.preset.id = "b";
  generating.sheet.w_mm = 1200;
  generating.sheet.l_mm = 600;
  generating.instances = {post::testing::copy_at(square, 1, kernel::P{100, 100}, 0)};
  forms::DrawingRequest drawing;
  drawing.sheet = generating.sheet;
  drawing.instances = generating.instances;
  auto generated = generate(*page.state, std::move(generating));
  ASSERT_TRUE(generated) << generated.error().message;
  const std::string program_name = lock_inner(*page.state)->generated.at(0)->file_name;
  const std::string costs_json = forms::write_answer(lock_inner(*page.state)->costs);
  const std::string doc_json = forms::write_answer(forms::fixture::savable_job_doc());

  const auto path_json = [](const fs::path& p) { return hostile_json(p.string()); };
  struct Writer {
    std::string name;
    fs::path target;
    std::function<std::string(const fs::path&)> args;
    bool data = false;
  } writers[] = {
      {"save_job", docs / "part.torvane", [&](const fs::path& p) { return page.save_args(p); }},
      {"export_gcode", docs / "plate.nc", [&](const fs::path& p) { return "{\"path\":" + path_json(p) + "}"; }},
      {"send_to_table", table / program_name, [](const fs::path&) { return std::string("{}"); }},
      {"export_drawings", docs / "plate.dxf",
       [&](const fs::path& p) { return "{\"path\":" + path_json(p) + ",\"req\":" + forms::write_answer(drawing) + "}"; }},
      {"export_presets", docs / "presets.json",
       [&](const fs::path& p) { return "{\"path\":" + path_json(p) + ",\"ids\":[]}"; }},
      {"export_post", docs / "post.json",
       [&](const fs::path& p) { return "{\"path\":" + path_json(p) + ",\"post\":" + post_json + "}"; }},
      {"autosave_job", core::autosave_path(page.data.path(), forms::fixture::savable_job_doc().id, "torvane"),
       [&](const fs::path&) { return "{\"doc\":" + doc_json + "}"; }, true},
      {"save_costs", page.data.path() / "costs.json", [&](const fs::path&) { return "{\"rates\":" + costs_json + "}"; },
       true},
  };
  const fs::path linked = real / "linked.file";
  for (const Writer& writer : writers) {
    const std::string name = core::file_name_for_message(writer.target);
    for (const OddTarget kind : base::testing::odd_targets) {
      const std::string what = writer.name + " on " + std::string(base::testing::odd_target_name(kind));
      if (!base::testing::make_odd_target(kind, writer.target, linked)) {
        ASSERT_EQ(kind, OddTarget::device) << what;
        std::cout << "[ SKIPPED  ] " << what << ": this process may not make one\n";
        continue;
      }
      const fs::path folder = writer.target.parent_path();
      const auto before = base::testing::folder_state(folder);
      const auto real_before = base::testing::folder_state(real);
      const auto data_before = base::testing::folder_state(page.data.path());
      auto answer = page.call(writer.name, writer.args(writer.target));

      const bool link = kind == OddTarget::link_to_file || kind == OddTarget::dangling_link ||
                        kind == OddTarget::link_loop;
      if (writer.data && link) {
        // The data folder's own files: the link is replaced, what it led to kept.
        EXPECT_EQ(answer.status, 200) << what << ": " << answer.body;
        EXPECT_EQ(fs::symlink_status(writer.target).type(), fs::file_type::regular) << what;
        EXPECT_EQ(base::testing::folder_state(real), real_before) << what;
        continue;
      }
      if (kind == OddTarget::link_to_file) {
        EXPECT_EQ(answer.status, 200) << what << ": " << answer.body;
        EXPECT_EQ(base::testing::path_state(writer.target), before.at(writer.target.filename().string())) << what;
        const std::string written = base::testing::path_state(linked).text;
        EXPECT_NE(written, base::testing::odd_old_content) << what;
        EXPECT_FALSE(written.empty()) << what;
        EXPECT_EQ(base::testing::folder_state(real).size(), 1u) << what << ": a temporary file was left";
        EXPECT_EQ(base::testing::folder_state(folder).size(), before.size()) << what;
        continue;
      }
      const std::string sentence = [&] {
        switch (kind) {
          case OddTarget::read_only:
            return name + " is read-only. Save it under another name, or make it writable first.";
          case OddTarget::dangling_link:
            return name + " is a link to a file that isn't there. Save it under another name, or mend the link.";
          case OddTarget::link_loop:
            return name + " is a link that leads round in a circle. Save it under another name, or mend the link.";
          default:
            return name + " isn't a file.";
        }
      }();
      EXPECT_EQ(answer.status, 400) << what;
      EXPECT_EQ(answer.body, R"({"kind":"io","message":")" + sentence + R"("})") << what;
      EXPECT_EQ(base::testing::folder_state(folder), before) << what;
      EXPECT_EQ(base::testing::folder_state(real), real_before) << what;
      // Nothing went into the recent list either.
      EXPECT_EQ(base::testing::folder_state(page.data.path()), data_before) << what;
    }
    // A link planted under the name by another user of the computer, in a
    // folder they may write as a shared table folder is: refused, whatever
    // the folder's sticky bit; the user's own link there is written through.
    const fs::path folder = writer.target.parent_path();
    for (const mode_t mode : {mode_t{0777}, mode_t{01777}, mode_t{0775}}) {
      for (const bool others : {true, false}) {
        if (writer.data) break;
        const std::string what = fmt::format("{} on a link of {} in a {:o} folder", writer.name,
                                             others ? "another user" : "the user", mode);
        if (others && ::geteuid() != 0) {
          std::cout << "[ SKIPPED  ] " << what << ": a link of another user can be made only with root's rights\n";
          continue;
        }
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << what;
        ASSERT_TRUE(base::testing::make_odd_target(OddTarget::link_to_file, writer.target, linked)) << what;
        if (others) ASSERT_EQ(::lchown(writer.target.c_str(), 65534, 65534), 0) << what;
        const auto before = base::testing::folder_state(folder);
        const auto data_before = base::testing::folder_state(page.data.path());
        auto answer = page.call(writer.name, writer.args(writer.target));
        if (!others) {
          EXPECT_EQ(answer.status, 200) << what << ": " << answer.body;
          EXPECT_NE(base::testing::path_state(linked).text, base::testing::odd_old_content) << what;
          continue;
        }
        EXPECT_EQ(answer.status, 400) << what;
        EXPECT_EQ(answer.body, R"({"kind":"io","message":")" + name +
                                   R"( is a link another user made. Save it under another name, or remove the link."})")
            << what;
        EXPECT_EQ(base::testing::path_state(linked).text, base::testing::odd_old_content) << what;
        EXPECT_EQ(base::testing::folder_state(real).size(), 1u) << what;
        EXPECT_EQ(base::testing::folder_state(folder), before) << what;
        EXPECT_EQ(base::testing::folder_state(page.data.path()), data_before) << what;
      }
    }
    ::chmod(folder.c_str(), 0755);
    std::error_code ec;
    fs::remove_all(writer.target, ec);
  }
}

TEST(HostileCalls, AutosavesArePrivate) {
  HostilePage page;
  auto saved = page.call("autosave_job", "{\"doc\":" + forms::write_answer(forms::fixture::savable_job_doc()) + "}");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const fs::path file = core::autosave_path(page.data.path(), forms::fixture::savable_job_doc().id, "torvane");
  EXPECT_EQ(hostile_mode_of(file), 0600u);
  EXPECT_EQ(hostile_mode_of(file.parent_path()), 0700u);
}

// Whatever a file holds that is no job (another record's JSON, a preset
// export's array, a drawing, bytes that are no text), the answer says so;
// what the JSON reader made of it goes to the log.
TEST(HostileCalls, OpeningWhatIsNoJobSaysSo) {
  HostilePage page;
  std::string bytes(4096, '\0');
  std::mt19937 noise(7);
  for (char& b : bytes) b = static_cast<char>(noise());
  const std::string texts[] = {
      "{\n  \"schema\": {\"a\": 1},\n  \"name\": \"x\"\n}\n",
      "[\n  {\n    \"schema\": 1,\n    \"id\": \"mild-6\"\n  }\n]\n",
      "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0.0\n 20\n0.0\n 11\n10.0\n 21\n0.0\n  0\nENDSEC\n  0\nEOF\n",
      bytes,
  };
  const fs::path other = page.files.path() / "machine.torvane";
  for (const std::string& text : texts) {
    { std::ofstream(other, std::ios::binary) << text; }
    testing::LogCapture log;
    auto answer = page.call("open_job", "{\"path\":" + hostile_json(other.string()) + "}");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, R"({"kind":"invalid","message":"machine.torvane isn't a Torvane job file."})") << text.substr(0, 40);
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("not a job file") != std::string::npos && l.find("reader") != std::string::npos;
    })) << text.substr(0, 40);
  }
}

// Without a key nothing could be checked, so nothing is fetched: the address
// is one no server answers, and the answer is about the key.
TEST(HostileCalls, AnUpdateWithoutAKeyFetchesNothing) {
  base::testing::TempFolder install;
  UpdateSettings settings;
  settings.running_version = "1.0.0";
  settings.executable = install.path() / "torvane";
  FakeCalls page;
  auto [call, state] = page.make_call("install_update", "{}");
  auto result = install_update_with(settings, "https://127.0.0.1:1/manifest.json", call.channel(1));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("This build has no update key."), std::string::npos) << result.error().message;
}

}  // namespace
}  // namespace torvane::app
