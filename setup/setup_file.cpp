/*
 * Finds the JSON setup file inside a free-text reply, compares its values with a template, and
 * words the problems both steps give. The reply is first split into fenced blocks and then tried
 * whole; each candidate is parsed strictly and recognised by its top-level keys. The search ends
 * with one file or one problem, while the template check and the list reader append to the
 * caller's vector and carry on, so one pass can report several faults. No state is kept between
 * calls: the only shared data are constant tables of paths that may hold null.
 */
#include "setup/setup_file.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "base/json/plain.hpp"
#include "base/numbers.hpp"
#include "base/unicode.hpp"

namespace torvane::setup {

namespace {

constexpr std::array<std::string_view, 3> setup_file_keys{"torvane_setup", "machine", "presets"};

// These are relative paths, without list indices, so "milled_layers.depth_mm" covers that key in
// every item of the list.
constexpr std::array<std::string_view, 3> machine_nullable{"corner_slowdown", "post.bevel",
                                                           "milled_layers.depth_mm"};
constexpr std::array<std::string_view, 7> preset_nullable{
    "pierce_height_mm", "cut_height_mm", "plunge_mm_min", "thc_volts", "lead_out", "small_holes",
    "small_holes.lead_out"};
// Repeats the paths of preset_nullable before its own four, so a path added there must be added
// here too or Mill presets will refuse the null.
constexpr std::array<std::string_view, 11> mill_preset_nullable{
    "pierce_height_mm", "cut_height_mm", "plunge_mm_min", "thc_volts", "lead_out", "small_holes",
    "small_holes.lead_out", "mill.ramp_angle_deg", "mill.tabs", "mill.engrave_depth_mm", "mill.stepover_pct"};

// One known key is enough: {"presets": []} counts as a setup file though torvane_setup is absent.
// An array or a bare value never does.
bool is_setup_file(const nlohmann::json& v) {
  if (!v.is_object()) return false;
  for (const auto key : setup_file_keys)
    if (v.contains(key)) return true;
  return false;
}

// The fenced blocks of the reply in order, an unclosed last one included.
std::vector<std::string> fenced_blocks(std::string_view reply) {
  std::vector<std::string> blocks;
  std::optional<std::string> open;
  std::size_t at = 0;
  // Allows at == size, so a reply ending in a line feed makes one more round with an empty last
  // line, which the break below drops.
  while (at <= reply.size()) {
    std::size_t end = reply.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = reply.size();
    std::string_view line = reply.substr(at, end - at);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (last && line.empty()) break;
    // Trimming first lets an indented fence count. The whole fence line is dropped, so a language
    // word such as json never reaches the parser.
    if (base::trim_white_space(line).starts_with("```")) {
      if (open) {
        blocks.push_back(std::move(*open));
        open.reset();
      } else {
        // Opens an empty text, so a fence closed at once still gives a block, an empty one.
        open.emplace();
      }
    } else if (open) {
      open->append(line);
      open->push_back('\n');
    }
    if (last) break;
    at = end + 1;
  }
  if (open) blocks.push_back(std::move(*open));
  return blocks;
}

expected<nlohmann::json, base::Error> parse_candidate(std::string_view text) {
  return base::json::parse_text(text, base::json::Duplicates::refuse);
}

std::string child_path(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  std::string out(path);
  out += '.';
  out += key;
  return out;
}

// All number storage forms share one kind here; whole and fractional numbers are told apart later,
// in the template check.
enum class JsonKind { boolean, number, text, list, object, null };

JsonKind json_kind(const nlohmann::json& v) {
  if (v.is_boolean()) return JsonKind::boolean;
  if (v.is_number()) return JsonKind::number;
  if (v.is_string()) return JsonKind::text;
  if (v.is_array()) return JsonKind::list;
  if (v.is_object()) return JsonKind::object;
  return JsonKind::null;
}

}  // namespace

std::string answer_too_long_problem() { return "The answer is too long to be a setup file."; }

std::string no_setup_file_problem() {
  return "Torvane couldn't find the setup file in the answer. Ask for the whole file in one ```json block.";
}

// The parser's own message goes into the text, so the reader learns what broke and not only that
// something did.
std::string invalid_json_problem(std::string_view reader_error) {
  return fmt::format("The file isn't valid JSON ({}). Send it again as plain JSON, with no comments or trailing commas.",
                     reader_error);
}

std::string newer_format_problem(std::string_view given) {
  return fmt::format(
      "The file is for a newer Torvane (setup format {}). Update Torvane, or ask for \"torvane_setup\": {}.", given,
      setup_format_version);
}

std::string format_version_problem() { return fmt::format("torvane_setup must be {}.", setup_format_version); }

std::string unknown_top_level_key_problem(std::string_view key) {
  return fmt::format("{} isn't part of a Torvane setup file. Remove it.", key);
}

std::string presets_not_a_list_problem() { return "presets should be a list [...] of presets."; }

std::string text_list_not_a_list_problem(std::string_view key) {
  return fmt::format("{} should be a list [...] of text.", key);
}

std::string text_item_not_text_problem(std::string_view key, std::size_t index) {
  return fmt::format("{}[{}] should be text in quotes.", key, index);
}

// Both kinds are phrases from json_type_word, as in "thickness_mm should be a number, not text in
// quotes."
std::string wrong_kind_problem(std::string_view path, std::string_view want, std::string_view given) {
  return fmt::format("{} should be {}, not {}.", path, want, given);
}

std::string null_not_allowed_problem(std::string_view path, std::string_view want) {
  return fmt::format("{} can't be null: give {}.", path, want);
}

std::string not_whole_number_problem(std::string_view path, std::string_view number) {
  return fmt::format("{} should be a whole number of 0 or more, not {}.", path, number);
}

std::string unknown_setting_problem(std::string_view path) {
  return fmt::format("{} isn't a Torvane setting. Remove it.", path);
}

bool mentions_setup_key(std::string_view text) { return text.find("torvane_setup") != std::string_view::npos; }

expected<nlohmann::json, std::string> find_setup_file(std::string_view reply) {
  const std::vector<std::string> blocks = fenced_blocks(reply);
  // The last block wins, so a corrected file further down the reply beats an earlier draft. Blocks
  // that parse but hold no setup key are passed over.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    auto parsed = parse_candidate(*it);
    if (parsed) {
      if (is_setup_file(*parsed)) return std::move(*parsed);
    } else if (mentions_setup_key(*it)) {
      // A broken block that names the key ends the search. Going on could return an older block
      // from higher up in place of the one meant.
      return unexpected(invalid_json_problem(parsed.error().message));
    }
  }

  // Unlike in the blocks, a parse failure here doesn't end the search, since prose around the file
  // makes the whole reply fail while the cut between the braces may still parse.
  std::optional<std::string> remembered;
  const auto try_candidate = [&](std::string_view text) -> std::optional<nlohmann::json> {
    auto parsed = parse_candidate(text);
    if (parsed) {
      if (is_setup_file(*parsed)) return std::move(*parsed);
    } else if (mentions_setup_key(text)) {
      // The later candidate overwrites the earlier. For Here: {"torvane_setup": 1,} the whole
      // reply fails on its first word, but the message kept is the one about the cut text, where
      // the trailing comma is.
      remembered = parsed.error().message;
    }
    return std::nullopt;
  };
  if (auto file = try_candidate(base::trim_white_space(reply))) return std::move(*file);
  const std::size_t first = reply.find('{');
  const std::size_t last = reply.rfind('}');
  // The order test matters for text like "} {", where the length below would wrap round. For
  // "ab{c}" first is 2 and last is 4, giving 3 characters.
  if (first != std::string_view::npos && last != std::string_view::npos && last > first)
    if (auto file = try_candidate(reply.substr(first, last - first + 1))) return std::move(*file);

  if (remembered) return unexpected(invalid_json_problem(*remembered));
  return unexpected(no_setup_file_problem());
}

std::vector<std::string> read_text_list(const nlohmann::json& file, std::string_view key,
                                        std::vector<std::string>& problems) {
  std::vector<std::string> out;
  const auto found = file.find(key);
  if (found == file.end() || found->is_null()) return out;
  if (!found->is_array()) {
    problems.push_back(text_list_not_a_list_problem(key));
    return out;
  }
  for (std::size_t i = 0; i < found->size(); ++i) {
    const nlohmann::json& item = (*found)[i];
    if (!item.is_string()) {
      // The index is the place in the file's list, not in the result: ["a", 5, " "] reports item 1
      // and returns just "a".
      problems.push_back(text_item_not_text_problem(key, i));
      continue;
    }
    const std::string_view text = base::trim_white_space(item.get_ref<const std::string&>());
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

std::string_view json_type_word(const nlohmann::json& value) {
  switch (json_kind(value)) {
    case JsonKind::boolean: return "true or false";
    case JsonKind::number: return value.is_number_float() ? "a number" : "a whole number";
    case JsonKind::text: return "text in quotes";
    case JsonKind::list: return "a list [...]";
    case JsonKind::object: return "an object {...}";
    case JsonKind::null: return "null";
  }
  return "null";
}

// Unsigned is asked before signed so that values above the int64 range keep their digits.
std::string json_number_text(const nlohmann::json& number) {
  if (number.is_number_float()) return base::float_text(number.get<double>());
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  return std::to_string(number.get<std::int64_t>());
}

// Walks value and template together, depth first. Keys are taken from the value, so a key the
// template has and the value lacks is not reported here; ranges are not checked either.
void check_against_template(std::string_view message_path, std::string_view relative_path,
                            const nlohmann::json& value, const nlohmann::json& templ,
                            std::span<const std::string_view> may_be_null, std::vector<std::string>& problems) {
  // A null template says nothing about the expected kind, so whatever the file gives there passes,
  // objects with unknown keys included.
  if (templ.is_null()) return;
  if (value.is_null()) {
    // The list is consulted only where the template holds a real value.
    for (const auto path : may_be_null)
      if (path == relative_path) return;
    problems.push_back(null_not_allowed_problem(message_path, json_type_word(templ)));
    return;
  }
  const JsonKind kind = json_kind(templ);
  if (json_kind(value) != kind) {
    problems.push_back(wrong_kind_problem(message_path, json_type_word(templ), json_type_word(value)));
    return;
  }
  switch (kind) {
    case JsonKind::number:
      // A whole-number template refuses 3.0 and -3 but takes 3; a fractional template takes all of
      // them. Non-negative whole numbers are parsed as unsigned, so the sign test is left to
      // signed ones.
      if (!templ.is_number_float() &&
          (value.is_number_float() || (value.is_number_integer() && !value.is_number_unsigned() &&
                                       value.get<std::int64_t>() < 0)))
        problems.push_back(not_whole_number_problem(message_path, json_number_text(value)));
      return;
    case JsonKind::list: {
      // Items are compared with the template's first item alone. An empty template list shows no
      // item, so text is expected.
      const nlohmann::json item_template = templ.empty() ? nlohmann::json("") : templ.front();
      for (std::size_t i = 0; i < value.size(); ++i)
        check_against_template(fmt::format("{}[{}]", message_path, i), relative_path, value[i], item_template,
                               may_be_null, problems);
      return;
    }
    case JsonKind::object:
      for (const auto& [key, item] : value.items()) {
        const std::string child_message = child_path(message_path, key);
        const auto in_template = templ.find(key);
        if (in_template == templ.end()) {
          problems.push_back(unknown_setting_problem(child_message));
          // An unknown key gives one problem, and nothing beneath it is looked at.
          continue;
        }
        check_against_template(child_message, child_path(relative_path, key), item, *in_template, may_be_null,
                               problems);
      }
      return;
    // For text and true or false the matching kind is the whole check.
    default:
      return;
  }
}

// The span points at a constant table that lives as long as the program, so callers may keep it.
std::span<const std::string_view> machine_may_be_null_paths() { return machine_nullable; }

std::span<const std::string_view> preset_may_be_null_paths(core::Process process) {
  if (process == core::Process::Mill) return mill_preset_nullable;
  return preset_nullable;
}

}  // namespace torvane::setup
