// Names turned into slugs and slugs into unique machine and preset ids: a
// base, a dash and four random base-36 characters, drawn again until the id is
// free among the machines (the library's ids included) or presets given.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"

namespace torvane::core {

// Lower-case ASCII letters, digits and single inner dashes; may be empty.
std::string slug_from_name(std::string_view name);

// One random draw: 16 bytes read as an unsigned number, most significant first.
using IdRandomSource = std::function<expected<unsigned __int128, base::Error>()>;

// Draws a fresh version-4 UUID and gives its value.
expected<unsigned __int128, base::Error> random_uuid_value();

// An id for a machine being added: the base is the name's slug, or
// "machine" when that is empty.
expected<std::string, base::Error> unique_machine_id_from_slug(
    std::string_view name, const MachineProfile* in_use, std::span<const MachineProfile> saved,
    const IdRandomSource& draw = random_uuid_value);

// An id for a machine being saved, made from a base the caller picked.
expected<std::string, base::Error> unique_machine_id_for_save(
    std::string_view base, const MachineProfile* in_use, std::span<const MachineProfile> saved,
    const IdRandomSource& draw = random_uuid_value);

// An id for a preset, free among the presets given.
expected<std::string, base::Error> unique_preset_id_from_slug(
    std::string_view base, std::span<const ProcessPreset> presets,
    const IdRandomSource& draw = random_uuid_value);

}  // namespace torvane::core
