// Any bytes through the strict JSON reader: no crash, leak or undefined
// behaviour, and every accepted document is stable under writing:
// write(read(write(x))) == write(x) for plain documents, parsed values and
// the JSON tests' sample record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json/json.hpp"
#include "base/tests/json_test_record.hpp"

namespace json = torvane::base::json;

namespace {
void require(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (auto style : {json::Style::compact, json::Style::indented}) {
    auto once = json::rewrite_text(text, style);
    if (!once) break;
    auto twice = json::rewrite_text(*once, style);
    require(twice && *twice == *once);
  }

  if (auto v = json::parse_text(text)) {
    const std::string once = json::value_text(*v, json::Style::compact);
    auto again = json::parse_text(once);
    require(again && json::value_text(*again, json::Style::compact) == once);
    (void)json::read_value<torvane::base::json_sample::Sample>(*v);
  }

  using torvane::base::json_sample::Sample;
  if (auto s = json::read_text<Sample>(text)) {
    auto once = json::write_text(*s, json::Style::compact);
    require(once.has_value());
    auto back = json::read_text<Sample>(*once);
    require(back && *back == *s);
    auto twice = json::write_text(*back, json::Style::compact);
    require(twice && *twice == *once);
    auto value = json::write_value(*s);
    require(value.has_value());
    auto from_value = json::read_value<Sample>(*value);
    require(from_value && *from_value == *s);
  }
  return 0;
}
