/*
 * Brings the current cash box's coworkers and their permission sections in line with the back
 * office's access list. start_sync_coworkers takes the shared lock without waiting and spawns
 * run_task, which awaits sync_coworkers and logs any returned error or exception. sync_coworkers
 * fetches the list, then runs save_coworkers as one storage job inside a single transaction. That
 * job matches existing rows by back-office id through update_coworker and inserts the rest. The
 * last-sync time is written only after the job succeeds, and the lock guard is moved through every
 * call until sync_coworkers ends.
 */
#include "backend/sync/coworker.hpp"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include "backend/settings.hpp"
#include "storage/model.hpp"
#include "storage/queries/coworker.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace backend::sync::coworker {

namespace detail_coworker {

using storage::Connection;
using storage::DbResult;
using storage::coworker::Coworker;

constexpr std::string_view kLogTarget = "backend::sync::coworker";

spdlog::logger& log() { return util::log::get(kLogTarget); }

// The received coworker's values in `row` (the row keeps its id, back-office id, role and def).
void apply(Coworker& row, backoffice::SyncCoworker& received) {
  row.firstname = std::move(received.fname);
  row.lastname = std::move(received.lname);
  row.middlename = std::move(received.mname);
  row.login = std::move(received.login);
  // The phone keeps only '+' and digits: "+7 (900) 123-45-67" becomes "+79001234567".
  row.phone = received.phone ? std::optional<std::string>(filter_phone(*received.phone)) : std::nullopt;
  row.inn = std::move(received.inn);
  row.code = std::move(received.access_code);
  row.is_internet_cashier = received.is_internet_cashier.value_or(false);
  row.active = 1;
}

// Every section key with its id; of two rows with one key the later counts.
DbResult<SectionMap> read_sections(Connection& conn) {
  auto st = conn.prepare("select s.id, s.parent_id, s.key, s.name from section s");
  if (!st) return std::unexpected(std::move(st.error()));
  SectionMap sections;
  // Steps until step() reports no further row; any step or column error aborts the whole read.
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto id = st->get<std::int64_t>(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto key = st->get<std::string>(2);
    if (!key) return std::unexpected(std::move(key.error()));
    // insert_or_assign makes a repeated key take the later id: "a"→3 then "a"→7 leaves "a"→7.
    sections.insert_or_assign(std::move(*key), *id);
  }
  return sections;
}

DbResult<void> grant(Connection& conn, std::int64_t coworker_id, std::int64_t section_id) {
  // Each call saves one more link for the pair; nothing here checks for an existing link.
  storage::coworker::CoworkerSection granted{std::nullopt, coworker_id, section_id};
  return storage::model::save(granted, conn);
}

// The storage job, built outside any co_await expression.
auto save_job(std::int64_t cashbox_id, std::vector<backoffice::SyncCoworker> coworkers,
              std::shared_ptr<SyncProgress> progress) {
  // mutable so the captured vector can be moved into save_coworkers when the job runs.
  return [cashbox_id, coworkers = std::move(coworkers),
          progress = std::move(progress)](Connection& conn) mutable -> DbResult<void> {
    return save_coworkers(conn, cashbox_id, std::move(coworkers), progress);
  };
}

boost::asio::awaitable<void> run_task(Backend backend, util::AsyncMutex::Guard guard,
                                      std::shared_ptr<SyncProgress> progress, backoffice::ClientOptions options) {
  // Holds either a returned error or a caught exception, so both are logged once by the single
  // line below.
  std::optional<Error> failure;
  try {
    auto result =
        co_await sync_coworkers(std::move(backend), std::move(guard), std::move(progress), std::move(options));
    if (!result) failure.emplace(std::move(result.error()));
  } catch (const std::exception& e) {
    // An exception becomes a business error carrying its what() text.
    failure.emplace(Error::business2(e.what()));
  }
  if (failure) log().error("sync_coworkers: Ошибка при синхронизации сотрудников: {}", failure->text());
}

void spawn_task(const boost::asio::any_io_executor& executor, Backend backend, util::AsyncMutex::Guard guard,
                std::shared_ptr<SyncProgress> progress, backoffice::ClientOptions options) {
  boost::asio::co_spawn(executor,
                        run_task(std::move(backend), std::move(guard), std::move(progress), std::move(options)),
                        [](std::exception_ptr) {
                          // run_task catches what it awaits; nothing is left to report here.
                        });
}

}  // namespace detail_coworker

std::string filter_phone(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '+' || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

boost::asio::awaitable<Result<void>> start_sync_coworkers(Backend backend, backoffice::ClientOptions options) {
  // Read before the call below, because `backend` is moved into it and argument evaluation order
  // is unspecified.
  auto progress = backend.coworkers_sync_progress;
  // try_lock does not wait: an empty guard means a run already holds the lock, and this returns
  // success without starting anything.
  auto guard = backend.coworkers_sync_lock->try_lock();
  if (!guard) co_return Result<void>{};
  // Falls back to the current coroutine's executor when the backend carries none.
  auto executor = backend.executor ? backend.executor : co_await boost::asio::this_coro::executor;
  detail_coworker::spawn_task(executor, std::move(backend), std::move(*guard), std::move(progress),
                              std::move(options));
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> sync_coworkers(Backend backend, util::AsyncMutex::Guard guard,
                                                    std::shared_ptr<SyncProgress> progress,
                                                    backoffice::ClientOptions options) {
  // Held for the whole run; released when this coroutine ends, however it ends.
  auto held = std::move(guard);
  auto& log = detail_coworker::log();

  auto cashbox = co_await helpers::current_cashbox(backend);
  if (!cashbox) co_return std::unexpected(std::move(cashbox.error()));
  // No token: nothing is requested, progress is left untouched, and the run succeeds.
  if (!cashbox->token) {
    log.trace("sync_coworkers: Не определен токен синхронизации текущей кассы");
    co_return Result<void>{};
  }
  progress->set(0.0f);
  const auto client =
      backoffice::BackofficeClient::create(*backend.config, cashbox->demo == 1, cashbox->token, std::move(options));

  log.trace("sync_coworkers: Получаем из backoffice сотрудников, имеющих доступ к данной кассе");
  auto coworkers = co_await client.coworkers();
  if (!coworkers) co_return std::unexpected(Error(std::move(coworkers.error())));
  // The debug text masks the access codes, phones and INNs.
  if (log.should_log(spdlog::level::trace)) log.trace("sync_coworkers: {}", backoffice::debug_text(*coworkers));
  progress->set(4.0f);

  auto job = detail_coworker::save_job(cashbox->id.value_or(0), std::move(*coworkers), progress);
  auto saved = co_await backend.storage.execute(std::move(job));
  if (!saved) co_return std::unexpected(Error(std::move(saved.error())));

  // Written only after the transaction has committed, so a failed save keeps the previous
  // last-sync time.
  auto ended = std::to_string(util::time::now_unix());
  auto written = co_await settings::set_setting(backend, "storage_coworkers_sync_last_sync", std::move(ended));
  if (!written) co_return std::unexpected(std::move(written.error()));

  progress->set(100.0f);
  // 100 and then an empty value mark the end; a failure earlier leaves the last value that was
  // set.
  progress->set(std::nullopt);
  co_return Result<void>{};
}

storage::DbResult<void> save_coworkers(storage::Connection& conn, std::int64_t cashbox_id,
                                       std::vector<backoffice::SyncCoworker> coworkers,
                                       const std::shared_ptr<SyncProgress>& progress) {
  using storage::coworker::Coworker;
  auto& log = detail_coworker::log();

  // Copied rather than moved, so the owner entry also remains in `received` below.
  std::optional<backoffice::SyncCoworker> owner;
  for (const auto& coworker : coworkers) {
    if (coworker.typ == "owner") {
      owner = coworker;
      break;
    }
  }
  // By back-office id; of two with one id the later counts.
  std::map<std::int64_t, backoffice::SyncCoworker> received;
  for (auto& coworker : coworkers) {
    const auto id = coworker.id;
    received.insert_or_assign(id, std::move(coworker));
  }
  // Its elements were moved out above, and only `received` is used from here on.
  coworkers.clear();

  // Dropped without a commit (any failure below), it rolls everything back.
  auto transaction = storage::Transaction::begin(conn);
  if (!transaction) return std::unexpected(std::move(transaction.error()));

  auto existing = storage::coworker::queries::list_by_cashbox(conn, cashbox_id);
  if (!existing) return std::unexpected(std::move(existing.error()));
  progress->set(6.0f);
  auto sections = detail_coworker::read_sections(conn);
  if (!sections) return std::unexpected(std::move(sections.error()));
  progress->set(8.0f);
  auto owner_role = storage::coworker::role::role_id_by_key(conn, "owner");
  if (!owner_role) return std::unexpected(std::move(owner_role.error()));
  auto cashier_role = storage::coworker::role::role_id_by_key(conn, "cashier");
  if (!cashier_role) return std::unexpected(std::move(cashier_role.error()));

  float value = 10.0f;
  progress->set(value);
  // Spreads 45 points over the existing rows, e.g. 3 rows give 15 each and reach 55; with no rows
  // the step is never used.
  const float step = existing->empty() ? 45.0f : 45.0f / static_cast<float>(existing->size());
  log.trace("sync_coworkers: Обновляем существующих сотрудников");
  for (auto& row : *existing) {
    if (row.backoffice_id) {
      // extract removes the matched entry, so after this loop `received` holds only coworkers
      // still to be created.
      if (auto entry = received.extract(*row.backoffice_id)) {
        auto r = update_coworker(conn, row, std::move(entry.mapped()), *owner_role, *sections);
        if (!r) return r;
      } else {
        row.active = 0;
        if (auto r = storage::model::save(row, conn); !r) return r;
      }
    } else if (row.role_id == *owner_role) {
      if (owner) {
        auto r = update_coworker(conn, row, *owner, *owner_role, *sections);
        if (!r) return r;
      } else {
        log.trace("sync_coworkers: В backoffice не найден владелец кабинета");
      }
    } else {
      log.trace("sync_coworkers: Деактивируем сотрудника {}", row.id.value_or(0));
      row.active = 0;
      if (auto r = storage::model::save(row, conn); !r) return r;
    }
    value += step;
    progress->set(value);
  }

  value = 55.0f;
  progress->set(value);
  // Same scheme from 55 to 100: e.g. 5 new coworkers advance 9 points each.
  const float second_step = received.empty() ? 45.0f : 45.0f / static_cast<float>(received.size());
  log.trace("sync_coworkers: Создаём новых сотрудников");
  for (auto& [backoffice_id, coworker] : received) {
    Coworker row;
    row.backoffice_id = backoffice_id;
    row.role_id = *cashier_role;
    row.def = 0;
    // The section keys are taken out first, because apply moves the other fields out of
    // `coworker`.
    auto keys = std::move(coworker.sections);
    detail_coworker::apply(row, coworker);
    if (auto r = storage::coworker::insert_coworker_for_cashbox(conn, row, cashbox_id); !r) return r;
    // In list order; a key listed twice gives two rows, an unknown key none.
    for (const auto& key : keys) {
      auto section = sections->find(key);
      if (section == sections->end()) continue;
      if (auto r = detail_coworker::grant(conn, *row.id, section->second); !r) return r;
    }
    value += second_step;
    progress->set(value);
  }

  return transaction->commit();
}

storage::DbResult<void> update_coworker(storage::Connection& conn, storage::coworker::Coworker& row,
                                        backoffice::SyncCoworker received, std::int64_t owner_role_id,
                                        const SectionMap& sections) {
  // Keys are taken out before apply moves the rest of `received` into the row.
  auto keys = std::move(received.sections);
  detail_coworker::apply(row, received);
  if (auto r = storage::model::save(row, conn); !r) return r;
  // The owner's sections are the owner's own business.
  if (row.role_id == owner_role_id) return {};

  const auto coworker_id = row.id.value_or(0);
  auto held_rows = storage::coworker::coworker_sections(conn, coworker_id);
  if (!held_rows) return std::unexpected(std::move(held_rows.error()));
  // A set, so repeated keys grant once: keys ["a","a","zz"] with "zz" unknown give only a's id.
  std::set<std::int64_t> wanted;
  for (const auto& key : keys) {
    if (auto section = sections.find(key); section != sections.end()) wanted.insert(section->second);
  }
  std::set<std::int64_t> held;
  // Every held section is recorded, and each one not wanted is deleted; two rows for one wanted
  // section both stay.
  for (const auto& section : *held_rows) {
    held.insert(section.section_id);
    if (wanted.contains(section.section_id)) continue;
    if (auto r = storage::coworker::queries::delete_coworker_section(conn, section); !r) return r;
  }
  // Grants only the wanted sections that were not held already, so a kept link is never written
  // twice.
  for (const auto section_id : wanted) {
    if (held.contains(section_id)) continue;
    if (auto r = detail_coworker::grant(conn, coworker_id, section_id); !r) return r;
  }
  return {};
}

}  // namespace backend::sync::coworker
