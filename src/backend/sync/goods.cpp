/*
 * Synchronises a cash box's goods catalogue from the back office. start_sync_goods takes the goods
 * lock without waiting and spawns run_task, which awaits sync_goods and turns any failure into one
 * error log line. sync_goods reads the current cash box, fetches the dictionaries and the paged
 * listings of agents, suppliers, groups and goods, orders the groups parents first, and hands
 * everything as one Catalogue to a storage job. save_goods, inside one transaction, deletes the
 * cash box's goods, agents, suppliers and their phones, rewrites the shared dictionaries, then
 * inserts agents, suppliers, groups and goods, turning back-office references into new local row
 * ids through IdMap. Progress goes 0 to 50 while fetching, 51 to 85 while saving, then 95 and 100,
 * and is then cleared to no value.
 */
#include "backend/sync/goods.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include "backend/settings.hpp"
#include "backend/sync/coworker.hpp"
#include "storage/agent.hpp"
#include "storage/good.hpp"
#include "storage/model.hpp"
#include "storage/supplier.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace backend::sync::goods {

namespace detail_goods {

using backoffice::BackofficeClient;
using storage::Connection;
using storage::DbError;
using storage::DbResult;

// Logger name for every record of this file, including the debug record of unplaced groups in
// order_goods_groups.
constexpr std::string_view kLogTarget = "backend::sync::goods";
// Business error text returned when some groups cannot be reached from a root group.
constexpr std::string_view kUnresolvedGroups = "Не удалось разрешить ссылки для всех дочерних групп товаров.";

constexpr std::int64_t kFolderType = 1;  // the seeded good_type "folder"
constexpr std::int64_t kGoodType = 2;    // the seeded good_type "good"

// Looks the logger up by name on each call; callers that log several times keep the reference.
spdlog::logger& log() { return util::log::get(kLogTarget); }

// Checked before building debug_text, so a page or field is only turned into text when trace
// records are kept.
bool tracing() { return log().should_log(spdlog::level::trace); }

// --- Fetching ----------------------------------------------------------------------------------

template <class T>
boost::asio::awaitable<Result<std::vector<T>>> fetch_listing(const BackofficeClient& client, std::string_view listing,
                                                             std::string_view words, std::uint32_t max_pages) {
  // Requests pages from 1 on, kPageSize records each, and gathers them until a page comes back
  // empty. With max_pages 2, pages 1 and 2 are gathered; a page 3 with records fails the run, an
  // empty page 3 ends it with the records of pages 1 and 2.
  std::vector<T> items;
  for (std::uint32_t page = 1;; ++page) {
    if (tracing()) log().trace("sync_goods: Получаем из backoffice страницу {} {}", page, words);
    auto received = co_await client.page<T>(listing, page, kPageSize);
    // A client failure becomes the run's Error; records gathered so far are dropped.
    if (!received) co_return std::unexpected(Error(std::move(received.error())));
    if (tracing()) log().trace("sync_goods: {}", backoffice::debug_text(*received));
    // Only a page without records ends the listing; its numbers are not looked at.
    if (received->items.empty()) co_return items;
    // Tested after the empty check, so a listing of exactly max_pages full pages still ends
    // normally on the empty page that follows.
    if (page > max_pages) {
      co_return std::unexpected(
          Error::business2(fmt::format("Превышено наибольшее число страниц ({}) {}", max_pages, words)));
    }
    // Records are moved out of the page, which is not used again.
    items.insert(items.end(), std::make_move_iterator(received->items.begin()),
                 std::make_move_iterator(received->items.end()));
  }
}

// "{1: SyncGoodGroup { ... }, 5: SyncGoodGroup { ... }}".
std::string debug_groups(const std::map<std::int64_t, backoffice::SyncGoodGroup>& groups) {
  // Used only for the debug record of groups that order_goods_groups could not place.
  std::string out = "{";
  bool first = true;
  for (const auto& [id, group] : groups) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("{}: {}", id, backoffice::debug_text(group));
  }
  out += '}';
  return out;
}

// --- The run -----------------------------------------------------------------------------------

// Everything the back office sent, handed whole to the storage job.
struct Catalogue {
  backoffice::GoodsDictionaries dictionaries;
  std::vector<backoffice::SyncAgent> agents;
  std::vector<backoffice::SyncSupplier> suppliers;
  std::vector<backoffice::SyncGoodGroup> groups;
  std::vector<backoffice::SyncGood> goods;
};

// The storage job, built outside any co_await expression.
auto save_job(std::int64_t cashbox_id, Catalogue catalogue, std::shared_ptr<SyncProgress> progress) {
  // The lambda owns the catalogue and the progress handle; it is mutable so the vectors can be
  // moved into save_goods instead of copied.
  return [cashbox_id, catalogue = std::move(catalogue),
          progress = std::move(progress)](Connection& conn) mutable -> DbResult<void> {
    return save_goods(conn, cashbox_id, std::move(catalogue.dictionaries), std::move(catalogue.agents),
                      std::move(catalogue.suppliers), std::move(catalogue.groups), std::move(catalogue.goods),
                      progress);
  };
}

// Gathers both an error result and a thrown exception into one optional and logs it; nothing is
// returned to the caller. The guard goes into sync_goods, so the lock is held exactly as long as
// that coroutine runs.
boost::asio::awaitable<void> run_task(Backend backend, util::AsyncMutex::Guard guard,
                                      std::shared_ptr<SyncProgress> progress, backoffice::ClientOptions options) {
  std::optional<Error> failure;
  try {
    auto result = co_await sync_goods(std::move(backend), std::move(guard), std::move(progress), std::move(options));
    if (!result) failure.emplace(std::move(result.error()));
  } catch (const std::exception& e) {
    // An exception's text becomes a business2 error, so both failure kinds share one log format.
    failure.emplace(Error::business2(e.what()));
  }
  if (failure) log().error("sync_goods: Ошибка при синхронизации товаров: {}", failure->text());
}

void spawn_task(const boost::asio::any_io_executor& executor, Backend backend, util::AsyncMutex::Guard guard,
                std::shared_ptr<SyncProgress> progress, backoffice::ClientOptions options) {
  // Detached: start_sync_goods does not wait for the run, and the completion handler drops
  // whatever it is given.
  boost::asio::co_spawn(executor,
                        run_task(std::move(backend), std::move(guard), std::move(progress), std::move(options)),
                        [](std::exception_ptr) {
                          // run_task catches what it awaits; nothing is left to report here.
                        });
}

// --- Storage -----------------------------------------------------------------------------------

// One prepared INSERT of a record type (the statement the record's save runs for a new row), run
// once per row: exactly one changed row, the new row id given back.
template <storage::model::Record R>
class RowInserter {
 public:
  // Builds the INSERT from the record's description: its table name and the value parameters of
  // its fields.
  static DbResult<RowInserter> prepare(Connection& conn) {
    constexpr auto description = storage::model::description<R>();
    auto names = storage::model::value_params<R>();
    auto st = conn.prepare(storage::model::insert_sql(description.name, names));
    if (!st) return std::unexpected(std::move(st.error()));
    return RowInserter(conn, std::move(*st));
  }

  DbResult<std::int64_t> insert(const R& row) {
    // Reset first so the one prepared statement can be bound again for every row.
    statement_.reset();
    auto params = storage::model::params(row);
    if (auto bound = statement_.bind_present(params); !bound) return std::unexpected(std::move(bound.error()));
    auto changed = statement_.execute();
    if (!changed) return std::unexpected(std::move(changed.error()));
    // Any count but one is turned into DbError::changed_rows, so a row that silently was not
    // written fails the run.
    if (*changed != 1) return std::unexpected(DbError::changed_rows(*changed));
    // Read straight after execute on the same connection, before another insert can change it.
    return conn_->last_insert_rowid();
  }

 private:
  // Only prepare builds an inserter; conn_ is a plain pointer, so the connection must outlive it.
  RowInserter(Connection& conn, storage::Statement statement) : conn_(&conn), statement_(std::move(statement)) {}
  Connection* conn_;
  storage::Statement statement_;
};

// A prepared (owner id, phone) insert whose changed-row count is not looked at.
class PhoneInserter {
 public:
  // The owner column is the parameter without its colon: for table "supplier_phone" and
  // ":supplier_id" the text is "insert into supplier_phone (supplier_id, phone) values
  // (:supplier_id, :phone)".
  static DbResult<PhoneInserter> prepare(Connection& conn, std::string_view table, std::string_view owner_param) {
    auto st = conn.prepare(fmt::format("insert into {} ({}, phone) values ({}, :phone)", table, owner_param.substr(1),
                                       owner_param));
    if (!st) return std::unexpected(std::move(st.error()));
    return PhoneInserter(std::move(*st), owner_param);
  }

  DbResult<void> insert(std::int64_t owner_id, const std::string& phone) {
    statement_.reset();
    // The owner is bound under the same parameter name the SQL was built with.
    if (auto bound = statement_.bind_named({{owner_param_, owner_id}, {":phone", phone}}); !bound) return bound;
    auto ran = statement_.execute();
    if (!ran) return std::unexpected(std::move(ran.error()));
    return {};
  }

 private:
  PhoneInserter(storage::Statement statement, std::string_view owner_param)
      : statement_(std::move(statement)), owner_param_(owner_param) {}
  storage::Statement statement_;
  // Only a view is kept, so the text passed to prepare must outlive the inserter; both callers
  // pass string literals.
  std::string_view owner_param_;
};

// Upsert by id: dictionary rows keep the back office's ids, which good and agent rows store as
// they come. A row already present is updated in place and made active.
constexpr std::string_view kDictionaryTail =
    " (id, key, value, name, active) VALUES (:id, :key, :value, :name, :active) ON CONFLICT (id) DO UPDATE SET key = "
    "excluded.key, value = excluded.value, name = excluded.name, active = excluded.active";
// Same upsert for units, which also carry the fractional flag.
constexpr std::string_view kUnitTail =
    " (id, key, value, name, fractional, active) VALUES (:id, :key, :value, :name, :fractional, :active) ON CONFLICT "
    "(id) DO UPDATE SET key = excluded.key, value = excluded.value, name = excluded.name, fractional = "
    "excluded.fractional, active = excluded.active";

// Runs a prepared upsert with `params`; exactly one changed row.
DbResult<void> upsert(storage::Statement& st, std::initializer_list<storage::NamedParam> params) {
  st.reset();
  // Every named parameter is rebound for each row, so no value carries over from the previous one.
  if (auto bound = st.bind_named(params); !bound) return bound;
  auto changed = st.execute();
  if (!changed) return std::unexpected(std::move(changed.error()));
  // In SQLite an upsert that takes its update path also counts as one changed row, so both paths
  // pass this check.
  if (*changed != 1) return std::unexpected(DbError::changed_rows(*changed));
  return {};
}

DbResult<void> deactivate(Connection& conn, std::string_view table) {
  // The good_nds table has its own deactivation in storage::good; every other dictionary gets a
  // plain update of all its rows.
  if (table == "good_nds") return storage::good::deactivate_good_nds(conn);
  // The table name is pasted into the SQL; the callers only pass fixed names.
  auto ran = conn.execute(fmt::format("update {} set active = 0", table));
  if (!ran) return std::unexpected(std::move(ran.error()));
  return {};
}

// Deactivates the dictionary `table`, then writes `entries` back active under their ids.
DbResult<void> save_dictionary(Connection& conn, std::string_view table,
                               const std::vector<backoffice::GoodsDictionary>& entries) {
  // Deactivating first leaves entries missing from the received list in place but inactive, while
  // the upsert below turns received ones active again.
  if (auto r = deactivate(conn, table); !r) return r;
  // Prepared once and rerun for each entry.
  auto st = conn.prepare(fmt::format("INSERT INTO {}{}", table, kDictionaryTail));
  if (!st) return std::unexpected(std::move(st.error()));
  for (const auto& entry : entries) {
    auto r = upsert(*st, {{":id", entry.id},
                          {":key", entry.key},
                          {":value", entry.value},
                          {":name", entry.name},
                          {":active", std::int64_t{1}}});
    if (!r) return r;
  }
  return {};
}

DbResult<void> save_units(Connection& conn, const std::vector<backoffice::GoodsDictionaryUnit>& units) {
  // Like save_dictionary, but with the fractional flag stored as 0 or 1.
  if (auto r = deactivate(conn, "good_unit"); !r) return r;
  auto st = conn.prepare(fmt::format("INSERT INTO good_unit{}", kUnitTail));
  if (!st) return std::unexpected(std::move(st.error()));
  for (const auto& unit : units) {
    auto r = upsert(*st, {{":id", unit.id},
                          {":key", unit.key},
                          {":value", unit.value},
                          {":name", unit.name},
                          {":fractional", std::int64_t{unit.fractional ? 1 : 0}},
                          {":active", std::int64_t{1}}});
    if (!r) return r;
  }
  return {};
}

// The local id that `map` gives a back-office reference; absent when there is none.
std::optional<std::int64_t> local_id(const IdMap& map, const std::optional<std::int64_t>& backoffice_id) {
  // Both an absent reference and a reference to an id the map lacks give no value, stored as NULL
  // by the callers.
  if (!backoffice_id) return std::nullopt;
  auto found = map.find(*backoffice_id);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// The agent phone lists, in the order their rows are written.
enum PhoneList : std::size_t { kAgentPhones = 0, kPaymentOperatorPhones = 1, kTransferOperatorPhones = 2 };
// Indexed by PhoneList: place_attribute fills phones[list] and insert_agents writes phones[i]
// through the inserter made from kPhoneTables[i], so the two orders must match.
constexpr std::array<storage::agent::AgentPhoneTable, 3> kPhoneTables = {
    storage::agent::AgentPhoneTable::Agent,
    storage::agent::AgentPhoneTable::PaymentOperator,
    storage::agent::AgentPhoneTable::TransferOperator,
};

// Sorts one attribute into the row or a phone list; false when its key is not known.
bool place_attribute(backoffice::SyncAgentField& field, storage::agent::Agent& row,
                     std::array<std::vector<std::string>, 3>& phones) {
  // filter_phone keeps only plus signs and ASCII digits; a value with none of them adds no phone.
  // It still returns true, so a known key with an unusable phone is not reported as unknown.
  auto phone = [&](PhoneList list) {
    auto filtered = coworker::filter_phone(field.value);
    if (!filtered.empty()) phones[list].push_back(std::move(filtered));
    return true;
  };
  // The key is viewed, not moved; only the value is moved out by the branches below.
  const std::string_view key = field.key;
  if (key == "operation") {
    // The field's value is moved into the row; unknown keys return before any move, so the trace
    // in insert_agents still prints that field whole.
    row.agent_operation = std::move(field.value);
  } else if (key == "operator_name") {
    row.transfer_operator_name = std::move(field.value);
  } else if (key == "operator_address") {
    row.transfer_operator_address = std::move(field.value);
  } else if (key == "operator_inn") {
    row.transfer_operator_inn = std::move(field.value);
  } else if (key == "phone_payment_agent") {
    return phone(kAgentPhones);
  } else if (key == "phone_receiving_operator") {
    return phone(kPaymentOperatorPhones);
  } else if (key == "phone_transaction_operator") {
    return phone(kTransferOperatorPhones);
  } else {
    return false;
  }
  return true;
}

}  // namespace detail_goods

// --- Public operations -------------------------------------------------------------------------

boost::asio::awaitable<Result<void>> start_sync_goods(Backend backend, backoffice::ClientOptions options) {
  // Copied before backend is moved into the task below.
  auto progress = backend.goods_sync_progress;
  // Does not wait: if a run already holds the lock, the call succeeds without starting a second
  // one.
  auto guard = backend.goods_sync_lock->try_lock();
  if (!guard) co_return Result<void>{};
  // The backend's own executor when it has one, otherwise the executor of the coroutine calling
  // this.
  auto executor = backend.executor ? backend.executor : co_await boost::asio::this_coro::executor;
  detail_goods::spawn_task(executor, std::move(backend), std::move(*guard), std::move(progress), std::move(options));
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> sync_goods(Backend backend, util::AsyncMutex::Guard guard,
                                                std::shared_ptr<SyncProgress> progress,
                                                backoffice::ClientOptions options) {
  // Held for the whole run; released when this coroutine ends, however it ends.
  auto held = std::move(guard);
  auto& log = detail_goods::log();

  // A failure to read the cash box is returned before the progress is touched.
  auto cashbox = co_await helpers::current_cashbox(backend);
  if (!cashbox) co_return std::unexpected(std::move(cashbox.error()));
  // Without a token nothing is requested and the progress keeps whatever value it had.
  if (!cashbox->token) {
    log.trace("sync_goods: Не определен токен синхронизации текущей кассы");
    co_return Result<void>{};
  }
  progress->set(0.0f);
  // The client is built from the cash box's demo flag and token; options were passed in by the
  // caller.
  const auto client =
      backoffice::BackofficeClient::create(*backend.config, cashbox->demo == 1, cashbox->token, std::move(options));

  detail_goods::Catalogue catalogue;
  log.trace("sync_goods: Получаем из backoffice основные справочники");
  auto dictionaries = co_await client.dictionaries();
  if (!dictionaries) co_return std::unexpected(Error(std::move(dictionaries.error())));
  catalogue.dictionaries = std::move(*dictionaries);

  progress->set(10.0f);
  log.trace("sync_goods: Получаем из backoffice агентов");
  auto agents = co_await fetch_agents(client);
  if (!agents) co_return std::unexpected(std::move(agents.error()));
  catalogue.agents = std::move(*agents);

  progress->set(20.0f);
  log.trace("sync_goods: Получаем из backoffice поставщиков");
  auto suppliers = co_await fetch_suppliers(client);
  if (!suppliers) co_return std::unexpected(std::move(suppliers.error()));
  catalogue.suppliers = std::move(*suppliers);

  progress->set(30.0f);
  log.trace("sync_goods: Получаем из backoffice группы товаров");
  auto groups = co_await fetch_goods_groups(client);
  if (!groups) co_return std::unexpected(std::move(groups.error()));
  // Ordering happens before the storage job, so groups that cannot be placed fail the run before
  // anything is deleted.
  auto ordered = order_goods_groups(std::move(*groups));
  if (!ordered) co_return std::unexpected(std::move(ordered.error()));
  catalogue.groups = std::move(*ordered);

  progress->set(40.0f);
  log.trace("sync_goods: Получаем из backoffice товары");
  auto goods = co_await fetch_goods(client);
  if (!goods) co_return std::unexpected(std::move(goods.error()));
  catalogue.goods = std::move(*goods);

  progress->set(50.0f);
  // An absent cash box id is passed on as 0.
  auto job = detail_goods::save_job(cashbox->id.value_or(0), std::move(catalogue), progress);
  // The job runs inside storage with its connection; a storage error is wrapped into the run's
  // Error.
  auto saved = co_await backend.storage.execute(std::move(job));
  if (!saved) co_return std::unexpected(Error(std::move(saved.error())));

  progress->set(95.0f);
  // These two settings are written after the save has committed, so a failure here leaves the new
  // catalogue stored and the progress at 95.
  auto changed = co_await settings::set_setting(backend, "storage_goods_sync_changed", "false");
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  auto ended = std::to_string(util::time::now_unix());
  auto last = co_await settings::set_setting(backend, "storage_goods_sync_last_sync", std::move(ended));
  if (!last) co_return std::unexpected(std::move(last.error()));

  progress->set(100.0f);
  // 100 is recorded first, then the value is cleared to none once the run has ended.
  progress->set(std::nullopt);
  co_return Result<void>{};
}

boost::asio::awaitable<Result<std::vector<backoffice::SyncAgent>>> fetch_agents(
    const backoffice::BackofficeClient& client, std::uint32_t max_pages) {
  // The listing name selects the back-office path; the Russian words go into the trace records and
  // the page-limit error.
  return detail_goods::fetch_listing<backoffice::SyncAgent>(client, "agents", "списка агентов", max_pages);
}

boost::asio::awaitable<Result<std::vector<backoffice::SyncSupplier>>> fetch_suppliers(
    const backoffice::BackofficeClient& client, std::uint32_t max_pages) {
  return detail_goods::fetch_listing<backoffice::SyncSupplier>(client, "suppliers", "списка поставщиков", max_pages);
}

boost::asio::awaitable<Result<std::vector<backoffice::SyncGoodGroup>>> fetch_goods_groups(
    const backoffice::BackofficeClient& client, std::uint32_t max_pages) {
  return detail_goods::fetch_listing<backoffice::SyncGoodGroup>(client, "goods_groups", "списка групп товаров",
                                                               max_pages);
}

boost::asio::awaitable<Result<std::vector<backoffice::SyncGood>>> fetch_goods(
    const backoffice::BackofficeClient& client, std::uint32_t max_pages) {
  return detail_goods::fetch_listing<backoffice::SyncGood>(client, "goods", "списка товаров", max_pages);
}

Result<std::vector<backoffice::SyncGoodGroup>> order_goods_groups(std::vector<backoffice::SyncGoodGroup> groups) {
  // The queue is a list read from `head` on: every id enters it at most once (as a root, or in
  // the one children list that is taken out), so it never outgrows the groups.
  std::vector<std::int64_t> queue;
  queue.reserve(groups.size());
  std::map<std::int64_t, backoffice::SyncGoodGroup> by_id;
  std::map<std::int64_t, std::vector<std::int64_t>> children;
  std::vector<backoffice::SyncGoodGroup> result;
  result.reserve(groups.size());

  // Groups without a parent are queued as roots; every other id is filed under its parent's id. A
  // later group with an id already seen replaces the earlier one in by_id.
  for (auto& group : groups) {
    if (!group.parent_id) {
      queue.push_back(group.id);
    } else {
      children[*group.parent_id].push_back(group.id);
    }
    const auto id = group.id;
    by_id.insert_or_assign(id, std::move(group));
  }
  groups.clear();

  // Breadth first from the roots. Given C (id 3, parent 2), B (id 2, parent 1), A (id 1, root):
  // the queue starts [1]; id 1 outputs A and appends 2; id 2 outputs B and appends 3; the result
  // is A, B, C.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const auto id = queue[head];
    // Extracting removes the group, so each one is output at most once.
    if (auto node = by_id.extract(id)) result.push_back(std::move(node.mapped()));
    if (auto node = children.extract(id)) queue.insert(queue.end(), node.mapped().begin(), node.mapped().end());
  }

  // What is left has a parent that never came or sits in a cycle, out of reach of every root; the
  // run fails rather than storing part of the tree.
  if (!by_id.empty()) {
    auto& log = detail_goods::log();
    if (log.should_log(spdlog::level::debug)) {
      log.debug("Потерянные группы товаров: {}", detail_goods::debug_groups(by_id));
    }
    return std::unexpected(Error::business(detail_goods::kUnresolvedGroups));
  }
  return result;
}

storage::DbResult<void> save_goods(storage::Connection& conn, std::int64_t cashbox_id,
                                   backoffice::GoodsDictionaries dictionaries,
                                   std::vector<backoffice::SyncAgent> agents,
                                   std::vector<backoffice::SyncSupplier> suppliers,
                                   std::vector<backoffice::SyncGoodGroup> groups,
                                   std::vector<backoffice::SyncGood> goods,
                                   const std::shared_ptr<SyncProgress>& progress) {
  using detail_goods::save_dictionary;
  // Dropped without a commit (any failure below), it rolls the whole catalogue back.
  auto transaction = storage::Transaction::begin(conn);
  if (!transaction) return std::unexpected(std::move(transaction.error()));

  // Each row before the rows it refers to.
  static constexpr std::array<std::string_view, 7> kDeletes = {
      "delete from good where cashbox_id = ?",
      "delete from agent_phone where agent_id IN (select id from agent where cashbox_id = ?)",
      "delete from agent_payment_operator_phone where agent_id IN (select id from agent where cashbox_id = ?)",
      "delete from agent_transfer_operator_phone where agent_id IN (select id from agent where cashbox_id = ?)",
      "delete from agent where cashbox_id = ?",
      "delete from supplier_phone where supplier_id IN (select id from supplier where cashbox_id = ?)",
      "delete from supplier where cashbox_id = ?",
  };
  // Each statement takes the cash box id as its one positional parameter. Groups are good rows of
  // the folder type, so the first delete clears them as well.
  for (const auto sql : kDeletes) {
    if (auto r = conn.execute_positional(sql, {cashbox_id}); !r) return std::unexpected(std::move(r.error()));
  }

  // Dictionaries are written whole and are not filtered by cash box, unlike the rows deleted
  // above.
  if (auto r = detail_goods::save_units(conn, dictionaries.units); !r) return r;
  progress->set(51.0f);
  if (auto r = save_dictionary(conn, "good_kind", dictionaries.kinds); !r) return r;
  progress->set(52.0f);
  if (auto r = save_dictionary(conn, "good_sno", dictionaries.sno); !r) return r;
  progress->set(53.0f);
  if (auto r = save_dictionary(conn, "good_nds", dictionaries.nds); !r) return r;
  progress->set(54.0f);
  if (auto r = save_agent_types(conn, dictionaries.agent_types); !r) return r;
  progress->set(55.0f);

  // Agents and suppliers are inserted before goods, so the id maps that goods refer to are
  // complete.
  auto agent_ids = insert_agents(conn, cashbox_id, std::move(agents));
  if (!agent_ids) return std::unexpected(std::move(agent_ids.error()));
  progress->set(65.0f);
  auto supplier_ids = insert_suppliers(conn, cashbox_id, std::move(suppliers));
  if (!supplier_ids) return std::unexpected(std::move(supplier_ids.error()));
  progress->set(75.0f);
  // Relies on the parents-first order from order_goods_groups.
  auto group_ids = insert_goods_groups(conn, cashbox_id, std::move(groups));
  if (!group_ids) return std::unexpected(std::move(group_ids.error()));
  progress->set(85.0f);
  if (auto r = insert_goods(conn, cashbox_id, std::move(goods), *group_ids, *agent_ids, *supplier_ids); !r) return r;

  // Only reached when every step succeeded; a failed commit is returned as it is.
  return transaction->commit();
}

storage::DbResult<void> save_agent_types(storage::Connection& conn,
                                         const std::vector<backoffice::GoodsDictionary>& agent_types) {
  return detail_goods::save_dictionary(conn, "agent_type", agent_types);
}

storage::DbResult<IdMap> insert_agents(storage::Connection& conn, std::int64_t cashbox_id,
                                       std::vector<backoffice::SyncAgent> agents) {
  using detail_goods::PhoneInserter;
  // All statements are prepared once before the loop and reused for every agent.
  auto inserter = detail_goods::RowInserter<storage::agent::Agent>::prepare(conn);
  if (!inserter) return std::unexpected(std::move(inserter.error()));
  // One phone inserter per table, in kPhoneTables order, all keyed by :agent_id.
  std::array<std::optional<PhoneInserter>, 3> phone_inserters;
  for (std::size_t i = 0; i < phone_inserters.size(); ++i) {
    const auto table = storage::agent::table_name(detail_goods::kPhoneTables[i]);
    auto prepared = PhoneInserter::prepare(conn, table, ":agent_id");
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    phone_inserters[i].emplace(std::move(*prepared));
  }
  auto& log = detail_goods::log();

  IdMap ids;
  for (auto& agent : agents) {
    storage::agent::Agent row;
    row.cashbox_id = cashbox_id;
    row.backoffice_id = agent.id;
    row.type_id = agent.typ;  // agent type rows carry the back office's ids
    row.agent_name = std::move(agent.name);
    std::array<std::vector<std::string>, 3> phones;
    for (auto& field : agent.fields) {
      // An unknown attribute is only traced; the agent is still stored with the attributes that
      // were known.
      if (!detail_goods::place_attribute(field, row, phones) && log.should_log(spdlog::level::trace)) {
        log.trace("sync_goods: неизвестный тип поля агента: {}", backoffice::debug_text(field));
      }
    }
    auto id = inserter->insert(row);
    if (!id) return std::unexpected(std::move(id.error()));
    // A later agent with the same back-office id replaces the earlier mapping, so goods refer to
    // the last row inserted for it.
    ids.insert_or_assign(agent.id, *id);
    // Phones are written after their agent, because each one needs the new agent's row id.
    for (std::size_t list = 0; list < phones.size(); ++list) {
      for (const auto& phone : phones[list]) {
        if (auto r = phone_inserters[list]->insert(*id, phone); !r) return std::unexpected(std::move(r.error()));
      }
    }
  }
  return ids;
}

storage::DbResult<IdMap> insert_suppliers(storage::Connection& conn, std::int64_t cashbox_id,
                                          std::vector<backoffice::SyncSupplier> suppliers) {
  // Prepared once for all suppliers, with one phone inserter keyed by :supplier_id.
  auto inserter = detail_goods::RowInserter<storage::supplier::Supplier>::prepare(conn);
  if (!inserter) return std::unexpected(std::move(inserter.error()));
  auto phones = detail_goods::PhoneInserter::prepare(conn, "supplier_phone", ":supplier_id");
  if (!phones) return std::unexpected(std::move(phones.error()));

  IdMap ids;
  for (auto& supplier : suppliers) {
    storage::supplier::Supplier row;
    row.cashbox_id = cashbox_id;
    row.backoffice_id = supplier.id;
    row.name = std::move(supplier.name);
    row.inn = std::move(supplier.inn);
    auto id = inserter->insert(row);
    if (!id) return std::unexpected(std::move(id.error()));
    // Goods find their supplier's local row through this map.
    ids.insert_or_assign(supplier.id, *id);
    // Supplier phones are stored as they came, empty texts included.
    for (const auto& phone : supplier.phones) {
      if (auto r = phones->insert(*id, phone); !r) return std::unexpected(std::move(r.error()));
    }
  }
  return ids;
}

storage::DbResult<IdMap> insert_goods_groups(storage::Connection& conn, std::int64_t cashbox_id,
                                             std::vector<backoffice::SyncGoodGroup> groups) {
  auto inserter = detail_goods::RowInserter<storage::good::Good>::prepare(conn);
  if (!inserter) return std::unexpected(std::move(inserter.error()));
  IdMap ids;
  for (auto& group : groups) {
    storage::good::Good row;
    row.cashbox_id = cashbox_id;
    row.backoffice_id = group.id;
    row.type_id = detail_goods::kFolderType;
    // The parent is looked up only among groups inserted earlier in this loop; a parent that comes
    // later or never comes gives a NULL parent.
    row.parent_id = detail_goods::local_id(ids, group.parent_id);
    row.name = std::move(group.name);
    auto id = inserter->insert(row);
    if (!id) return std::unexpected(std::move(id.error()));
    // Goods resolve their group through this map in insert_goods.
    ids.insert_or_assign(group.id, *id);
  }
  return ids;
}

storage::DbResult<void> insert_goods(storage::Connection& conn, std::int64_t cashbox_id,
                                     std::vector<backoffice::SyncGood> goods, const IdMap& groups,
                                     const IdMap& agents, const IdMap& suppliers) {
  using detail_goods::local_id;
  auto inserter = detail_goods::RowInserter<storage::good::Good>::prepare(conn);
  if (!inserter) return std::unexpected(std::move(inserter.error()));
  for (auto& good : goods) {
    storage::good::Good row;
    row.cashbox_id = cashbox_id;
    row.backoffice_id = good.id;
    row.type_id = detail_goods::kGoodType;
    // A good whose group, agent or supplier is not in the maps is stored with NULL in that column.
    row.parent_id = local_id(groups, good.parent_id);
    row.unit_id = good.unit;  // dictionary rows carry the back office's ids
    row.kind_id = good.kind;
    row.name = std::move(good.name);
    row.code = std::move(good.code);
    row.barcode = std::move(good.barcode);
    row.sno_id = good.sno;
    row.nds_id = good.nds;
    row.purchase_cost = good.purchase_cost;
    row.markup = good.markup;
    row.cost = good.cost;
    row.agent_id = local_id(agents, good.agent);
    row.supplier_id = local_id(suppliers, good.supplier);
    // The new row id is not needed; only the single-row check in insert matters.
    if (auto id = inserter->insert(row); !id) return std::unexpected(std::move(id.error()));
  }
  return {};
}

}  // namespace backend::sync::goods
