/*
 * Refuses a stock-fit request that repeats a key before reading it, and writes the copies' places
 * straight to the sink.
 */
#include "app/forms/layout_forms.hpp"

#include "base/json/messages.hpp"

namespace torvane::app::forms {

expected<FindRequest, base::Error> FormReader<FindRequest>::read(const nlohmann::json& value,
                                                                 std::span<const RepeatedKey> repeated) {
  // The parsed tree holds one value per key, so only this list still shows a repeat; its first
  // entry is the one named.
  if (!repeated.empty()) return unexpected(base::Error{base::json::msg::duplicate_field(repeated.front().key)});
  return base::json::read_value<FindRequest>(value, channel_read_options);
}

void placement_pairs(base::json::Sink& sink, std::span<const nest::PlacedInstance> pairs) {
  sink.begin_array();
  for (const nest::PlacedInstance& p : pairs) {
    sink.begin_array();
    base::json::Codec<base::Uuid>::write(sink, p.id);
    // Writes null for an unplaced copy, so its id is still listed.
    base::json::Codec<std::optional<geometry::Placement>>::write(sink, p.placed);
    sink.end_array();
  }
  sink.end_array();
}

}  // namespace torvane::app::forms
