/*
 * Makes ids by adding random suffixes to a base until a test given by the caller finds one free.
 * Machine and preset ids share that one loop and differ only in what counts as taken. Nothing is
 * reserved here, so the caller must store a returned id before asking for the next, or the same id
 * may come back.
 */
#include "core/files/ids.hpp"

#include "base/uuid.hpp"
#include "core/machine/machine_library.hpp"

namespace torvane::core {

std::string slug_from_name(std::string_view name) {
  std::string slug;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else {
      // Bytes of one non-ASCII character all fall here and fold into one dash.
      if (!slug.empty() && slug.back() != '-') slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

expected<unsigned __int128, base::Error> random_uuid_value() {
  auto id = base::new_uuid_v4();
  if (!id) return unexpected(id.error());
  return base::uuid_value(*id);
}

namespace {

constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
// With the dash and four suffix characters, an id is at most 59 + 1 + 4 = 64 bytes long.
constexpr std::size_t kMaxBase = 59;

template <class Taken>
expected<std::string, base::Error> unique_id(std::string_view base, const IdRandomSource& draw,
                                             Taken&& taken) {
  // The cut can land right after a dash, so trailing dashes are stripped after it; otherwise the
  // id would hold two in a row.
  std::string stem(base.substr(0, std::min(base.size(), kMaxBase)));
  while (!stem.empty() && stem.back() == '-') stem.pop_back();
  // There is no limit on tries: the loop ends only with a free id or a failed draw, so the source
  // must vary its values.
  for (;;) {
    auto value = draw();
    if (!value) return unexpected(value.error());
    unsigned __int128 n = *value;
    std::string candidate = stem;
    candidate += '-';
    for (int i = 0; i < 4; ++i) {
      // Digits come out lowest first: a draw of 37 gives "1100". Four of them allow 36^4 =
      // 1,679,616 suffixes per stem.
      candidate += kAlphabet[static_cast<std::size_t>(n % 36)];
      n /= 36;
    }
    if (!taken(candidate)) return candidate;
  }
}

expected<std::string, base::Error> unique_machine_id(std::string_view base,
                                                     const MachineProfile* in_use,
                                                     std::span<const MachineProfile> saved,
                                                     const IdRandomSource& draw) {
  return unique_id(base, draw, [&](const std::string& candidate) {
    if (in_use != nullptr && in_use->id == candidate) return true;
    for (const auto& m : saved)
      if (m.id == candidate) return true;
    return is_builtin_machine_id(candidate);
  });
}

}  // namespace

expected<std::string, base::Error> unique_machine_id_from_slug(
    std::string_view name, const MachineProfile* in_use, std::span<const MachineProfile> saved,
    const IdRandomSource& draw) {
  std::string base = slug_from_name(name);
  // A name without ASCII letters or digits, such as "---", has an empty slug.
  if (base.empty()) base = "machine";
  return unique_machine_id(base, in_use, saved, draw);
}

expected<std::string, base::Error> unique_machine_id_for_save(
    std::string_view base, const MachineProfile* in_use, std::span<const MachineProfile> saved,
    const IdRandomSource& draw) {
  // The base is not slugged here: its capitals and spaces reach the id unchanged.
  return unique_machine_id(base, in_use, saved, draw);
}

expected<std::string, base::Error> unique_preset_id_from_slug(
    std::string_view base, std::span<const ProcessPreset> presets, const IdRandomSource& draw) {
  return unique_id(base, draw, [&](const std::string& candidate) {
    for (const auto& p : presets)
      if (p.id == candidate) return true;
    return false;
  });
}

}  // namespace torvane::core
