/*
 * Turns a stream of Sink calls into JSON text or into a parsed value. Both sinks keep a stack of
 * open containers, which the begin and end calls push and pop, so these must be balanced and each
 * object value must follow its key. The text sink appends to the caller's string as calls arrive,
 * while the value sink finds the slot that the next value belongs in. write_json_value() walks an
 * existing value and replays it as such calls, and value_text() joins that walk to a text sink.
 */
#include "base/json/sink.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/json/escape.hpp"
#include "base/numbers.hpp"
#include "base/utf8.hpp"

namespace torvane::base::json {

namespace {

class TextSink final : public Sink {
 public:
  TextSink(std::string& out, Style style, LossyTextHook on_lossy = {})
      : out_(out), indent_(style == Style::indented), on_lossy_(std::move(on_lossy)) {}

  bool writes_lossy_text() const override { return static_cast<bool>(on_lossy_); }

  void null() override {
    before_value();
    out_ += "null";
  }
  void boolean(bool b) override {
    before_value();
    out_ += b ? "true" : "false";
  }
  void unsigned_int(std::uint64_t n) override {
    before_value();
    // The longest outputs, 18446744073709551615 and -9223372036854775808, take 20 characters, so
    // to_chars cannot run out of room and its error code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
  }
  void signed_int(std::int64_t n) override {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
  }
  void floating(double x) override {
    before_value();
    if (std::isfinite(x))
      append_float_text(out_, x);
    else
      out_ += "null";
  }
  void string(std::string_view s) override {
    before_value();
    if (on_lossy_ && !is_valid_utf8(s)) {
      // The hook gets the key by view into last_key_, which the next key() call overwrites. For
      // strings in an array this is the key written most recently, not an index.
      on_lossy_(last_key_);
      append_quoted(out_, lossy_utf8(s));
      return;
    }
    append_quoted(out_, s);
  }
  void begin_array() override { open('['); }
  void end_array() override { close(']'); }
  void begin_object() override { open('{'); }
  void key(std::string_view k) override {
    if (on_lossy_) last_key_.assign(k);
    item();
    append_quoted(out_, k);
    out_ += indent_ ? ": " : ":";
    after_key_ = true;
  }
  void end_object() override { close('}'); }

 private:
  void newline(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
  }
  // The separator and line break before an element or a key.
  void item() {
    // The count is tested before it is raised, so the first entry gets no comma and later ones do.
    // In indented {"a":[1]} the key is written at depth 1 (two spaces) and the 1 at depth 2 (four
    // spaces).
    if (counts_.back()++) out_ += ',';
    if (indent_) newline(counts_.size());
  }
  void before_value() {
    // A value right after its key stays on that line, and key() has already written the comma.
    // Clearing the flag here lets a container opened as that value separate its own entries.
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!counts_.empty()) item();
  }
  void open(char bracket) {
    before_value();
    out_ += bracket;
    counts_.push_back(0);
  }
  void close(char bracket) {
    // The level is popped before the line break so that the bracket lines up with the line that
    // opened it. With a count of zero no break is written, which keeps empty containers as "[]" or
    // "{}".
    std::size_t n = counts_.back();
    counts_.pop_back();
    if (n && indent_) newline(counts_.size());
    out_ += bracket;
  }

  std::string& out_;
  bool indent_;
  bool after_key_ = false;
  std::vector<std::size_t> counts_;
  LossyTextHook on_lossy_;
  std::string last_key_;
};

using Json = nlohmann::json;

class ValueSink final : public Sink {
 public:
  explicit ValueSink(Json& out) : out_(out) { out_ = nullptr; }

  void null() override { slot() = nullptr; }
  void boolean(bool b) override { slot() = b; }
  void unsigned_int(std::uint64_t n) override { slot() = n; }
  void signed_int(std::int64_t n) override {
    // Non-negative numbers are stored as unsigned, so signed_int(5) and unsigned_int(5) leave the
    // same value type.
    if (n >= 0)
      slot() = static_cast<std::uint64_t>(n);
    else
      slot() = n;
  }
  void floating(double x) override {
    if (std::isfinite(x))
      slot() = x;
    else
      slot() = nullptr;
  }
  // A parsed value holds only UTF-8 (its own dump() throws on anything
  // else): broken bytes are replaced as the text writers replace them.
  void string(std::string_view s) override { slot() = utf8_text(s); }
  void begin_array() override {
    Json& s = slot();
    s = Json::array();
    stack_.push_back(&s);
  }
  void end_array() override { stack_.pop_back(); }
  void begin_object() override {
    Json& s = slot();
    s = Json::object();
    stack_.push_back(&s);
  }
  void key(std::string_view k) override { key_ = utf8_text(k); }
  void end_object() override { stack_.pop_back(); }

 private:
  static std::string utf8_text(std::string_view s) { return is_valid_utf8(s) ? std::string(s) : lossy_utf8(s); }

  // Gives the place for the next value: the root, a fresh null appended to the open array, or the
  // member named by key_. A key given twice reuses its member, so the later value replaces the
  // earlier one.
  Json& slot() {
    if (stack_.empty()) return out_;
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(nullptr);
      return top.back();
    }
    return top[key_];
  }

  Json& out_;
  // Pointers into the tree being built. They hold because a parent array gets no new element, and
  // so cannot reallocate, until the child on top of it is closed.
  std::vector<Json*> stack_;
  std::string key_;
};

}  // namespace

std::unique_ptr<Sink> text_sink(std::string& out, Style style) {
  return std::make_unique<TextSink>(out, style);
}

std::unique_ptr<Sink> answer_text_sink(std::string& out, Style style, LossyTextHook on_lossy) {
  return std::make_unique<TextSink>(out, style, std::move(on_lossy));
}

std::unique_ptr<Sink> value_sink(nlohmann::json& out) { return std::make_unique<ValueSink>(out); }

void write_json_value(Sink& sink, const nlohmann::json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: sink.null(); return;
    case Json::value_t::boolean: sink.boolean(v.get<bool>()); return;
    case Json::value_t::number_integer: sink.signed_int(v.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: sink.unsigned_int(v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: sink.floating(v.get<double>()); return;
    case Json::value_t::string: sink.string(v.get_ref<const std::string&>()); return;
    case Json::value_t::array:
      sink.begin_array();
      for (const auto& e : v) write_json_value(sink, e);
      sink.end_array();
      return;
    case Json::value_t::binary:
      // JSON has no binary type, so the bytes 1 and 255 come out as [1,255].
      sink.begin_array();
      for (auto b : v.get_binary()) sink.unsigned_int(b);
      sink.end_array();
      return;
    case Json::value_t::object:
      sink.begin_object();
      for (const auto& [k, e] : v.items()) {
        sink.key(k);
        write_json_value(sink, e);
      }
      sink.end_object();
      return;
  }
}

std::string value_text(const nlohmann::json& value, Style style) {
  std::string out;
  write_json_value(*text_sink(out, style), value);
  if (style == Style::indented) out += '\n';
  return out;
}

}  // namespace torvane::base::json
