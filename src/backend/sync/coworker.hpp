#pragma once
// The coworker synchronisation: the coworkers who may work at the current cash box, and their
// permission sections, are brought in line with the back office's access list.
//
// One run (a background task, one at a time per service object): the list is requested
// ("/sync/access"), then one database job (save_coworkers) updates, deactivates or creates the
// cash box's coworkers in one transaction (coworkers are never deleted), then the setting
// storage_coworkers_sync_last_sync is written (Unix seconds).
//
// Progress (coworkers_sync_progress): 0, 4 once the list is in; 6, 8, 10 as the transaction
// reads; then equal steps up to 55 over the existing coworkers and up to 100 over the new ones;
// 100, then absent. A failed run leaves its last value.
//
// Log target "backend::sync::coworker", every text starting "sync_coworkers: ". The access codes
// are stored in plain text (sign-in compares them) but never reach a log: the list's debug text
// masks them, with phones and INNs.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/sync/progress.hpp"
#include "backoffice/client.hpp"
#include "backoffice/records.hpp"
#include "storage/connection.hpp"
#include "storage/coworker.hpp"
#include "storage/db_error.hpp"
#include "util/async.hpp"

namespace backend::sync::coworker {

// Tries coworkers_sync_lock; when it is free, starts sync_coworkers as a task on
// backend.executor (when empty, on this coroutine's executor) and returns without waiting. When a
// run holds the lock, starts nothing and logs nothing. Success either way. A failed run is logged
// by the task: "sync_coworkers: Ошибка при синхронизации сотрудников: " and the error's text.
// `options` are the back-office client's (tests pass their CA and a short time-out).
boost::asio::awaitable<Result<void>> start_sync_coworkers(Backend backend, backoffice::ClientOptions options = {});

// One whole run; `guard` (of coworkers_sync_lock) is released when it ends, whatever the outcome.
// A cash box without a token ends the run at once, successfully, with nothing requested.
boost::asio::awaitable<Result<void>> sync_coworkers(Backend backend, util::AsyncMutex::Guard guard,
                                                    std::shared_ptr<SyncProgress> progress,
                                                    backoffice::ClientOptions options = {});

// Section key to section id, over every row of `section`.
using SectionMap = std::unordered_map<std::string, std::int64_t>;

// The transaction of one run, for the coworkers of `cashbox_id`:
//   - a coworker with a back-office id is updated from the received coworker of that id (and
//     taken out of the received list), or deactivated when the list has none;
//   - the owner-role coworker without a back-office id is updated from the first received
//     coworker of type "owner" (which stays in the list), or left alone with a trace record;
//   - any other coworker is deactivated, with a trace record;
//   - every received coworker left is created (role "cashier") with its sections.
// Any failure rolls everything back.
storage::DbResult<void> save_coworkers(storage::Connection& conn, std::int64_t cashbox_id,
                                       std::vector<backoffice::SyncCoworker> coworkers,
                                       const std::shared_ptr<SyncProgress>& progress);

// Overwrites `row` from `received` and saves it; unless it has the owner role, its sections are
// made those of the received section keys that `sections` knows (unknown keys skipped).
storage::DbResult<void> update_coworker(storage::Connection& conn, storage::coworker::Coworker& row,
                                        backoffice::SyncCoworker received, std::int64_t owner_role_id,
                                        const SectionMap& sections);

// Only the "+" signs and the ASCII digits of `text`, in their order ("" when it has none).
std::string filter_phone(std::string_view text);

}  // namespace backend::sync::coworker
