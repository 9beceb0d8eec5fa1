// The JSON form of the stock records: one declaration per record that both
// readers (text and parsed value, by key or by position) and both writers
// follow, with the readers' messages as the stock file and the sync show them.
#pragma once

#include <concepts>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "core/stock/stock_records.hpp"

namespace torvane::core {

namespace json = base::json;

// Every record refuses keys it does not have and a key given twice. Fields
// without an option are required; json::defaulted ones read as their
// initializer when absent (and may be left off the end of an array); only
// the std::optional fields accept null. `reserved` is the one key left out
// when written (while none); `stock` has no default in the array form.
template <class V>
void fields(V& v, Reservation& r) {
  v.record("Reservation", json::refuse_unknown);
  v("job_id", r.job_id);
  v("job_name", r.job_name);
  v("by", r.by, json::defaulted);
  v("at", r.at);
}

template <class V>
void fields(V& v, StockItem& s) {
  v.record("StockItem", json::refuse_unknown);
  v("id", s.id);
  v("label", s.label);
  v("kind", s.kind);
  v("material", s.material);
  v("thickness_mm", s.thickness_mm);
  v("w_mm", s.w_mm);
  v("l_mm", s.l_mm);
  v("location", s.location, json::defaulted);
  v("status", s.status);
  v("parent", s.parent);
  v("notes", s.notes, json::defaulted);
  v("reserved", s.reserved, json::omit_default);
  v("created", s.created);
  v("updated", s.updated);
  v("rev", s.rev);
  v("deleted", s.deleted, json::defaulted);
}

template <class V>
void fields(V& v, NewStock& n) {
  v.record("NewStock", json::refuse_unknown);
  v("material", n.material);
  v("thickness_mm", n.thickness_mm);
  v("w_mm", n.w_mm);
  v("l_mm", n.l_mm);
  v("location", n.location, json::defaulted);
  v("notes", n.notes, json::defaulted);
}

template <class V>
void fields(V& v, CutCount& c) {
  v.record("CutCount", json::refuse_unknown);
  v("name", c.name);
  v("count", c.count);
}

template <class V>
void fields(V& v, CutShape& c) {
  v.record("CutShape", json::refuse_unknown);
  v("name", c.name);
  v("outline", c.outline);
}

template <class V>
void fields(V& v, CutCopy& c) {
  v.record("CutCopy", json::refuse_unknown);
  v("shape", c.shape);
  v("x_mm", c.x_mm);
  v("y_mm", c.y_mm);
  v("rotation_deg", c.rotation_deg);
}

template <class V>
void fields(V& v, SheetLayout& l) {
  v.record("SheetLayout", json::refuse_unknown);
  v("shapes", l.shapes);
  v("copies", l.copies);
}

template <class V>
void fields(V& v, CutRecord& c) {
  v.record("CutRecord", json::refuse_unknown);
  v("id", c.id);
  v("job_id", c.job_id);
  v("job_name", c.job_name);
  v("sheet_index", c.sheet_index);
  v("sheet_count", c.sheet_count);
  v("stock", c.stock);
  v("stock_label", c.stock_label, json::defaulted);
  v("preset_name", c.preset_name);
  v("material", c.material);
  v("thickness_mm", c.thickness_mm);
  v("parts", c.parts);
  v("partial", c.partial, json::defaulted);
  v("remnants", c.remnants, json::defaulted);
  v("layout", c.layout, json::defaulted);
  v("batch", c.batch, json::defaulted);
  v("created", c.created);
  v("updated", c.updated);
  v("rev", c.rev);
  v("deleted", c.deleted, json::defaulted);
}

template <class V>
void fields(V& v, Inventory& i) {
  v.record("Inventory", json::refuse_unknown);
  v("schema", i.schema);
  v("next_sheet", i.next_sheet);
  v("next_remnant", i.next_remnant);
  v("items", i.items);
  v("history", i.history);
}

template <class T>
concept StockRecord =
    std::same_as<T, Reservation> || std::same_as<T, StockItem> || std::same_as<T, NewStock> ||
    std::same_as<T, CutCount> || std::same_as<T, CutShape> || std::same_as<T, CutCopy> ||
    std::same_as<T, SheetLayout> || std::same_as<T, CutRecord> || std::same_as<T, Inventory>;

namespace detail {
// The path ("history[0].layout.copies[2].x_mm") of the first float in the
// record that is NaN or infinite, empty when all are finite.
std::string first_non_finite_path(const Inventory& r);
std::string first_non_finite_path(const StockItem& r);
std::string first_non_finite_path(const CutRecord& r);
std::string first_non_finite_path(const NewStock& r);
std::string first_non_finite_path(const Reservation& r);
std::string first_non_finite_path(const CutCount& r);
std::string first_non_finite_path(const CutShape& r);
std::string first_non_finite_path(const CutCopy& r);
std::string first_non_finite_path(const SheetLayout& r);
// "<path> isn't a finite number"
base::Error non_finite_error(const std::string& path);
}  // namespace detail

// Reads one whole document: an object by key or an array by position. Errors
// end with " at line L column C"; an array too long is "trailing characters".
template <StockRecord T>
expected<T, base::Error> read_stock_json_text(std::string_view text) {
  return json::read_text<T>(text);
}

// Reads a parsed value (a repeated key already kept its last value). Errors
// carry no position; an array too long is "invalid length N, expected fewer
// elements in array".
template <StockRecord T>
expected<T, base::Error> read_stock_json_value(const nlohmann::json& value) {
  return json::read_value<T>(value);
}

// The text form: indented (two spaces, one final LF) or compact, keys in
// field order. A record holding a float that is not finite is refused, so
// whatever is written reads back.
template <StockRecord T>
expected<std::string, base::Error> write_stock_json_text(const T& record, json::Style style) {
  if (auto bad = detail::first_non_finite_path(record); !bad.empty())
    return unexpected(detail::non_finite_error(bad));
  return json::write_text(record, style);
}

// The parsed-value form (keys in byte order), refusing what the text form
// refuses.
template <StockRecord T>
expected<nlohmann::json, base::Error> write_stock_json_value(const T& record) {
  if (auto bad = detail::first_non_finite_path(record); !bad.empty())
    return unexpected(detail::non_finite_error(bad));
  return json::write_value(record);
}

}  // namespace torvane::core
