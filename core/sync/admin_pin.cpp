/*
 * Keeps one Argon2id hash of a PIN in one JSON file and the count of wrong tries in a second one,
 * and answers by value with an expected or an error variant. Setting, changing and removing all
 * end in write_admin_file; the latter two first pass through verify_admin_pin, the one place that
 * counts tries. Verification reads the hash file, then the tries file, then settles any running
 * wait, and only then looks at the PIN and the stored string. A stored string goes through the
 * parser and the cost bounds here before the Argon2 library runs it. No state is held in memory
 * between calls, so each call reads the files afresh.
 */
#include "core/sync/admin_pin.hpp"

#include <argon2.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <vector>

#include "base/random_bytes.hpp"
#include "base/unicode.hpp"
#include "core/files/atomic_write.hpp"

namespace torvane::core {

namespace {

constexpr std::string_view ADMIN_FILE_NAME = "admin.json";
constexpr std::string_view TRIES_FILE_NAME = "admin-tries.json";

// Parameters of every new hash.
constexpr std::uint32_t NEW_T = 2;
// 19456 KiB is 19 MiB of memory for one hash. Changing these values touches new hashes only,
// because a stored PHC string carries its own m, t and p and is verified with those.
constexpr std::uint32_t NEW_M_KIB = 19456;
constexpr std::uint32_t NEW_P = 1;
constexpr std::size_t SALT_BYTES = 16;
constexpr std::size_t HASH_BYTES = 32;

// The most work one stored string may ask of a verification.
constexpr std::uint32_t MAX_M_KIB = 262144;
// The NEW_ values must stay at or below these three bounds; otherwise check_stored_pin_hash would
// refuse a hash that hash_admin_pin had just made.
constexpr std::uint32_t MAX_T = 16;
constexpr std::uint32_t MAX_P = 8;

std::filesystem::path admin_path(const std::filesystem::path& data_folder) { return data_folder / ADMIN_FILE_NAME; }

std::filesystem::path tries_path(const std::filesystem::path& data_folder) { return data_folder / TRIES_FILE_NAME; }

// The count kept, none for no file; a file that cannot be read or loaded
// counts as the free wrong PINs used up, with no wait running.
PinTries read_pin_tries(const std::filesystem::path& data_folder) {
  auto bytes = base::read_file(tries_path(data_folder), 4096);
  if (!bytes && bytes.error().code == std::errc::no_such_file_or_directory) return PinTries{};
  if (bytes) {
    LoaderSpec<PinTries> spec;
    if (auto tries = load_settings_text(*bytes, spec)) return *tries;
  }
  // This is no error to the caller, so the right PIN still verifies. Since the count is then not
  // zero, that success also writes a fresh tries file over the unusable one.
  PinTries used_up;
  used_up.wrong = free_wrong_pins;
  return used_up;
}

expected<void, AdminPinError> write_pin_tries(const std::filesystem::path& data_folder, const PinTries& tries) {
  auto text = base::json::write_text(tries, base::json::Style::indented);
  // Encoding and writing failures both become Store, which lets verify_admin_pin pass either one
  // on instead of giving an answer whose count was lost.
  if (!text) return unexpected(AdminPinError{AdminPinError::Store{CoreError{CoreError::Encode{std::move(text.error())}}}});
  if (auto w = write_file_atomic(tries_path(data_folder), *text, /*skip_backup=*/true); !w)
    return unexpected(AdminPinError{AdminPinError::Store{std::move(w.error())}});
  return {};
}

// The fraction of a second is dropped, so a 30 second wait begun at 100.9 is kept as begun at 100
// and is over when the clock reaches 130.0.
std::int64_t seconds_of(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The seconds of the wait still to run; restarts a wait whose beginning lies
// ahead of the clock (turned back since), which would otherwise end only when
// the clock caught up again.
expected<std::uint32_t, AdminPinError> pin_wait_left(const std::filesystem::path& data_folder, PinTries& tries,
                                                     std::int64_t now) {
  // A wait of 0 means that none was earned, so `since` has no meaning then and is not compared
  // with the clock.
  if (tries.wait == 0) return 0;
  if (now < tries.since) {
    tries.since = now;
    if (auto w = write_pin_tries(data_folder, tries); !w) return unexpected(std::move(w.error()));
  }
  // With since = 100, wait = 30 and now = 110 this leaves 20. As `since` is no later than now at
  // this point, the result is never more than `wait` and fits 32 bits. A wait that has run out
  // stays in the record and simply gives 0 here.
  const std::int64_t left = tries.since + static_cast<std::int64_t>(tries.wait) - now;
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

AdminPinError damaged(std::string reason) { return AdminPinError{AdminPinError::Damaged{std::move(reason)}}; }

// What reading admin.json gave: no file, a read failure, a load failure or
// the loaded record.
struct NoFile {};
using AdminRead = std::variant<NoFile, base::FileError, SettingsLoadError, AdminFile>;

AdminRead read_admin_file(const std::filesystem::path& data_folder) {
  auto bytes = base::read_file(admin_path(data_folder));
  if (!bytes) {
    // Only a missing file may become NoFile, since callers take that to mean that no PIN is set.
    // Any other read failure keeps its own error.
    if (bytes.error().code == std::errc::no_such_file_or_directory) return NoFile{};
    return std::move(bytes.error());
  }
  auto file = load_admin_file_text(*bytes);
  if (!file) return std::move(file.error());
  return std::move(*file);
}

// A PHC string split into its parts, checked only for its shape:
// $id[$v=version][$name=value(,name=value)*][$salt[$hash]].
struct PhcString {
  std::string_view id;
  std::optional<std::string_view> version;
  std::vector<std::pair<std::string_view, std::string_view>> params;
  std::optional<std::string_view> salt;
  std::optional<std::string_view> hash;
};

bool is_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool is_value_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+' ||
         c == '.' || c == '-';
}
bool is_b64_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+';
}
// Unlike std::all_of, this is false for empty text. The parser relies on that to refuse an empty
// id, name, value, salt or hash, and read_u32 to refuse an empty number.
template <class Pred>
bool all_of(std::string_view s, Pred pred) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// Cuts the text at each '$' and then takes the segments in order, each optional one only if it has
// the right look. "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA" gives five segments: id, version,
// three parameters, salt and hash. The parts are views into `text`, which must outlive the result.
std::optional<PhcString> parse_phc(std::string_view text) {
  if (text.empty() || text.front() != '$') return std::nullopt;
  std::vector<std::string_view> segs;
  std::string_view rest = text.substr(1);
  for (;;) {
    std::size_t at = rest.find('$');
    // For the last segment `at` is npos, and substr then takes all that is left. A closing '$'
    // therefore adds an empty segment, which the checks below refuse. There is at least one
    // segment, so reading the id needs no size test.
    segs.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  PhcString out;
  std::size_t i = 0;
  out.id = segs[i++];
  if (out.id.size() > 32 || !all_of(out.id, is_id_char)) return std::nullopt;
  if (i < segs.size() && segs[i].starts_with("v=")) {
    out.version = segs[i].substr(2);
    if (!all_of(*out.version, is_value_char)) return std::nullopt;
    ++i;
  }
  // An '=' is enough to tell parameters from a salt, because is_b64_char does not admit that
  // character. Base64 padding is refused for the same reason.
  if (i < segs.size() && segs[i].find('=') != std::string_view::npos) {
    std::string_view list = segs[i++];
    for (;;) {
      std::size_t comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      std::string_view name = item.substr(0, eq);
      std::string_view value = item.substr(eq + 1);
      if (!all_of(name, is_id_char) || !all_of(value, is_value_char)) return std::nullopt;
      out.params.emplace_back(name, value);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  if (i < segs.size()) {
    if (!all_of(segs[i], is_b64_char)) return std::nullopt;
    out.salt = segs[i++];
  }
  if (i < segs.size()) {
    if (!all_of(segs[i], is_b64_char)) return std::nullopt;
    out.hash = segs[i++];
  }
  // A segment left over means too many parts or parts out of order, so the whole string is refused
  // rather than read in part.
  if (i < segs.size()) return std::nullopt;
  return out;
}

// A decimal number of 32 bits, digits only, as the library reads it.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (!all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // 4294967295 is the largest number accepted; 4294967296 is reported as out of range and gives no
  // value, so a huge cost cannot wrap round to a small one.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string fmt_admin_pin_error(const AdminPinError& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, AdminPinError::Store>) {
          return fmt_core_error(v.error);
        } else if constexpr (std::is_same_v<T, AdminPinError::BadPin>) {
          return "Use 4 to 8 digits for the PIN.";
        } else if constexpr (std::is_same_v<T, AdminPinError::NoPin>) {
          return "No admin PIN is set.";
        } else if constexpr (std::is_same_v<T, AdminPinError::AlreadySet>) {
          return "An admin PIN is already set. Change it in Settings > Security.";
        } else if constexpr (std::is_same_v<T, AdminPinError::WrongPin>) {
          return "The current PIN is wrong.";
        } else if constexpr (std::is_same_v<T, AdminPinError::Load>) {
          return fmt::format("admin.json {}", fmt_settings_load_error(v.error));
        } else if constexpr (std::is_same_v<T, AdminPinError::Damaged>) {
          return fmt::format(
              "The saved admin PIN is damaged ({}). Delete admin.json in Torvane's data folder to set a new one.",
              v.reason);
        } else if constexpr (std::is_same_v<T, AdminPinError::Read>) {
          if (v.error.refusal != base::FileRefusal::None) return v.error.refusal_sentence(ADMIN_FILE_NAME);
          return fmt::format("Torvane couldn't read admin.json ({}).", v.error.description);
        } else if constexpr (std::is_same_v<T, AdminPinError::Hash>) {
          return fmt::format("Torvane couldn't make a PIN hash ({}).", v.reason);
        } else {
          // Makes a newly added alternative of the variant fail to compile here until it has a
          // sentence of its own.
          static_assert(std::is_same_v<T, AdminPinError::TooManyTries>);
          return fmt::format("Too many wrong PINs. Try again in {} {}.", v.seconds, v.seconds == 1 ? "second" : "seconds");
        }
      },
      e.value);
}

// Also called with ARGON2_DECODING_FAIL for strings that the checks in this namespace turn down,
// so they read the same to the user as strings the library itself cannot decode.
AdminPinError pin_hash_error_to_admin_error(int argon2_code) {
  return damaged(argon2_error_message(argon2_code));
}

RandomSource system_random_source() {
  return [](std::span<std::byte> out) { return base::random_bytes(out); };
}

geometry::field_problem_list validate_admin_file(const AdminFile& file) {
  geometry::field_problem_list list = geometry::new_field_problem_list("");
  // An unset hash is no problem, as that is how a removed PIN is stored; only a hash that is
  // present but blank is reported.
  if (file.pin_hash && base::trim_white_space(*file.pin_hash).empty())
    geometry::push_field_problem_text(list, "pin_hash", "The PIN hash is missing.");
  return list;
}

expected<AdminFile, SettingsLoadError> load_admin_file_text(std::string_view text) {
  LoaderSpec<AdminFile> spec;
  spec.check = &validate_admin_file;
  spec.top_array = TopArray::record;
  return load_settings_text(text, spec);
}

expected<std::string, CoreError> write_admin_file_json(const AdminFile& file) {
  auto text = base::json::write_text(file, base::json::Style::indented);
  if (!text) return unexpected(CoreError{CoreError::Encode{std::move(text.error())}});
  return std::move(*text);
}

bool admin_pin_form_ok(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 8) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

bool admin_pin_is_set(const std::filesystem::path& data_folder) {
  AdminRead read = read_admin_file(data_folder);
  if (std::holds_alternative<NoFile>(read)) return false;
  if (const AdminFile* file = std::get_if<AdminFile>(&read)) return file->pin_hash.has_value();
  // Read and load failures end up here. Answering true makes set_admin_pin refuse, so a file that
  // could not be understood is not overwritten with a new PIN.
  return true;
}

expected<void, AdminPinError> set_admin_pin(const std::filesystem::path& data_folder, std::string_view pin,
                                            const RandomSource& random) {
  if (admin_pin_is_set(data_folder)) return unexpected(AdminPinError{AdminPinError::AlreadySet{}});
  return hash_and_store_admin_pin(data_folder, pin, random);
}

expected<PinHashParams, AdminPinError> check_stored_pin_hash(std::string_view stored) {
  std::optional<PhcString> phc = parse_phc(stored);
  if (!phc) return unexpected(pin_hash_error_to_admin_error(ARGON2_DECODING_FAIL));
  // The parser accepts other ids and a missing salt or hash as good shape, so they are ruled out
  // here. The id has to match because verify_admin_pin calls the library with the Argon2_id type.
  if (phc->id != "argon2id" || !phc->salt || !phc->hash) return unexpected(damaged("not an Argon2id PIN hash"));
  PinHashParams out;
  out.id = std::string(phc->id);
  if (phc->version) {
    // Only that the version is a readable number is checked; a string without one passes with the
    // field left unset.
    out.version = read_u32(*phc->version);
    if (!out.version) return unexpected(pin_hash_error_to_admin_error(ARGON2_DECODING_FAIL));
  }
  // The library reads exactly m, t and p in this order.
  constexpr std::array<std::string_view, 3> names = {"m", "t", "p"};
  // The count is tested first so that the loop can index params[i]. Names are matched by place, so
  // "t=2,m=19456,p=1" is refused although it holds the same values.
  if (phc->params.size() != names.size()) return unexpected(pin_hash_error_to_admin_error(ARGON2_DECODING_FAIL));
  std::array<std::uint32_t, 3> values{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<std::uint32_t> v = read_u32(phc->params[i].second);
    if (phc->params[i].first != names[i] || !v)
      return unexpected(pin_hash_error_to_admin_error(ARGON2_DECODING_FAIL));
    values[i] = *v;
  }
  out.m_kib = values[0];
  out.t = values[1];
  out.p = values[2];
  // Only upper bounds are checked, before the library would allocate m KiB (at most 262144, or 256
  // MiB). Values that are too low, such as t=0, pass here; argon2_verify then returns an error
  // code, which its caller turns into Damaged.
  if (out.m_kib > MAX_M_KIB || out.t > MAX_T || out.p > MAX_P)
    return unexpected(damaged("its cost settings are out of range"));
  return out;
}

PinClock system_pin_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::uint32_t pin_wait_seconds(std::uint32_t wrong) {
  if (wrong < free_wrong_pins) return 0;
  const std::uint32_t doublings = wrong - free_wrong_pins;
  // Keeps the shift small enough for 32 bits: the largest one left is 30 << 15 = 983040. The
  // result is the same as without this line's early return, since the cap already wins at 4
  // doublings, where 480 becomes 300.
  if (doublings >= 16) return longest_pin_wait_seconds;
  return std::min(longest_pin_wait_seconds, first_pin_wait_seconds << doublings);
}

expected<bool, AdminPinError> verify_admin_pin(const std::filesystem::path& data_folder, std::string_view pin,
                                               const PinClock& clock) {
  AdminRead read = read_admin_file(data_folder);
  if (std::holds_alternative<NoFile>(read)) return unexpected(AdminPinError{AdminPinError::NoPin{}});
  if (auto* e = std::get_if<base::FileError>(&read)) return unexpected(AdminPinError{AdminPinError::Read{*e}});
  if (auto* e = std::get_if<SettingsLoadError>(&read)) return unexpected(AdminPinError{AdminPinError::Load{*e}});
  const AdminFile& file = std::get<AdminFile>(read);
  if (!file.pin_hash) return unexpected(AdminPinError{AdminPinError::NoPin{}});
  // The clock is read once, so the check of the old wait and the start of a new one use the same
  // moment.
  const std::int64_t now = seconds_of(clock());
  PinTries tries = read_pin_tries(data_folder);
  auto left = pin_wait_left(data_folder, tries, now);
  if (!left) return unexpected(std::move(left.error()));
  if (*left > 0) return unexpected(AdminPinError{AdminPinError::TooManyTries{*left}});
  // An owning copy, because argon2_verify needs a string that ends in a NUL and a trimmed view
  // does not promise one.
  const std::string stored(base::trim_white_space(*file.pin_hash));
  // Before any look at the stored string, so a PIN of the wrong form never
  // reports damage. It can never be right, so it is no guess to slow.
  if (!admin_pin_form_ok(pin)) return false;
  // Only success or failure matters here; the library parses the string again for itself.
  if (auto checked = check_stored_pin_hash(stored); !checked) return unexpected(std::move(checked.error()));
  // The library compares in constant time with the string's own parameters.
  const int rc = argon2_verify(stored.c_str(), pin.data(), pin.size(), Argon2_id);
  // A mismatch is an ordinary wrong PIN. Any other code means that the comparison was not carried
  // out, so it is reported as damage and does not count as a try.
  if (rc != ARGON2_OK && rc != ARGON2_VERIFY_MISMATCH) return unexpected(pin_hash_error_to_admin_error(rc));
  const bool right = rc == ARGON2_OK;
  if (right) {
    // With nothing to clear, the write is skipped, so an ordinary success does not depend on the
    // tries file being writable. When there is a count, failing to clear it is returned as an
    // error even though the PIN was right.
    if (tries.wrong == 0 && tries.wait == 0) return true;
    if (auto w = write_pin_tries(data_folder, PinTries{}); !w) return unexpected(std::move(w.error()));
    return true;
  }
  // Stops at the largest value, since wrapping round to 0 would hand out the free tries again. An
  // elapsed wait does not lower the count, so the next wrong PIN earns a wait at least as long.
  tries.wrong = tries.wrong == std::numeric_limits<std::uint32_t>::max() ? tries.wrong : tries.wrong + 1;
  tries.wait = pin_wait_seconds(tries.wrong);
  tries.since = now;
  if (auto w = write_pin_tries(data_folder, tries); !w) return unexpected(std::move(w.error()));
  return false;
}

expected<void, AdminPinError> change_admin_pin(const std::filesystem::path& data_folder, std::string_view current,
                                               std::string_view new_pin, const RandomSource& random,
                                               const PinClock& clock) {
  // Checked first, so a mistyped new PIN costs neither an Argon2 run nor a counted try.
  if (!admin_pin_form_ok(new_pin)) return unexpected(AdminPinError{AdminPinError::BadPin{}});
  auto ok = verify_admin_pin(data_folder, current, clock);
  if (!ok) return unexpected(std::move(ok.error()));
  // False covers both a mismatch and a current PIN of the wrong form; errors such as a running
  // wait were passed on unchanged above.
  if (!*ok) return unexpected(AdminPinError{AdminPinError::WrongPin{}});
  return hash_and_store_admin_pin(data_folder, new_pin, random);
}

expected<void, AdminPinError> remove_admin_pin(const std::filesystem::path& data_folder, std::string_view current,
                                               const PinClock& clock) {
  auto ok = verify_admin_pin(data_folder, current, clock);
  if (!ok) return unexpected(std::move(ok.error()));
  if (!*ok) return unexpected(AdminPinError{AdminPinError::WrongPin{}});
  // The file stays, with a null hash, which admin_pin_is_set and verify_admin_pin both treat as no
  // PIN. The tries need no reset here, as the successful verification has already cleared them.
  return write_admin_file(data_folder, std::nullopt);
}

expected<std::string, AdminPinError> hash_admin_pin(std::string_view pin, std::span<const std::byte> salt) {
  // argon2_encodedlen counts the closing NUL, so the buffer has room for the C string the library
  // writes.
  std::string encoded(argon2_encodedlen(NEW_T, NEW_M_KIB, NEW_P, static_cast<std::uint32_t>(salt.size()),
                                        HASH_BYTES, Argon2_id),
                      '\0');
  const int rc = argon2id_hash_encoded(NEW_T, NEW_M_KIB, NEW_P, pin.data(), pin.size(), salt.data(), salt.size(),
                                       HASH_BYTES, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return unexpected(AdminPinError{AdminPinError::Hash{argon2_error_message(rc)}});
  // Cuts the string at the NUL, so that neither it nor any unused bytes after it reach the JSON
  // file.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

expected<void, AdminPinError> hash_and_store_admin_pin(const std::filesystem::path& data_folder,
                                                       std::string_view pin, const RandomSource& random) {
  // The only check of the form on the way from set_admin_pin, and hash_admin_pin makes none, so it
  // has to stay ahead of the hashing.
  if (!admin_pin_form_ok(pin)) return unexpected(AdminPinError{AdminPinError::BadPin{}});
  std::array<std::byte, SALT_BYTES> salt{};
  // Returning here keeps the zero-filled array from being used as a salt when the random source
  // fails.
  if (auto r = random(salt); !r) return unexpected(AdminPinError{AdminPinError::Hash{r.error().message}});
  auto encoded = hash_admin_pin(pin, salt);
  if (!encoded) return unexpected(std::move(encoded.error()));
  // Writing comes last, so a failure in any step above leaves the stored PIN as it was.
  return write_admin_file(data_folder, std::move(*encoded));
}

expected<void, AdminPinError> write_admin_file(const std::filesystem::path& data_folder,
                                               const std::optional<std::string>& pin_hash) {
  auto text = write_admin_file_json(AdminFile{CURRENT_SCHEMA, pin_hash});
  if (!text) return unexpected(AdminPinError{AdminPinError::Store{std::move(text.error())}});
  if (auto w = write_file_atomic(admin_path(data_folder), *text, /*skip_backup=*/true); !w)
    return unexpected(AdminPinError{AdminPinError::Store{std::move(w.error())}});
  return {};
}

}  // namespace torvane::core
