// The stock and cut forms: the stock's own records (new sheets, an item, the
// inventory, cut records) in their stored forms, the reservation request,
// and the send and mark requests, each holding the job's fields at its own
// level. Answers write the stored forms compactly (`reserved` left out when
// none, `parent` null) and the cuts a send or mark recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/forms/kinds.hpp"
#include "app/forms/preset_forms.hpp"
#include "base/uuid.hpp"
#include "core/files/job_file.hpp"
#include "core/stock/stock_cuts.hpp"
#include "core/stock/stock_json.hpp"
#include "geometry/json_placement.hpp"

// The cuts a send or a mark made, declared beside the stock's records.
namespace torvane::core {

template <class V>
void fields(V& v, RecordedCuts& r) {
  v.record("RecordedCuts", base::json::skip_unknown);
  v("records", r.records);
  v("replaced", r.replaced);
}

}  // namespace torvane::core

namespace torvane::app::forms {

// The request of reserve_stock: hold item `id` for the job.
struct ReserveRequest {
  base::Uuid id;
  base::Uuid job_id;
  std::string job_name;
  std::string by;  // who reserved it; may be empty
  friend bool operator==(const ReserveRequest&, const ReserveRequest&) = default;
};
template <class V>
void fields(V& v, ReserveRequest& r) {
  v.record("ReserveRequest", base::json::skip_unknown);
  v("id", r.id);
  v("job_id", r.job_id);
  v("job_name", r.job_name);
  v("by", r.by, base::json::defaulted);
}

// The open job as a send or a mark records it. Never a value of its own: its
// members stand beside the request's own ones.
struct CutJob {
  base::Uuid job_id;
  std::string job_name;
  core::ProcessPreset preset;
  geometry::Sheet sheet;
  std::optional<base::Uuid> stock;  // the stock item the job is laid on
  std::vector<geometry::Instance> instances;
  std::vector<core::StartPoint> starts;
};
template <class V>
void fields(V& v, CutJob& j) {
  v.record("CutJob", base::json::skip_unknown);
  v("job_id", j.job_id);
  v("job_name", j.job_name);
  v("preset", j.preset);
  v("sheet", j.sheet);
  v("stock", j.stock, base::json::defaulted);
  v("instances", j.instances);
  v("starts", j.starts, base::json::defaulted);
}

// The request of record_send: the job that was sent; `replace` takes the
// job's earlier send back first.
struct SendRequest {
  bool replace = false;
  CutJob job;
};

// The request of mark_cut: sheet `sheet_index` (from 0) of the job was cut,
// from stock item `piece` when one is given, replacing the record `replaces`.
struct MarkRequest {
  std::uint32_t sheet_index = 0;
  std::optional<base::Uuid> piece;
  std::optional<base::Uuid> replaces;
  CutJob job;
};

// Both are read from an object only: first the request's own members (a
// wrong one, then a missing one), then the job's, other members skipped.
template <>
struct FormReader<SendRequest> {
  static expected<SendRequest, base::Error> read(const nlohmann::json& value, std::span<const RepeatedKey> repeated);
};
template <>
struct FormReader<MarkRequest> {
  static expected<MarkRequest, base::Error> read(const nlohmann::json& value, std::span<const RepeatedKey> repeated);
};

// The answer of record_send and mark_cut: the inventory after the change
// and the records made.
struct CutsRecorded {
  core::Inventory inventory;
  core::RecordedCuts recorded;
};
template <class V>
void fields(V& v, CutsRecorded& c) {
  v.record("CutsRecorded", base::json::skip_unknown);
  v("inventory", c.inventory);
  v("recorded", c.recorded);
}

// Answer texts, each written in one buffer.
std::string inventory_answer(const core::Inventory& inventory);
std::string cuts_recorded_answer(const CutsRecorded& cuts);

}  // namespace torvane::app::forms
