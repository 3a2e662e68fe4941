#pragma once
// The goods synchronisation: the current cash box's goods catalogue is replaced by the one the
// back office holds for it.
//
// One run (a background task, one at a time per service object): the dictionaries, then every
// page of the agents, suppliers, goods groups and goods listings (20 records a page, until a page
// comes back empty) are collected in memory; the groups are put parents first; then one database
// job replaces the cash box's catalogue in one transaction (save_goods); finally the settings
// storage_goods_sync_changed ("false") and storage_goods_sync_last_sync (Unix seconds) are
// written. Nothing is written before every page is in, and the transaction rolls back whole, so
// a failed run leaves the database as it was and a later run mends everything.
//
// Progress (goods_sync_progress): 0, 10, 20, 30, 40, 50 as the requests advance; 51 to 55 (the
// five dictionaries), 65 (agents), 75 (suppliers), 85 (groups) inside the transaction; 95 after
// the commit, 100 once both settings are written, then absent. A failed run leaves its last value.
//
// Log target "backend::sync::goods": step records at trace level (the page debug texts, whose
// secrets are masked), lost groups at debug level, the run's failure at error level. The token
// never reaches a log.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/sync/progress.hpp"
#include "backoffice/client.hpp"
#include "backoffice/records.hpp"
#include "storage/connection.hpp"
#include "storage/db_error.hpp"
#include "util/async.hpp"

namespace backend::sync::goods {

// Records asked for per page.
inline constexpr std::uint32_t kPageSize = 20;
// The most pages with records one listing may have (200,000 records). A back office that still
// sends records on the page after them ends the run with BusinessError2 naming the listing,
// before anything is written.
inline constexpr std::uint32_t kMaxPages = 10000;

// Tries goods_sync_lock; when it is free, starts sync_goods as a task on backend.executor (when
// empty, on this coroutine's executor) and returns without waiting. When a run holds the lock,
// starts nothing and logs nothing. Success either way. A failed run is logged by the task:
// "sync_goods: Ошибка при синхронизации товаров: " and the error's display text.
// `options` are the back-office client's (tests pass their CA and a short time-out).
boost::asio::awaitable<Result<void>> start_sync_goods(Backend backend, backoffice::ClientOptions options = {});

// One whole run; `guard` (of goods_sync_lock) is released when it ends, whatever the outcome.
// A cash box without a token ends the run at once, successfully, with nothing requested.
boost::asio::awaitable<Result<void>> sync_goods(Backend backend, util::AsyncMutex::Guard guard,
                                                std::shared_ptr<SyncProgress> progress,
                                                backoffice::ClientOptions options = {});

// Every page of one listing, in request order, until a page without records; the client's
// failure as BackofficeError, more than `max_pages` pages with records as BusinessError2.
boost::asio::awaitable<Result<std::vector<backoffice::SyncAgent>>> fetch_agents(
    const backoffice::BackofficeClient& client, std::uint32_t max_pages = kMaxPages);
boost::asio::awaitable<Result<std::vector<backoffice::SyncSupplier>>> fetch_suppliers(
    const backoffice::BackofficeClient& client, std::uint32_t max_pages = kMaxPages);
boost::asio::awaitable<Result<std::vector<backoffice::SyncGoodGroup>>> fetch_goods_groups(
    const backoffice::BackofficeClient& client, std::uint32_t max_pages = kMaxPages);
boost::asio::awaitable<Result<std::vector<backoffice::SyncGood>>> fetch_goods(
    const backoffice::BackofficeClient& client, std::uint32_t max_pages = kMaxPages);

// The groups parents first: the parentless groups in received order, then level by level the
// children of each, in received order (a breadth-first walk). A group whose parent is not among
// them, that is its own parent, or that sits in a ring fails the whole list with BusinessError
// "Не удалось разрешить ссылки для всех дочерних групп товаров." after one debug record of the
// lost groups. Of two groups with one id the later record is kept, once.
Result<std::vector<backoffice::SyncGoodGroup>> order_goods_groups(std::vector<backoffice::SyncGoodGroup> groups);

// --- The storage transaction (a job on the database thread) -------------------------------------

// Back-office id to local row id; a later record with the same back-office id wins.
using IdMap = std::map<std::int64_t, std::int64_t>;

// Replaces the catalogue of `cashbox_id` in one transaction: deletes its goods, groups, agents
// and suppliers with their phones; marks every row of the five shared dictionaries inactive and
// writes the received entries back, active, under their back-office ids; inserts the agents,
// suppliers, groups (parents linked when they come first) and goods under new local ids, the
// references translated through the id maps. Any failure rolls everything back.
storage::DbResult<void> save_goods(storage::Connection& conn, std::int64_t cashbox_id,
                                   backoffice::GoodsDictionaries dictionaries,
                                   std::vector<backoffice::SyncAgent> agents,
                                   std::vector<backoffice::SyncSupplier> suppliers,
                                   std::vector<backoffice::SyncGoodGroup> groups,
                                   std::vector<backoffice::SyncGood> goods,
                                   const std::shared_ptr<SyncProgress>& progress);

// The steps of save_goods, each on the connection inside its transaction.
// Deactivates every agent type, then upserts the received ones, active.
storage::DbResult<void> save_agent_types(storage::Connection& conn,
                                         const std::vector<backoffice::GoodsDictionary>& agent_types);
// Inserts the agents (their attributes sorted into the agent row and the three phone tables).
storage::DbResult<IdMap> insert_agents(storage::Connection& conn, std::int64_t cashbox_id,
                                       std::vector<backoffice::SyncAgent> agents);
// Inserts the suppliers and their phones (stored as they came).
storage::DbResult<IdMap> insert_suppliers(storage::Connection& conn, std::int64_t cashbox_id,
                                          std::vector<backoffice::SyncSupplier> suppliers);
// Inserts the groups in list order; a parent is linked only when it was inserted before.
storage::DbResult<IdMap> insert_goods_groups(storage::Connection& conn, std::int64_t cashbox_id,
                                             std::vector<backoffice::SyncGoodGroup> groups);
// Inserts the goods; a group, agent or supplier that the maps lack is stored as NULL.
storage::DbResult<void> insert_goods(storage::Connection& conn, std::int64_t cashbox_id,
                                     std::vector<backoffice::SyncGood> goods, const IdMap& groups,
                                     const IdMap& agents, const IdMap& suppliers);

}  // namespace backend::sync::goods
