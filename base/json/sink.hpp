// The writers behind one interface: indented text (two spaces, LF, "[]" and
// "{}" for empties), compact text (no whitespace) and a parsed nlohmann::json
// value. Floats are written with base/numbers' text; NaN and the infinities
// as null. The codecs of json/record.hpp write through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace torvane::base::json {

enum class Style : std::uint8_t { indented, compact };

class Sink {
 public:
  Sink() = default;
  virtual ~Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void unsigned_int(std::uint64_t n) = 0;
  virtual void signed_int(std::int64_t n) = 0;
  virtual void floating(double x) = 0;
  virtual void string(std::string_view s) = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void begin_object() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void end_object() = 0;

  // True for an answer sink: a path that is not valid UTF-8 is then written
  // lossily instead of failing the write.
  virtual bool writes_lossy_text() const { return false; }

  // The first failure is kept; the write as a whole then fails.
  void fail(Error e) {
    if (!error_) error_ = std::move(e);
  }
  bool failed() const { return error_.has_value(); }
  Error take_error() { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

// Appends to `out`. The indented form's final LF is the caller's (the
// document writers add it).
std::unique_ptr<Sink> text_sink(std::string& out, Style style);

// The answer option of the text sink: a text or path that is not valid UTF-8
// is written as base::lossy_utf8 gives it (U+FFFD per maximal ill-formed
// subpart) and `on_lossy` receives the key it was written under (the
// nearest key before it; empty for a value outside every object).
using LossyTextHook = std::function<void(std::string_view key)>;
std::unique_ptr<Sink> answer_text_sink(std::string& out, Style style, LossyTextHook on_lossy);
// Builds the value in `out` (which is replaced).
std::unique_ptr<Sink> value_sink(nlohmann::json& out);

// Writes a parsed value through a sink: object keys in ascending byte order.
void write_json_value(Sink& sink, const nlohmann::json& value);

// The parsed-value rendering as text; the indented form ends with one LF.
std::string value_text(const nlohmann::json& value, Style style);

}  // namespace torvane::base::json
