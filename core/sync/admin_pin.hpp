// The admin PIN: `admin.json` in the data folder holds nothing but an Argon2id
// hash of it. Tells whether a PIN is set, sets, verifies, changes and removes
// it. No error text ever holds a PIN; a damaged file counts as a set PIN.
// Wrong PINs are slowed: `admin-tries.json` beside it counts the wrong PINs
// in a row and the wait they have earned, so a restart keeps the wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/files.hpp"
#include "base/json/record.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

// The content of `admin.json`. `pin_hash` is a PHC string, unset while no
// PIN is set; it is always written (as null when unset).
struct AdminFile {
  std::uint32_t schema = CURRENT_SCHEMA;
  std::optional<std::string> pin_hash;
};
template <class V>
void fields(V& v, AdminFile& a) {
  v.record("AdminFile", base::json::refuse_unknown);
  v("schema", a.schema);
  v("pin_hash", a.pin_hash);
}

struct AdminPinError {
  // Writing admin.json failed.
  struct Store {
    CoreError error;
  };
  // A PIN to be stored is not 4 to 8 ASCII digits.
  struct BadPin {};
  // Verifying while no PIN is set.
  struct NoPin {};
  // Setting a first PIN while one is set (or the file is in doubt).
  struct AlreadySet {};
  // The current PIN given to change or remove does not match.
  struct WrongPin {};
  // admin.json was read but could not be loaded.
  struct Load {
    SettingsLoadError error;
  };
  // The stored hash cannot be used.
  struct Damaged {
    std::string reason;
  };
  // admin.json exists but could not be read.
  struct Read {
    base::FileError error;
  };
  // No hash could be made.
  struct Hash {
    std::string reason;
  };
  // Too many wrong PINs in a row: no PIN is looked at for `seconds` more.
  struct TooManyTries {
    std::uint32_t seconds = 0;
  };
  std::variant<Store, BadPin, NoPin, AlreadySet, WrongPin, Load, Damaged, Read, Hash, TooManyTries> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// The error's one user sentence.
std::string fmt_admin_pin_error(const AdminPinError& e);

// Damaged, carrying the hashing library's text for one of its error codes.
AdminPinError pin_hash_error_to_admin_error(int argon2_code);

// Fills the whole span with secret random bytes, or says why it could not.
using RandomSource = std::function<expected<void, base::Error>(std::span<std::byte>)>;
// The kernel's random source (getrandom).
RandomSource system_random_source();

// The wall clock a wrong PIN's wait is measured on.
using PinClock = std::function<std::chrono::system_clock::time_point()>;
PinClock system_pin_clock();

// The count of wrong PINs in a row and the wait the last one earned, as
// `admin-tries.json` keeps them.
struct PinTries {
  std::uint32_t schema = CURRENT_SCHEMA;
  std::uint32_t wrong = 0;
  // When the wait began, in seconds since 1970 on the PIN clock, and how
  // long it is.
  std::int64_t since = 0;
  std::uint32_t wait = 0;
};
template <class V>
void fields(V& v, PinTries& t) {
  v.record("PinTries", base::json::refuse_unknown);
  v("schema", t.schema);
  v("wrong", t.wrong);
  v("since", t.since);
  v("wait", t.wait);
}

// Wrong PINs in a row that cost nothing; each one after them waits twice as
// long as the one before, from first_pin_wait up to longest_pin_wait.
inline constexpr std::uint32_t free_wrong_pins = 5;
inline constexpr std::uint32_t first_pin_wait_seconds = 30;
inline constexpr std::uint32_t longest_pin_wait_seconds = 300;

// The wait earned by the wrong-th wrong PIN in a row (0 for the free ones).
std::uint32_t pin_wait_seconds(std::uint32_t wrong);

// A present pin_hash holding nothing but white space is the problem
// `pin_hash`: "The PIN hash is missing.".
geometry::field_problem_list validate_admin_file(const AdminFile& file);

// The bytes of `admin.json` under the data-file schema rules, then
// validate_admin_file.
expected<AdminFile, SettingsLoadError> load_admin_file_text(std::string_view text);

// The file's text: indented by two spaces, both keys, one final LF.
expected<std::string, CoreError> write_admin_file_json(const AdminFile& file);

// True when a PIN is 4 to 8 bytes, each an ASCII digit; nothing is trimmed.
bool admin_pin_form_ok(std::string_view pin);

// False only when admin.json is absent or loads with no hash: any doubt
// (unreadable, unloadable) counts as set, keeping admin mode locked.
bool admin_pin_is_set(const std::filesystem::path& data_folder);

// AlreadySet when a PIN is set, else hash_and_store_admin_pin.
expected<void, AdminPinError> set_admin_pin(const std::filesystem::path& data_folder, std::string_view pin,
                                            const RandomSource& random = system_random_source());

// True on a match. A PIN of the wrong form answers false before the stored
// string is looked at. The stored string must be Argon2id with m <= 262144,
// t <= 16 and p <= 8 before the library runs it; otherwise Damaged.
// While a wrong PIN's wait runs, every try is TooManyTries before any PIN is
// looked at. A wrong PIN of the right form counts; past the free ones it
// starts a wait (pin_wait_seconds), kept in admin-tries.json; a count that
// cannot be kept is the Store error, not a silent free try. The right PIN
// ends the count. A tries file that cannot be read counts as the free
// wrong PINs used up; a clock turned back starts the wait again from now.
expected<bool, AdminPinError> verify_admin_pin(const std::filesystem::path& data_folder, std::string_view pin,
                                               const PinClock& clock = system_pin_clock());

// BadPin for a new PIN of the wrong form (before the current one is looked
// at), WrongPin for a current PIN that does not verify, then a new hash.
expected<void, AdminPinError> change_admin_pin(const std::filesystem::path& data_folder, std::string_view current,
                                               std::string_view new_pin,
                                               const RandomSource& random = system_random_source(),
                                               const PinClock& clock = system_pin_clock());

// WrongPin unless the current PIN verifies; then admin.json keeps a null hash.
expected<void, AdminPinError> remove_admin_pin(const std::filesystem::path& data_folder, std::string_view current,
                                               const PinClock& clock = system_pin_clock());

// Checks the PIN's form, takes a 16-byte salt from `random`, hashes with
// Argon2id (t=2, m=19456 KiB, p=1, 32 bytes) and stores the PHC string.
expected<void, AdminPinError> hash_and_store_admin_pin(const std::filesystem::path& data_folder,
                                                       std::string_view pin,
                                                       const RandomSource& random = system_random_source());

// Writes admin.json (schema 3, the given hash or null) without a backup copy.
expected<void, AdminPinError> write_admin_file(const std::filesystem::path& data_folder,
                                               const std::optional<std::string>& pin_hash);

// The PHC string of an Argon2id hash of the PIN with the given salt at the
// parameters of new hashes; Hash with the library's text on failure. The PIN's
// form is not checked here.
expected<std::string, AdminPinError> hash_admin_pin(std::string_view pin, std::span<const std::byte> salt);

// The Argon2 fields of a stored PHC string, as read before the library sees it.
struct PinHashParams {
  std::string id;                      // "argon2id"
  std::optional<std::uint32_t> version;  // v=, absent in the oldest strings
  std::uint32_t m_kib = 0;
  std::uint32_t t = 0;
  std::uint32_t p = 0;
};

// Steps that decide whether a stored string may be handed to the library:
// parse, Argon2id with salt and hash, readable m, t, p, and the cost bounds.
// Returns the parameters or the Damaged error.
expected<PinHashParams, AdminPinError> check_stored_pin_hash(std::string_view stored);

}  // namespace torvane::core
