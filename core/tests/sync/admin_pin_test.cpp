// The admin PIN: known Argon2id answers, whether a PIN counts as set, the
// order of the checks on a stored hash, and setting, changing and removing.
// Each Argon2 run costs tens of milliseconds, so most cases store ready-made
// strings instead of hashing.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/sync/admin_pin.hpp"

namespace {
using namespace torvane::core;
namespace fs = std::filesystem;
using torvane::expected;
using torvane::unexpected;

// Made with the argon2 command line: echo -n PIN | argon2 SALT -id -t 2 -k 19456 -p 1 -l 32 -e
constexpr const char* KNOWN_1234 =
    "$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$E/4dTxxhtsDeiYgvRBqRxyC7IJ9jaR4ywszVocQ+4aw";
// A second PIN with a second salt, so that a fixed or cached answer could not satisfy both known
// results.
constexpr const char* KNOWN_98765432 =
    "$argon2id$v=19$m=19456,t=2,p=1$b3RoZXJzYWx0b3RoZXJzYWx0$vPWqTtraoI2oHGfQi1Rfj/QDu6Dd9X1YzBAXkrL+jbs";
// The same PIN 1234 and salt with -i, -d and -t 3.
constexpr const char* ARGON2I_1234 =
    "$argon2i$v=19$m=19456,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$pnRG8eJiL+GZnfE2JV36jZIoJA3ooyH3XnRK7qDRU74";
// Like the -i string, this one is well formed and made from the right PIN, so a refusal can only
// come from its Argon2 type.
constexpr const char* ARGON2D_1234 =
    "$argon2d$v=19$m=19456,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$Q72nu4/9EYt9wx6D43RQmBVMpziSeyRdPonrq5LWIHs";
// Verifies only if the time cost is read from the string: hashing 1234 with t=2 would give a
// different result.
constexpr const char* T3_1234 =
    "$argon2id$v=19$m=19456,t=3,p=1$c29tZXNhbHRzb21lc2FsdA$SxhV88v8fN/Nu50iIxd5jdAYDDajrlelXbkMfOEAgs4";
// -t 1 -k 262144: at the memory bound.
constexpr const char* M262144_1234 =
    "$argon2id$v=19$m=262144,t=1,p=1$c29tZXNhbHRzb21lc2FsdA$H6dXrag4rK4DlEaIMbx67g8CeZiJtjfq2qaXD0vpkbE";
// The salt and hash parts of KNOWN_1234, for strings with other parameters in front. The hash
// belongs to m=19456,t=2,p=1 only, so such strings serve to test parsing and bounds, not a
// matching PIN.
constexpr const char* SALT_AND_HASH = "$c29tZXNhbHRzb21lc2FsdA$E/4dTxxhtsDeiYgvRBqRxyC7IJ9jaR4ywszVocQ+4aw";

// Puts the parameter text in unchecked, so that cases can also pass a wrong order, a missing field
// or a negative number.
std::string with_params(const std::string& params) { return "$argon2id$v=19$" + params + SALT_AND_HASH; }

// hash_admin_pin takes its salt as raw bytes, while the test vectors hold it as text.
std::vector<std::byte> bytes_of(std::string_view s) {
  std::vector<std::byte> out;
  for (char c : s) out.push_back(static_cast<std::byte>(c));
  return out;
}

// Stands in for the random source and fills the requested span with the salt text, repeated if the
// span is longer. The salt must not be empty, because its size is the divisor of the index. It is
// captured by value, so the source can outlive the argument.
RandomSource fixed_source(std::string salt) {
  return [salt](std::span<std::byte> out) -> expected<void, torvane::base::Error> {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(salt[i % salt.size()]);
    return {};
  };
}

const std::string DAMAGED_PREFIX = "The saved admin PIN is damaged (";
const std::string DAMAGED_SUFFIX = "). Delete admin.json in Torvane's data folder to set a new one.";
// Builds the full message around one reason, so the cases below name only what differs between
// them.
std::string damaged_text(const std::string& reason) { return DAMAGED_PREFIX + reason + DAMAGED_SUFFIX; }

// Gives each test its own data folder, named after the test and the process id, so that parallel
// runs do not share an admin.json or a count of wrong PINs.
class AdminPinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("torvane_admin_pin_") + info->name() + "_" + std::to_string(::getpid()));
    // A run that ended early can leave a folder with the same name, and an old admin.json in it
    // would count as a set PIN.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path admin() const { return dir_ / "admin.json"; }
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the next call reads it.
  void put(const std::string& text) const { std::ofstream(admin(), std::ios::binary) << text; }
  // The hash goes into the JSON without escaping. A backslash and an n in the argument therefore
  // become a JSON line break, which the trimming case relies on.
  void put_hash(const std::string& hash) const { put("{\"schema\": 3, \"pin_hash\": \"" + hash + "\"}"); }
  std::string contents() const {
    std::ifstream in(admin(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads the hash through the program's own loader. A file that does not load fails the test
  // here, and both that and a null hash return an empty string.
  std::string stored_hash() const {
    auto file = load_admin_file_text(contents());
    EXPECT_TRUE(file.has_value());
    return file && file->pin_hash ? *file->pin_hash : std::string();
  }

  // The verification's answer as text: "true", "false" or the error's text.
  std::string verify_text(std::string_view pin) const {
    // Uses the real clock, and wrong PINs are counted in the data folder. Tests that go through
    // this helper must stay below five wrong PINs in a row, or they get the waiting message
    // instead.
    auto r = verify_admin_pin(dir_, pin);
    if (!r) return fmt_admin_pin_error(r.error());
    return *r ? "true" : "false";
  }

  fs::path dir_;
};

// Hashes the PIN with the argon2 command and returns its one line of output, or an empty string if
// the command cannot be started. printf '%s' adds no line break, which would otherwise be hashed
// as part of the PIN. Both arguments stand between single quotes in the shell, so they must not
// contain one.
std::string run_cli(const std::string& pin, const std::string& salt) {
  const std::string cmd = "printf '%s' '" + pin + "' | argon2 '" + salt + "' -id -t 2 -k 19456 -p 1 -l 32 -e";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(AdminPinHash, KnownAnswersMatchTheReferenceCommandLine) {
  struct Vector {
    std::string pin, salt;
    const char* expected;
  };
  const std::vector<Vector> vectors = {{"1234", "somesaltsomesalt", KNOWN_1234},
                                       {"98765432", "othersaltothersalt", KNOWN_98765432}};
  // Without the command line tool the fixed strings are still compared; only the recomputation is
  // left out.
  const bool have_cli = ::access("/usr/bin/argon2", X_OK) == 0;
  for (const Vector& v : vectors) {
    auto h = hash_admin_pin(v.pin, bytes_of(v.salt));
    ASSERT_TRUE(h.has_value()) << v.pin;
    EXPECT_EQ(*h, v.expected);
    if (have_cli) {
      EXPECT_EQ(run_cli(v.pin, v.salt), v.expected);
    }
  }
  // Comes after the loop because skipping ends the test at once, and the comparisons with the
  // fixed strings must have run by then.
  if (!have_cli) GTEST_SKIP() << "argon2 command line not installed; recomputation skipped";
}

TEST_F(AdminPinTest, StoringWritesTheFileWithTheInjectedSalt) {
  ASSERT_TRUE(hash_and_store_admin_pin(dir_, "1234", fixed_source("somesaltsomesalt")).has_value());
  // Compares the exact bytes: two-space indent, schema before pin_hash and a line break at the
  // end. With the salt fixed, the hash is the known answer too.
  EXPECT_EQ(contents(), std::string("{\n  \"schema\": 3,\n  \"pin_hash\": \"") + KNOWN_1234 + "\"\n}\n");
  // A backup would be a second copy of a PIN hash beside the live file, so none may be left.
  EXPECT_FALSE(fs::exists(dir_ / "admin.json.bak"));
  EXPECT_FALSE(fs::exists(dir_ / "admin.json.tmp"));
}

TEST_F(AdminPinTest, SetVerifyRemoveAndSetAgain) {
  EXPECT_FALSE(admin_pin_is_set(dir_));
  EXPECT_EQ(verify_text("1234"), "No admin PIN is set.");

  ASSERT_TRUE(set_admin_pin(dir_, "1234").has_value());
  EXPECT_TRUE(admin_pin_is_set(dir_));
  auto file = load_admin_file_text(contents());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->schema, 3u);
  // Kept for the end of the test, where the same PIN is set again.
  const std::string first = stored_hash();
  // The lengths follow from base64 without padding: 22 characters hold a 16-byte salt (128 bits at
  // 6 per character, rounded up) and 43 hold a 32-byte hash (256 bits).
  EXPECT_TRUE(std::regex_match(
      first, std::regex(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
      << first;
  EXPECT_EQ(verify_text("1234"), "true");
  EXPECT_EQ(verify_text("1235"), "false");

  // Setting is refused while a PIN is set, so the first one has to be removed before the second
  // call can succeed.
  ASSERT_TRUE(remove_admin_pin(dir_, "1234").has_value());
  EXPECT_FALSE(admin_pin_is_set(dir_));
  ASSERT_TRUE(set_admin_pin(dir_, "1234").has_value());
  EXPECT_NE(stored_hash(), first) << "each hash takes a new salt";
}

// A PIN counts as not set only if there is no file, or if the file loads and its hash is null or
// left out. Whatever cannot be read counts as set, so a damaged file does not pass for an open
// one.
TEST_F(AdminPinTest, AnyDoubtCountsAsASetPin) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
    bool set;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, false},
      {"bad JSON", "{\"schema\": 3,", true},
      {"no schema", "{\"pin_hash\": null}", true},
      {"newer schema", "{\"schema\": 4, \"pin_hash\": null}", true},
      {"third key", "{\"schema\": 3, \"pin_hash\": null, \"extra\": 1}", true},
      {"blank hash", "{\"schema\": 3, \"pin_hash\": \"   \"}", true},
      {"hash null", "{\"schema\": 3, \"pin_hash\": null}", false},
      {"hash left out", "{\"schema\": 3}", false},
      {"schema 1, hash null", "{\"schema\": 1, \"pin_hash\": null}", false},
      {"array too short", "[3]", true},
      {"hash present", std::string("{\"schema\": 3, \"pin_hash\": \"") + KNOWN_1234 + "\"}", true},
      {"hash present but damaged", "{\"schema\": 3, \"pin_hash\": \"nonsense\"}", true},
  };
  for (const Case& c : cases) {
    // Clears the previous case's file, so that the case without text really runs with no file.
    fs::remove_all(admin());
    if (c.text) put(*c.text);
    EXPECT_EQ(admin_pin_is_set(dir_), c.set) << c.name;
  }
  fs::remove_all(admin());
  // A directory exists under the name but cannot be read as a file, so it falls on the side of
  // doubt; a missing data folder does not.
  fs::create_directory(admin());
  EXPECT_TRUE(admin_pin_is_set(dir_)) << "a directory named admin.json";
  EXPECT_TRUE(admin_pin_is_set(dir_ / "missing-folder") == false) << "no data folder is no file";
}

// Checks run in stages, and the first that fails gives the answer: the form of the typed PIN, the
// file itself, the parts of the stored string, the cost bounds, and last the Argon2 library. Two
// faults in one case show the order, as with "12a4" against "nonsense", which is false rather than
// damaged.
TEST_F(AdminPinTest, VerificationChecksTheStoredStringInOrder) {
  struct Case {
    std::string stored;
    const char* pin;
    std::string answer;
  };
  const std::string not_id = damaged_text("not an Argon2id PIN hash");
  const std::string cost = damaged_text("its cost settings are out of range");
  const std::string decoding = damaged_text("Decoding failed");
  const std::vector<Case> cases = {
      {KNOWN_1234, "1234", "true"},
      {KNOWN_1234, "4321", "false"},
      {std::string("  ") + KNOWN_1234 + "\\n", "1234", "true"},  // trimmed before use
      {T3_1234, "1234", "true"},                                  // its own parameters, not the new ones
      {KNOWN_98765432, "98765432", "true"},
      {ARGON2I_1234, "1234", not_id},
      {ARGON2D_1234, "1234", not_id},
      {"$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHRzb21lc2FsdA", "1234", not_id},  // no hash
      {"$argon2id$v=19$m=19456,t=2,p=1", "1234", not_id},                         // no salt
      {with_params("m=524288,t=2,p=1"), "1234", cost},
      {with_params("m=19456,t=17,p=1"), "1234", cost},
      {with_params("m=19456,t=2,p=9"), "1234", cost},
      {with_params("m=99999999999,t=2,p=1"), "1234", decoding},  // wider than 32 bits
      {with_params("t=2,m=19456,p=1"), "1234", decoding},
      {with_params("m=19456,t=2"), "1234", decoding},
      {with_params("m=19456,t=-2,p=1"), "1234", decoding},
      {"nonsense", "1234", decoding},
      {"$argon2id$$v=19", "1234", decoding},
      // Parses and stays inside the bounds, but the library refuses it.
      {with_params("m=7,t=2,p=1"), "1234", damaged_text("Memory cost is too small")},
      // A PIN of the wrong form is false before the stored string is looked at.
      {"nonsense", "12a4", "false"},
      {with_params("m=524288,t=2,p=1"), "123", "false"},
      {ARGON2I_1234, "123456789", "false"},
  };
  for (const Case& c : cases) {
    // Only admin.json is replaced, so the count of wrong PINs carries over between cases. The one
    // well-formed wrong guess, 4321, is followed by a right PIN. The long run of damaged strings
    // still gets its own messages and no wait, so those failures are not counted as guesses.
    put_hash(c.stored);
    EXPECT_EQ(verify_text(c.pin), c.answer) << c.stored << " / " << c.pin;
  }

  // From here the file itself is at fault, so the answers are the loader's messages rather than
  // the text about a damaged PIN.
  put("{\"schema\": 3, \"pin_hash\": \"   \"}");
  EXPECT_EQ(verify_text("1234"), "admin.json has settings problems: The PIN hash is missing.");
  put("{\"schema\": 3, \"pin_hash\": null, \"extra\": 1}");
  // Only the start of the message and the name of the unknown field are fixed; the wording of the
  // JSON detail between them is left open.
  EXPECT_THAT(verify_text("1234"), ::testing::StartsWith("admin.json isn't valid settings JSON ("));
  EXPECT_THAT(verify_text("1234"), ::testing::HasSubstr("`extra`"));
  put("{\"schema\": 3}");
  EXPECT_EQ(verify_text("1234"), "No admin PIN is set.");
  // The file has to go first, because a directory cannot be created over it.
  fs::remove_all(admin());
  fs::create_directory(admin());
  EXPECT_EQ(verify_text("1234"), "admin.json isn't a file.");
}

// check_stored_pin_hash gets no PIN, so the largest allowed costs can be tested without paying for
// an Argon2 run at 256 MiB and 16 passes.
TEST(AdminPinHash, CostBoundsAreInclusive) {
  for (const std::string& s : {with_params("m=262144,t=16,p=8"), std::string(M262144_1234)}) {
    auto p = check_stored_pin_hash(s);
    ASSERT_TRUE(p.has_value()) << s;
  }
  auto p = check_stored_pin_hash(with_params("m=262144,t=16,p=8"));
  EXPECT_EQ(p->m_kib, 262144u);
  EXPECT_EQ(p->t, 16u);
  EXPECT_EQ(p->p, 8u);
  // 19 is the decimal v= field of the string, taken over as it stands.
  EXPECT_EQ(p->version, 19u);
  // Each string goes one step over a single bound (262145, 17 or 9) and keeps the other two in
  // range, so the refusal comes from that one value.
  for (const char* over : {"m=262145,t=1,p=1", "m=19456,t=17,p=1", "m=19456,t=1,p=9"}) {
    auto e = check_stored_pin_hash(with_params(over));
    ASSERT_FALSE(e.has_value()) << over;
    EXPECT_EQ(fmt_admin_pin_error(e.error()), damaged_text("its cost settings are out of range"));
  }
}

TEST_F(AdminPinTest, ChangeAndRemove) {
  put_hash(KNOWN_1234);
  // Turns a result without a value into text, so that success and the different errors can be
  // compared in the same way.
  auto text_of = [](const expected<void, AdminPinError>& r) { return r ? std::string("ok") : fmt_admin_pin_error(r.error()); };

  EXPECT_EQ(text_of(change_admin_pin(dir_, "9999", "123")), "Use 4 to 8 digits for the PIN.")
      << "the new PIN's form comes before the current PIN";
  // This and the 4321 below are the only counted guesses before the right PIN: two, well under the
  // five that bring a wait. The real clock therefore plays no part.
  EXPECT_EQ(text_of(change_admin_pin(dir_, "9999", "5678")), "The current PIN is wrong.");
  // A current PIN of the wrong form gets the same answer as a wrong one; the message about 4 to 8
  // digits is kept for new PINs.
  EXPECT_EQ(text_of(remove_admin_pin(dir_, "12")), "The current PIN is wrong.");
  EXPECT_EQ(text_of(remove_admin_pin(dir_, "4321")), "The current PIN is wrong.");
  EXPECT_EQ(text_of(set_admin_pin(dir_, "5678")), "An admin PIN is already set. Change it in Settings > Security.");
  EXPECT_EQ(stored_hash(), KNOWN_1234) << "every failure leaves the file as it was";

  EXPECT_EQ(text_of(change_admin_pin(dir_, "1234", "56789012", fixed_source("othersaltothersalt"))), "ok");
  EXPECT_EQ(verify_text("56789012"), "true");
  EXPECT_EQ(verify_text("1234"), "false");

  EXPECT_EQ(text_of(remove_admin_pin(dir_, "56789012")), "ok");
  // Removing a PIN keeps the file and writes null for the hash, which then reads as no PIN set.
  EXPECT_EQ(contents(), "{\n  \"schema\": 3,\n  \"pin_hash\": null\n}\n");
  EXPECT_FALSE(fs::exists(dir_ / "admin.json.bak"));
  EXPECT_FALSE(admin_pin_is_set(dir_));
  EXPECT_EQ(text_of(remove_admin_pin(dir_, "56789012")), "No admin PIN is set.");

  // Errors of the verification pass through unchanged.
  put_hash(ARGON2I_1234);
  // A stored hash that cannot be used blocks changing and removing even with the right PIN,
  // because both verify the current PIN first.
  EXPECT_EQ(text_of(change_admin_pin(dir_, "1234", "5678")), damaged_text("not an Argon2id PIN hash"));
  EXPECT_EQ(text_of(remove_admin_pin(dir_, "1234")), damaged_text("not an Argon2id PIN hash"));
}

// Five wrong PINs in a row cost nothing; each one after them is followed by
// a wait that doubles up to five minutes, in which every try is refused
// unlooked at. The count lives in the data folder, so a new process (a
// restart) finds the wait; a clock turned back cannot stretch it; the right
// PIN ends the count.
TEST_F(AdminPinTest, WrongPinsInARowAreSlowedUntilTheRightOne) {
  using namespace std::chrono_literals;
  put_hash(KNOWN_1234);
  // A fixed instant, 20000 days after the epoch, that moves only when the test moves it. The waits
  // can thus be checked to the second without sleeping.
  std::chrono::system_clock::time_point now{std::chrono::hours(24 * 20000)};
  // Captures now by reference, so each step of the time below is seen by the next call.
  const PinClock clock = [&] { return now; };
  const auto verify = [&](std::string_view pin) {
    auto r = verify_admin_pin(dir_, pin, clock);
    return r ? std::string(*r ? "true" : "false") : fmt_admin_pin_error(r.error());
  };
  const auto waiting = [](int seconds) {
    return "Too many wrong PINs. Try again in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
  };
  // These four and the 0001 below make five counted guesses. If "12" counted as well, 0001 would
  // already meet the wait and not answer false.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(verify("0000"), "false") << i;
  EXPECT_EQ(verify("12"), "false") << "a PIN of the wrong form is no guess";
  EXPECT_EQ(verify("0001"), "false");
  EXPECT_EQ(verify("1234"), waiting(30)) << "not even the right PIN is looked at";
  // The wait doubles from 30 to 240 seconds; the next step would be 480 and is cut to 300, where
  // it stays.
  const int waits[] = {30, 60, 120, 240, 300, 300};
  // Each round tries one second before the wait ends and again exactly at its end. In the first
  // round that is 29 seconds, with 1 left, then 30, where the guess is looked at, found wrong and
  // starts a wait of 60. The loop stops one short of the list because it reads waits[i + 1].
  for (std::size_t i = 0; i + 1 < std::size(waits); ++i) {
    now += std::chrono::seconds(waits[i] - 1);
    EXPECT_EQ(verify("0002"), waiting(1)) << i;
    now += 1s;
    EXPECT_EQ(verify("0002"), "false") << i;
    EXPECT_EQ(verify("0002"), waiting(waits[i + 1])) << i;
  }
  // Every call reads the count from the folder, as a restarted program does.
  EXPECT_TRUE(fs::exists(dir_ / "admin-tries.json"));
  // The last round left a wait of 300 seconds. A refused try does not lengthen it: after 100
  // seconds 200 are left.
  now += 100s;
  EXPECT_EQ(verify("1234"), waiting(200));
  // A clock turned back a day starts the wait again from then, no longer.
  now -= 24h;
  // Measured from the old time, the wait would have a day added to it. It is set to the full 300
  // seconds from the new time instead, and the right PIN works once they have passed.
  EXPECT_EQ(verify("1234"), waiting(300));
  now += 300s;
  EXPECT_EQ(verify("1234"), "true");
  // All five are looked at again, which shows that the right PIN cleared the count and did not
  // merely end the wait.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(verify("0000"), "false") << "the count began again " << i;
  EXPECT_EQ(verify("1234"), waiting(30));
  now += 30s;
  EXPECT_EQ(verify("1234"), "true");
  // Changing and removing ask for the current PIN: they count the same.
  for (int i = 0; i < 5; ++i) {
    // The new PIN has a valid form, so each failure comes from the wrong current PIN and is
    // counted. The test clock is passed along so that the wait starts at the test's time.
    auto changed = change_admin_pin(dir_, "0000", "5678", system_random_source(), clock);
    ASSERT_FALSE(changed);
    EXPECT_EQ(fmt_admin_pin_error(changed.error()), "The current PIN is wrong.");
  }
  // The PIN is right, but the five failed changes have started a wait that holds for removing too:
  // the functions share one count.
  auto removed = remove_admin_pin(dir_, "1234", clock);
  ASSERT_FALSE(removed);
  EXPECT_EQ(fmt_admin_pin_error(removed.error()), waiting(30));
  EXPECT_EQ(stored_hash(), KNOWN_1234);
  // A count that cannot be read counts as the free tries used up.
  now += 30s;
  // The 30 seconds have passed, so no wait hides the effect of the broken file. One guess is still
  // looked at, and the wait after it is 60 seconds, that of the sixth wrong PIN in a row and not
  // of the first.
  std::ofstream(dir_ / "admin-tries.json") << "{";
  EXPECT_EQ(verify("0000"), "false");
  EXPECT_EQ(verify("0000"), waiting(60));
}

TEST_F(AdminPinTest, PinsOfTheWrongFormAreRefused) {
  // Signs, letters, inner and outer spaces are refused without trimming. The escaped string is
  // eight bytes long, an allowed length, but its bytes are not the ASCII digits 0 to 9.
  for (const char* pin : {"123", "123456789", "12a4", " 1234", "1234 ", "12 34", "+1234",
                          "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", ""}) {
    auto r = set_admin_pin(dir_, pin);
    ASSERT_FALSE(r.has_value()) << pin;
    EXPECT_EQ(fmt_admin_pin_error(r.error()), "Use 4 to 8 digits for the PIN.") << pin;
    EXPECT_FALSE(fs::exists(admin())) << pin;
  }
  put_hash(KNOWN_1234);
  // The same mistakes that are an error for a new PIN are a plain false when verifying.
  for (const char* pin : {"123", "123456789", " 1234", "1234\n"}) EXPECT_EQ(verify_text(pin), "false") << pin;
  // Four and eight digits are both allowed. The PIN is text and not a number, so one of zeros only
  // is as good as another.
  EXPECT_TRUE(admin_pin_form_ok("0000"));
  EXPECT_TRUE(admin_pin_form_ok("99999999"));
}

TEST_F(AdminPinTest, HashAndStoreFailures) {
  // A random source that reports an error, so that no salt can be made. Its text must appear in
  // the message shown to the user.
  auto failing = [](std::span<std::byte>) -> expected<void, torvane::base::Error> {
    return unexpected(torvane::base::Error{"no entropy"});
  };
  auto r = set_admin_pin(dir_, "1234", failing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(fmt_admin_pin_error(r.error()), "Torvane couldn't make a PIN hash (no entropy).");
  // The hash is made before the file is touched, so a failure there leaves nothing on disk.
  EXPECT_FALSE(fs::exists(admin()));

  // A data folder that is a file cannot take admin.json.
  std::ofstream(dir_ / "file") << "x";
  // The hash itself succeeds here and only the write fails, which is why the error must be of the
  // Store kind.
  auto w = hash_and_store_admin_pin(dir_ / "file", "1234", fixed_source("somesaltsomesalt"));
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().is<AdminPinError::Store>());
  EXPECT_THAT(fmt_admin_pin_error(w.error()), ::testing::StartsWith("Torvane couldn't save "));
}

TEST(AdminFileForm, ReadAndWrite) {
  struct Case {
    const char* text;
    std::string answer;  // the pin_hash read, "null", or the load error's text
  };
  const std::vector<Case> cases = {
      {"{\"schema\": 3, \"pin_hash\": \"$x\"}", "$x"},
      {"{\"pin_hash\": \"$x\", \"schema\": 3}", "$x"},
      {"{\"schema\": 2, \"pin_hash\": \"$x\"}", "$x"},
      {"{\"schema\": 3}", "null"},
      // The whole file in the record's array form: the version comes first.
      {"[3, \"$x\"]", "$x"},
      {"[2, null]", "null"},
      {"[3]", "isn't valid settings JSON (invalid length 1, expected struct AdminFile with 2 elements"},
      {"[3, \"$x\"", "isn't valid settings JSON (EOF while parsing a list"},
      {"[3, \"$x\", 1]", "isn't valid settings JSON (trailing characters"},
      {"[4, {\"later\": 1}]", "was made by a newer version of Torvane (schema 4)"},
      {"[]", "has no schema version"},
      {"{\"schema\": 3, \"pin_hash\": null, \"pin_hash\": null}", "isn't valid settings JSON (duplicate field `pin_hash`"},
      {"{\"schema\": 3, \"pin\": null}", "isn't valid settings JSON (unknown field `pin`, expected `schema` or `pin_hash`"},
      {"{\"pin_hash\": null}", "has no schema version"},
      {"{\"schema\": 0}", "uses an old format (schema 0) that this version of Torvane can't read"},
      {"{\"schema\": 3, \"pin_hash\": \"\"}", "has settings problems: The PIN hash is missing."},
  };
  // Folds the three possible outcomes into one text: the hash, "null" for a file without one, or
  // the load error. Only the start is compared, so the table can leave out the end of the longer
  // JSON messages.
  for (const Case& c : cases) {
    auto f = load_admin_file_text(c.text);
    const std::string got = f ? (f->pin_hash ? *f->pin_hash : "null") : fmt_settings_load_error(f.error());
    EXPECT_THAT(got, ::testing::StartsWith(c.answer)) << c.text;
    if (f) {
      // Older files come out with the current schema number: the rows with schema 2 load as 3.
      EXPECT_EQ(f->schema, 3u) << c.text;
    }
  }
  // The \t is a JSON escape, so the hash is a space and a tab: blank text is refused like the
  // empty string in the table.
  auto blank = load_admin_file_text("{\"schema\": 3, \"pin_hash\": \" \\t\"}");
  ASSERT_FALSE(blank.has_value());
  const auto* problems = blank.error().get<SettingsLoadError::Problems>();
  ASSERT_NE(problems, nullptr);
  ASSERT_EQ(problems->problems.problems.size(), 1u);
  // The problem carries the field's path, so the settings problem can be tied to pin_hash and not
  // just to the file.
  EXPECT_EQ(problems->problems.problems[0].path, "pin_hash");

  EXPECT_EQ(*write_admin_file_json(AdminFile{3, std::string("$h")}),
            "{\n  \"schema\": 3,\n  \"pin_hash\": \"$h\"\n}\n");
  // A default record is already a valid file without a PIN: schema 3, with the null written out
  // and not left away.
  EXPECT_EQ(*write_admin_file_json(AdminFile{}), "{\n  \"schema\": 3,\n  \"pin_hash\": null\n}\n");
}

}  // namespace
