/*
 * Loads, checks and saves the sync state and holds the operations on it: joining or leaving a
 * company, sharing the machine, marking records seen and managing blocks of label numbers. The
 * operations change the state in memory only, so a change lasts only once save_sync_state has run.
 * For labels, sync_labels_needed tells which kinds run low and take_label_block puts a new block
 * in place. The next number of a block is in the inventory and its end in the state, so the two
 * have to be kept in step.
 */
#include "core/sync/sync_state.hpp"

#include <limits>
#include <utility>

#include "base/files.hpp"
#include "base/json/json.hpp"
#include "core/files/atomic_write.hpp"

namespace torvane::core {

namespace {

constexpr std::uint32_t max_u32 = std::numeric_limits<std::uint32_t>::max();
// A block is fetched when fewer numbers than this are left in it.
constexpr std::uint32_t labels_low_water = 20;

// The number of a label "<letter>-<digits>", with an optional '+' and any
// leading zeros, when it fits in 32 bits without sign.
std::optional<std::uint32_t> label_number(std::string_view label, char letter) {
  // Three characters at least, so that there is something after the dash and front() below is
  // allowed.
  if (label.size() < 3 || label[0] != letter || label[1] != '-') return std::nullopt;
  std::string_view digits = label.substr(2);
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // The limit is tested after each digit, so n can't overflow its 64 bits however long the label
  // is. "S-0042" gives 42, and "S-4294967296" gives nothing.
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > max_u32) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

SyncState default_sync_state() { return SyncState{}; }

// Runs both on loading, through the spec, and before saving, so a state that would be refused on
// loading for its cursor is never written.
geometry::field_problem_list validate_sync_state(const SyncState& state) {
  geometry::field_problem_list list = geometry::new_field_problem_list("");
  if (state.cursor < 0) geometry::push_field_problem(list, "cursor", "The sync position can't be negative.");
  return list;
}

expected<SyncState, SettingsLoadError> load_sync_state_text(std::string_view text) {
  LoaderSpec<SyncState> spec;
  spec.check = &validate_sync_state;
  spec.top_array = TopArray::record;
  return load_settings_text(text, spec);
}

expected<std::string, CoreError> write_sync_state_json(const SyncState& state) {
  auto text = base::json::write_text(state, base::json::Style::indented);
  if (!text) return unexpected(CoreError{CoreError::Encode{std::move(text.error())}});
  return std::move(*text);
}

expected<SyncState, SettingsFileError> load_sync_state(const std::filesystem::path& data_folder) {
  const std::filesystem::path path = data_folder / sync_file_name;
  auto bytes = read_data_file(path);
  if (!bytes) return unexpected(std::move(bytes.error()));
  // Only a file without content to read gives a fresh state. Read and parse errors are handed up,
  // because going on with the default would lose the company and the seen map at the next save.
  if (!*bytes) return default_sync_state();
  auto state = load_sync_state_text(**bytes);
  if (!state) return unexpected(SettingsFileError{path, std::move(state.error())});
  return std::move(*state);
}

expected<void, CoreError> save_sync_state(const std::filesystem::path& data_folder, const SyncState& state) {
  geometry::field_problem_list problems = validate_sync_state(state);
  if (!problems.problems.empty()) return unexpected(CoreError{CoreError::Problems{std::move(problems)}});
  auto text = write_sync_state_json(state);
  if (!text) return unexpected(std::move(text.error()));
  return write_file_atomic(data_folder / sync_file_name, *text, /*skip_backup=*/true);
}

// Joining the same company again keeps the cursor and the seen map. For another one, all that was
// exchanged with the old company is dropped, so the local records count as unsent. machine_record
// stays, so a shared machine goes out to the new company under the same id.
void join_company(SyncState& state, const base::Uuid& company) {
  if (state.company == company) return;
  state.company = company;
  state.cursor = 0;
  state.seen.clear();
  state.company_machines.clear();
  state.sheet_labels_end.reset();
  state.remnant_labels_end.reset();
  state.machine_unshared.reset();
  state.schema = 3;
}

void forget_company(SyncState& state) { state = default_sync_state(); }

void set_machine_sharing(SyncState& state, bool on, const SyncIdSource& ids) {
  if (on) {
    if (state.machine_record) return;
    // Sharing again while the deletion is still pending takes the old id back and cancels the
    // deletion. With a new id, the old machine would stay at the service with nothing left to
    // delete it.
    state.machine_record = state.machine_unshared ? *state.machine_unshared : ids();
    state.machine_unshared.reset();
  } else if (state.machine_record) {
    // The id is kept here because the deletion still has to be pushed under it.
    state.machine_unshared = state.machine_record;
    state.machine_record.reset();
  }
}

// The kind comes first so that the keys of one kind lie side by side in the sorted map, which the
// search for deleted presets relies on.
std::string sync_record_key(std::string_view kind, std::string_view id) {
  std::string key;
  key.reserve(kind.size() + 1 + id.size());
  key.append(kind).push_back('/');
  key.append(id);
  return key;
}

bool record_changed_since_seen(const std::map<std::string, Seen>& seen, std::string_view kind, std::string_view id,
                               std::string_view text) {
  const auto entry = seen.find(sync_record_key(kind, id));
  // An entry without a text counts as changed, so a preset made again after its deletion was
  // exchanged goes out.
  return entry == seen.end() || !entry->second.text || *entry->second.text != text;
}

// Replaces the whole entry: passing no text drops one that was there.
void mark_seen(SyncState& state, const std::string& key, const base::Timestamp& updated,
               std::optional<std::string> text) {
  state.seen.insert_or_assign(key, Seen{updated, std::move(text)});
}

std::vector<LabelNeed> sync_labels_needed(const SyncState& state, const Inventory& inventory) {
  std::vector<LabelNeed> needs;
  if (!state.company) return needs;
  const struct {
    char letter;
    std::uint32_t next;
    std::optional<std::uint32_t> end;
  } kinds[] = {{'S', inventory.next_sheet, state.sheet_labels_end},
               {'R', inventory.next_remnant, state.remnant_labels_end}};
  for (const auto& k : kinds) {
    // The end is one past the block's last number. With next 85 and end 100, 15 are left and a
    // block is needed; with next 80, 20 are left and it is not. A next beyond the end counts as
    // none left, where the plain subtraction would wrap to a huge number.
    const bool needed = !k.end || (k.next > *k.end ? 0u : *k.end - k.next) < labels_low_water;
    if (!needed) continue;
    // The highest number known to be taken, from the counter or from an item's label: with next 42
    // and an item "S-57" it is 57. A next of 0 is kept from wrapping.
    std::uint32_t above = k.next == 0 ? 0 : k.next - 1;
    for (const StockItem& item : inventory.items)
      if (auto n = label_number(item.label, k.letter); n && *n > above) above = *n;
    needs.push_back(LabelNeed{std::string(1, k.letter), above});
  }
  return needs;
}

// What is left of the old block is given up. A kind other than "S" or "R" changes nothing.
void take_label_block(SyncState& state, Inventory& inventory, std::string_view kind, std::uint32_t start,
                      std::uint32_t count) {
  // Compared by subtraction so that the sum can't wrap: start 4294967290 with count 10 ends at
  // 4294967295.
  const std::uint32_t end = count > max_u32 - start ? max_u32 : start + count;
  if (kind == "S") {
    inventory.next_sheet = start;
    state.sheet_labels_end = end;
  } else if (kind == "R") {
    inventory.next_remnant = start;
    state.remnant_labels_end = end;
  }
}

}  // namespace torvane::core
