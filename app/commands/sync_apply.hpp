// Bringing pulled sync records into the local data, and taking in the
// service's answers to a pushed slice. Every changed file is written in one
// fixed order (stock.json, preset files, preset deletions, costs.json) and
// sync.json last, so the pull position moves only once everything the
// records changed is on disk; after a failure the same page is pulled again.
#pragma once

#include <vector>

#include "app/app_error.hpp"
#include "app/forms/sync_forms.hpp"
#include "app/services/state.hpp"
#include "base/expected.hpp"
#include "core/sync/sync_records.hpp"

namespace torvane::app {

// Applies one page of records in the order pulled, under one hold of the
// state's lock. A record's preset id that is not a plain name touches no
// path: it is skipped with a warning and the page goes on.
expected<forms::SyncChanges, AppError> sync_apply(AppState& state, std::vector<core::sync::Record> records);

// One answer per sent record, in order; a count that differs fails before
// anything is read or written. The service's copies of kept records are
// then applied as a pulled page.
expected<forms::SyncChanges, AppError> sync_pushed(AppState& state, std::vector<core::sync::Record> sent,
                                                   std::vector<core::sync::Pushed> answers);

}  // namespace torvane::app
