/*
 * Reads JSON through one pull interface, either from text or from a value already parsed. The text
 * source hands the work to a TextReader and copies the reader's error into its own after a failed
 * call. The value source moves a cursor through the tree and keeps a stack of open containers. On
 * both, a caller opens a container, asks for the next element or key, and reads or skips that
 * value before asking again, until `more` comes back false.
 */
#include "base/json/source.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "base/json/messages.hpp"

namespace torvane::base::json {

namespace {

class TextSource final : public Source {
 public:
  TextSource(std::string_view text, const ReadOptions& o) : Source(o), r_(text) {}

  bool text_road() const override { return true; }

  // Names the kind from the first character alone and consumes only whitespace, so a broken
  // literal such as "nul" passes here and fails when it is read.
  bool peek(Kind& kind) override {
    if (error_) return false;
    char c = r_.peek();
    switch (c) {
      case 'n': kind = Kind::null; return true;
      case 't':
      case 'f': kind = Kind::boolean; return true;
      case '"': kind = Kind::string; return true;
      case '[': kind = Kind::array; return true;
      case '{': kind = Kind::object; return true;
      // The reader gives '\0' both at the end of the text and for a real NUL byte, and at_end()
      // tells the two apart.
      case '\0': return fail_syntax(r_.at_end() ? msg::eof_value : msg::expected_value);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          kind = Kind::number;
          return true;
        }
        return fail_syntax(msg::expected_value);
    }
  }

  bool read_null() override { return r_.read_null() || sync(); }
  bool read_bool(bool& out, std::string_view expected) override {
    // A wrong kind is reported by expect() with the caller's wording. Only a value that starts
    // like a boolean reaches the reader, whose syntax errors sync() then takes over.
    return expect(Kind::boolean, expected) && (r_.read_bool(out) || sync());
  }
  bool read_number(Number& out, std::string_view expected) override {
    return expect(Kind::number, expected) && (r_.read_number(out) || sync());
  }
  bool read_string(std::string_view& out, std::string_view expected) override {
    return expect(Kind::string, expected) && (r_.read_string(scratch_, out) || sync());
  }
  bool begin_array() override { return r_.begin_array() || sync(); }
  bool next_element(bool& more) override { return r_.next_element(more) || sync(); }
  bool begin_object() override { return r_.begin_object() || sync(); }
  bool next_key(std::string_view& key, bool& more) override {
    return r_.next_key(key_scratch_, key, more) || sync();
  }
  bool skip_value() override { return r_.skip_value() || sync(); }
  std::size_t array_length() const override { return 0; }

  bool fail(std::string message) override {
    if (!error_) {
      r_.fail_here(message);
      error_ = r_.error();
    }
    return false;
  }
  bool fail_syntax(std::string_view message) override { return fail(std::string(message)); }

  // Reads a scalar so that the message can quote what was found. A scalar that is itself malformed
  // is reported as a syntax error instead, because its read fails first. Arrays and objects are
  // named by kind and left unread.
  bool fail_type(std::string_view expected) override {
    Kind k = Kind::null;
    if (!peek(k)) return false;
    // Taken before the scalar is consumed, so the message points at the start of the value.
    std::size_t at = r_.token_offset();
    std::string found;
    switch (k) {
      case Kind::null:
        if (!read_null()) return false;
        found = msg::found_null();
        break;
      case Kind::boolean: {
        bool b;
        if (!r_.read_bool(b)) return sync();
        found = msg::found_bool(b);
        break;
      }
      case Kind::number: {
        Number n;
        if (!r_.read_number(n)) return sync();
        found = n.found();
        break;
      }
      case Kind::string: {
        std::string_view s;
        if (!r_.read_string(scratch_, s)) return sync();
        found = msg::found_string(s);
        break;
      }
      case Kind::array: found = msg::found_sequence; break;
      case Kind::object: found = msg::found_map; break;
    }
    r_.fail(msg::invalid_type(found, expected), at);
    error_ = r_.error();
    return false;
  }

  bool finish() { return !error_ && (r_.finish() || sync()); }

 private:
  // Returns false in every case, so that `read || sync()` passes on success and otherwise records
  // the reader's error. An error already held is kept.
  bool sync() {
    if (r_.failed() && !error_) error_ = r_.error();
    return false;
  }
  bool expect(Kind want, std::string_view expected) {
    Kind k = Kind::null;
    if (!peek(k)) return false;
    return k == want || fail_type(expected);
  }

  TextReader r_;
  std::string scratch_;
  // Kept apart from scratch_, so reading a string value does not overwrite a key that had to be
  // unescaped.
  std::string key_scratch_;
};

using Json = nlohmann::json;

// Holds only pointers into the caller's value, which must outlive the source and stay unchanged
// while it is read.
class ValueSource final : public Source {
 public:
  ValueSource(const Json& v, const ReadOptions& o) : Source(o), cur_(&v) {}

  bool text_road() const override { return false; }

  bool peek(Kind& kind) override {
    if (error_) return false;
    switch (cur_->type()) {
      case Json::value_t::null:
      case Json::value_t::discarded: kind = Kind::null; return true;
      case Json::value_t::boolean: kind = Kind::boolean; return true;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float: kind = Kind::number; return true;
      case Json::value_t::string: kind = Kind::string; return true;
      case Json::value_t::array:
      case Json::value_t::binary: kind = Kind::array; return true;
      case Json::value_t::object: kind = Kind::object; return true;
    }
    kind = Kind::null;
    return true;
  }

  bool read_null() override { return !error_ && (cur_->is_null() || fail_type("null")); }
  bool read_bool(bool& out, std::string_view expected) override {
    if (error_) return false;
    if (!cur_->is_boolean()) return fail_type(expected);
    out = cur_->get<bool>();
    return true;
  }
  bool read_number(Number& out, std::string_view expected) override {
    if (error_) return false;
    switch (cur_->type()) {
      case Json::value_t::number_unsigned:
        out.form = Number::Form::unsigned_int;
        out.u = cur_->get<std::uint64_t>();
        // The double is filled in for integers too and may be rounded: 9007199254740993 is exact
        // in `u` but 9007199254740992 in `d`.
        out.d = static_cast<double>(out.u);
        return true;
      case Json::value_t::number_integer: {
        auto i = cur_->get<std::int64_t>();
        // A signed value that is not negative is reported as unsigned_int, as the text reader
        // does: 7 gives u = 7 and -7 gives negative_int with i = -7.
        if (i >= 0) {
          out.form = Number::Form::unsigned_int;
          out.u = static_cast<std::uint64_t>(i);
        } else {
          out.form = Number::Form::negative_int;
          out.i = i;
        }
        out.d = static_cast<double>(i);
        return true;
      }
      case Json::value_t::number_float:
        out.form = Number::Form::floating;
        out.d = cur_->get<double>();
        return true;
      default: return fail_type(expected);
    }
  }
  bool read_string(std::string_view& out, std::string_view expected) override {
    if (error_) return false;
    if (!cur_->is_string()) return fail_type(expected);
    out = cur_->get_ref<const std::string&>();
    return true;
  }

  bool begin_array() override {
    if (error_) return false;
    // The stack holds one frame per open container, so at most max_depth of them can be open at
    // once.
    if (stack_.size() >= static_cast<std::size_t>(max_depth)) return fail(std::string(msg::recursion_limit));
    if (!cur_->is_array()) return fail_type(msg::a_sequence);
    stack_.push_back(Frame{cur_, 0, {}});
    return true;
  }
  // Must be called with an array on top of the stack, since the frame is taken without a check.
  // Each call moves cur_ to the next element whether or not the previous one was read.
  bool next_element(bool& more) override {
    if (error_) return false;
    Frame& f = stack_.back();
    const auto& arr = f.container->get_ref<const Json::array_t&>();
    if (f.index < arr.size()) {
      cur_ = &arr[f.index++];
      more = true;
    } else {
      // The cursor goes back to the array so that a later failure describes the container and not
      // its last element. This has to come before the pop, which ends the life of `f`.
      cur_ = f.container;
      stack_.pop_back();
      more = false;
    }
    return true;
  }
  bool begin_object() override {
    if (error_) return false;
    if (stack_.size() >= static_cast<std::size_t>(max_depth)) return fail(std::string(msg::recursion_limit));
    if (!cur_->is_object()) return fail_type(msg::a_map);
    const auto& obj = cur_->get_ref<const Json::object_t&>();
    stack_.push_back(Frame{cur_, 0, obj.begin()});
    return true;
  }
  bool next_key(std::string_view& key, bool& more) override {
    if (error_) return false;
    Frame& f = stack_.back();
    const auto& obj = f.container->get_ref<const Json::object_t&>();
    if (f.it != obj.end()) {
      // The view refers to the map's own key, so nothing is copied.
      key = f.it->first;
      cur_ = &f.it->second;
      ++f.it;
      more = true;
    } else {
      cur_ = f.container;
      stack_.pop_back();
      more = false;
    }
    return true;
  }
  // Nothing needs consuming, because next_element() and next_key() move the cursor on by
  // themselves.
  bool skip_value() override { return !error_; }
  std::size_t array_length() const override {
    // Describes the innermost open container and gives its full length, not the number of elements
    // left.
    if (stack_.empty() || !stack_.back().container->is_array()) return 0;
    return stack_.back().container->size();
  }

  bool fail(std::string message) override {
    if (!error_) error_ = Error{std::move(message)};
    return false;
  }
  bool fail_type(std::string_view expected) override {
    return fail(msg::invalid_type(found_of(*cur_), expected));
  }
  bool fail_syntax(std::string_view message) override { return fail(std::string(message)); }

 private:
  // One open container. Arrays advance `index` and objects advance `it`; the other member keeps
  // its initial value.
  struct Frame {
    const Json* container;
    std::size_t index;
    Json::object_t::const_iterator it;
  };
  const Json* cur_;
  std::vector<Frame> stack_;
};

}  // namespace

// The text is not copied here, and strings without escapes are returned as views into it, so the
// caller keeps it alive while the source or those views are in use.
std::unique_ptr<Source> text_source(std::string_view text, const ReadOptions& options) {
  return std::make_unique<TextSource>(text, options);
}

// The cast is unchecked, so `source` must be one made by text_source(). Call it after the
// top-level value has been read in full.
bool finish_text_source(Source& source) { return static_cast<TextSource&>(source).finish(); }

std::unique_ptr<Source> value_source(const nlohmann::json& value, const ReadOptions& options) {
  return std::make_unique<ValueSource>(value, options);
}

// Groups the types as ValueSource::peek() does: a discarded value counts as null and binary data
// as a sequence.
std::string found_of(const nlohmann::json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return msg::found_null();
    case Json::value_t::boolean: return msg::found_bool(v.get<bool>());
    case Json::value_t::number_integer: return msg::found_signed(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return msg::found_unsigned(v.get<std::uint64_t>());
    case Json::value_t::number_float: return msg::found_float(v.get<double>());
    case Json::value_t::string: return msg::found_string(v.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::binary: return std::string(msg::found_sequence);
    case Json::value_t::object: return std::string(msg::found_map);
  }
  return msg::found_null();
}

}  // namespace torvane::base::json
