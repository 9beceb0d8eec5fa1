/*
 * Reads the two requests whose job members stand beside their own, and turns stock values into
 * answer text. Both readers go through read_job_request, which reads the same JSON object twice,
 * once for the own members and once for CutJob; the reader then joins the two results. The first
 * failure ends the read and is returned as the error.
 */
#include "app/forms/stock_forms.hpp"

#include "app/forms/answer.hpp"
#include "base/json/source.hpp"

namespace torvane::app::forms {

namespace {

// The requests' own members, read before the job's; named as the requests
// for the messages.
struct SendOwnMembers {
  bool replace = false;
};
template <class V>
void fields(V& v, SendOwnMembers& m) {
  v.record("SendRequest", base::json::skip_unknown);
  v("replace", m.replace);
}

struct MarkOwnMembers {
  std::uint32_t sheet_index = 0;
  std::optional<base::Uuid> piece;
  std::optional<base::Uuid> replaces;
};
template <class V>
void fields(V& v, MarkOwnMembers& m) {
  v.record("MarkRequest", base::json::skip_unknown);
  v("sheet_index", m.sheet_index);
  v("piece", m.piece, base::json::defaulted);
  v("replaces", m.replaces, base::json::defaulted);
}

// Own members first, then the job from the same object: the two key sets
// are disjoint, so each read skips the other's members.
template <class Own>
expected<std::pair<Own, CutJob>, base::Error> read_job_request(const nlohmann::json& value, std::string_view record) {
  // Records elsewhere may also be given as arrays, by position. Here both reads would then start
  // at the same first element, so only an object passes.
  if (!value.is_object())
    return unexpected(base::Error{
        base::json::msg::invalid_type(base::json::found_of(value), base::json::msg::struct_expected(record))});
  // The job is read only after this succeeds, so a request wrong in both halves reports the error
  // of its own members.
  auto own = base::json::read_value<Own>(value, channel_read_options);
  if (!own) return unexpected(std::move(own.error()));
  auto job = base::json::read_value<CutJob>(value, channel_read_options);
  if (!job) return unexpected(std::move(job.error()));
  return std::pair{std::move(*own), std::move(*job)};
}

}  // namespace

expected<SendRequest, base::Error> FormReader<SendRequest>::read(const nlohmann::json& value,
                                                                 std::span<const RepeatedKey> /*repeated*/) {
  auto read = read_job_request<SendOwnMembers>(value, "SendRequest");
  if (!read) return unexpected(std::move(read.error()));
  return SendRequest{read->first.replace, std::move(read->second)};
}

expected<MarkRequest, base::Error> FormReader<MarkRequest>::read(const nlohmann::json& value,
                                                                 std::span<const RepeatedKey> /*repeated*/) {
  auto read = read_job_request<MarkOwnMembers>(value, "MarkRequest");
  if (!read) return unexpected(std::move(read.error()));
  const MarkOwnMembers& own = read->first;
  // `own` refers to the pair's first half, so moving the job out of the second half leaves it
  // intact.
  return MarkRequest{own.sheet_index, own.piece, own.replaces, std::move(read->second)};
}

std::string inventory_answer(const core::Inventory& inventory) { return write_answer(inventory); }

std::string cuts_recorded_answer(const CutsRecorded& cuts) { return write_answer(cuts); }

}  // namespace torvane::app::forms
