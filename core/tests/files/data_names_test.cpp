// The fixed names beside every data file: "<file>.tmp" and "<file>.bak".
// Whatever stands there (a pipe nobody reads, a link out of the data folder,
// a folder), a save never waits on it and never writes through it, and the
// data file stays private.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/tests/temp_folder.hpp"
#include "core/files/autosave.hpp"
#include "core/files/recent_jobs.hpp"
#include "core/machine/machine_store.hpp"
#include "core/preset/preset_store.hpp"
#include "core/stock/costs.hpp"
#include "core/stock/stock.hpp"
#include "core/sync/admin_pin.hpp"
#include "core/sync/sync_state.hpp"
#include "core/tests/job_fixture.hpp"
#include "core/tests/store_test_support.hpp"

namespace torvane::core {
namespace data_names {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

fs::file_type type_of(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

// Runs the save and waits for it to end. Should it hang on a pipe, the
// watchdog opens the pipe's other end after a generous bound, so that the
// test reports the hang instead of hanging itself; the bound is a safety net,
// never the measure of a pass.
bool ends_by_itself(const std::function<void()>& save, const fs::path& fifo) {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::thread saving([&] {
    save();
    std::lock_guard lock(mutex);
    done = true;
    done_cv.notify_all();
  });
  bool by_itself = true;
  {
    std::unique_lock lock(mutex);
    if (!done_cv.wait_for(lock, 120s, [&] { return done; })) {
      by_itself = false;
      // Read and write, so the writer's open ends and nothing it writes is
      // refused for want of a reader.
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      done_cv.wait(lock, [&] { return done; });
      if (fd >= 0) ::close(fd);
    }
  }
  saving.join();
  return by_itself;
}

struct Store {
  std::string name;
  fs::path file;  // relative to the data folder
  bool backup;    // keeps "<file>.bak"
  std::function<std::string(const fs::path&)> save;  // "" on success, else the error's text
};

std::vector<Store> every_store() {
  const JobFile job = test::realistic_job();
  const ProcessPreset preset = test::fixture_preset();
  const auto text = [](const auto& r, auto fmt) { return r ? std::string() : fmt(r.error()); };
  return {
      {"stock", "stock.json", true,
       [=](const fs::path& d) { return text(save_inventory(d, Inventory{}), fmt_core_error); }},
      {"costs", "costs.json", true,
       [=](const fs::path& d) { return text(save_cost_rates(d, default_cost_rates()), fmt_core_error); }},
      {"machine", "machine.json", true,
       [=](const fs::path& d) {
         return text(save_machine_in_use(d, testing::valid_machine("m1", "Table")), fmt_core_error);
       }},
      {"preset", fs::path("presets") / (preset.id + ".json"), true,
       [=](const fs::path& d) { return text(save_preset_file(d, preset), fmt_core_error); }},
      {"autosave", autosave_path("", job.id, "torvane"), false,
       [=](const fs::path& d) { return text(autosave_job_file(d, job), fmt_core_error); }},
      {"recent", recent_file_name, false,
       [=](const fs::path& d) { return text(remember_recent_job(d, d / "a.torvane", "A"), fmt_core_error); }},
      {"sync", sync_file_name, false,
       [=](const fs::path& d) { return text(save_sync_state(d, SyncState{}), fmt_core_error); }},
      {"admin", "admin.json", false,
       [=](const fs::path& d) { return text(write_admin_file(d, std::nullopt), fmt_admin_pin_error); }},
  };
}

enum class Planted { fifo, link, folder };

TEST(DataFileNames, WhatStandsUnderTheTemporaryOrBackupNameIsNeverWaitedOnNorWrittenThrough) {
  for (const Store& store : every_store()) {
    for (const char* suffix : {".tmp", ".bak"}) {
      for (const Planted planted : {Planted::fifo, Planted::link, Planted::folder}) {
        base::testing::TempFolder temp;
        const fs::path data = temp.path() / "data";
        const fs::path outside = temp.path() / "outside.txt";
        write_text(outside, "not the program's\n");
        const std::string what = store.name + " with a " +
                                 (planted == Planted::fifo ? "pipe" : planted == Planted::link ? "link" : "folder") +
                                 " at " + suffix;
        ASSERT_EQ(store.save(data), "") << what << ": the first save";
        const fs::path file = data / store.file;
        const std::string before = read_text(file);
        fs::path name = file;
        name += suffix;
        switch (planted) {
          case Planted::fifo:
            ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0) << what;
            break;
          case Planted::link:
            fs::create_symlink(outside, name);
            break;
          case Planted::folder:
            fs::create_directory(name);
            break;
        }

        std::string answer;
        EXPECT_TRUE(ends_by_itself([&] { answer = store.save(data); }, name)) << what << ": the save waited";
        EXPECT_EQ(read_text(outside), "not the program's\n") << what;
        EXPECT_EQ(mode_of(file), 0600u) << what;
        const bool touched = std::string(suffix) == ".tmp" || store.backup;
        if (planted == Planted::folder && touched) {
          // Nothing of the program's may be removed: refused, the file kept.
          EXPECT_EQ(answer, name.filename().string() + " isn't a file.") << what;
          EXPECT_EQ(read_text(file), before) << what;
          EXPECT_EQ(type_of(name), fs::file_type::directory) << what;
          continue;
        }
        EXPECT_EQ(answer, "") << what;
        if (!touched) continue;
        if (std::string(suffix) == ".tmp") {
          EXPECT_EQ(type_of(name), fs::file_type::not_found) << what;
        } else {
          // The backup is the old data, a private file in the data folder.
          EXPECT_EQ(type_of(name), fs::file_type::regular) << what;
          EXPECT_EQ(read_text(name), before) << what;
          EXPECT_EQ(mode_of(name), 0600u) << what;
        }
      }
    }
  }
}

// A data file that is a link is replaced by a private file, whatever mode
// the linked file has; the linked file is left as it was.
TEST(DataFileNames, ALinkAtADataFileBecomesAPrivateFile) {
  base::testing::TempFolder temp;
  const fs::path data = temp.path() / "data";
  const fs::path outside = temp.path() / "shared.json";
  write_text(outside, "{}\n");
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  for (const Store& store : every_store()) {
    const fs::path file = data / store.file;
    fs::create_directories(file.parent_path());
    std::error_code ec;
    fs::remove(file, ec);
    fs::create_symlink(outside, file);
    EXPECT_EQ(store.save(data), "") << store.name;
    EXPECT_EQ(type_of(file), fs::file_type::regular) << store.name;
    EXPECT_EQ(mode_of(file), 0600u) << store.name;
    EXPECT_EQ(read_text(outside), "{}\n") << store.name;
  }
}

// Read back, every data file that is a pipe or a folder says the same
// sentence, and none waits on the pipe.
TEST(DataFileNames, EveryDataFileThatIsNoFileSaysSoAlike) {
  const auto file_text = [](const auto& r) { return r ? std::string("read") : settings_load_error_to_string(r.error()); };
  struct Reader {
    std::string file;
    std::function<std::string(const fs::path&)> read;
  } readers[] = {
      {"stock.json", [](const fs::path& d) { auto r = load_inventory(d); return r ? "read" : fmt_core_error(r.error()); }},
      {"costs.json", [&](const fs::path& d) { return file_text(load_cost_rates(d)); }},
      {"machine.json", [&](const fs::path& d) { return file_text(read_settings_file_text(d / "machine.json")); }},
      {"sync.json", [&](const fs::path& d) { return file_text(load_sync_state(d)); }},
      {"admin.json",
       [](const fs::path& d) {
         auto r = verify_admin_pin(d, "1234");
         return r ? "read" : fmt_admin_pin_error(r.error());
       }},
  };
  for (const Reader& reader : readers) {
    for (const bool pipe : {true, false}) {
      base::testing::TempFolder data;
      const fs::path file = data.path() / reader.file;
      if (pipe) {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      } else {
        fs::create_directory(file);
      }
      EXPECT_EQ(reader.read(data.path()), reader.file + " isn't a file.") << (pipe ? "a pipe" : "a folder");
    }
  }
}

}  // namespace
}  // namespace data_names
}  // namespace torvane::core
