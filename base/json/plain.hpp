// Plain JSON documents, no record kind: the strict text reader into a parsed
// nlohmann::json value (the road of documents that are inspected or migrated
// before they are read as records), and the re-writing of a document in the
// layer's own forms.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/sink.hpp"
#include "base/json/source.hpp"

namespace torvane::base::json {

enum class Duplicates : std::uint8_t { refuse, last_wins };

// The whole text as one value, strictly (depth, escapes, numbers, nothing
// after the value). A key given twice in one object keeps its last value, or
// fails the read with Duplicates::refuse. With last_wins, `repeated` (when
// given) receives every repeated key in text order.
expected<nlohmann::json, Error> parse_text(std::string_view text,
                                           Duplicates duplicates = Duplicates::last_wins,
                                           std::vector<RepeatedKey>* repeated = nullptr);

// Reads the text strictly (a key given twice fails) and writes the same value
// back, keys in document order; the indented form ends with one LF.
expected<std::string, Error> rewrite_text(std::string_view text, Style style);

}  // namespace torvane::base::json
