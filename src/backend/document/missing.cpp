#include "backend/document/missing.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "backend/document/pending.hpp"
#include "backend/document/save.hpp"
#include "storage/queries/cashbox.hpp"
#include "storage/queries/document.hpp"
#include "storage/queries/setting.hpp"
#include "util/log.hpp"

namespace backend::document {

void MissingDocuments::raise() {
  std::lock_guard lock(mutex_);
  raised_ = true;
  ++generation_;
}

bool MissingDocuments::raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

std::optional<std::uint64_t> MissingDocuments::begin_pass() {
  std::lock_guard lock(mutex_);
  if (!raised_) return std::nullopt;
  if (running_) {
    again_ = true;
    return std::nullopt;
  }
  running_ = true;
  again_ = false;
  return generation_;
}

std::optional<std::uint64_t> MissingDocuments::end_pass(std::uint64_t generation, bool complete) {
  std::lock_guard lock(mutex_);
  if (complete && generation == generation_) raised_ = false;
  if (raised_ && again_) {
    again_ = false;
    return generation_;
  }
  running_ = false;
  again_ = false;
  return std::nullopt;
}

std::optional<std::uint32_t> MissingDocuments::history_end(std::int64_t fiscal_drive_id) const {
  std::lock_guard lock(mutex_);
  const auto found = history_ends_.find(fiscal_drive_id);
  if (found == history_ends_.end()) return std::nullopt;
  return found->second;
}

void MissingDocuments::note_history_end(std::int64_t fiscal_drive_id, std::uint32_t last_document_number) {
  std::lock_guard lock(mutex_);
  const auto [at, added] = history_ends_.try_emplace(fiscal_drive_id, last_document_number);
  if (!added) at->second = std::min(at->second, last_document_number);
}

namespace detail_missing {

spdlog::logger& log() { return util::log::get(kMissingLogTarget); }

// What the database holds of the drive: its number, and the numbers of its stored fiscal
// documents in ascending order.
struct StoredNumbers {
  std::optional<std::string> drive_number;
  std::vector<std::uint32_t> numbers;
  // The smallest last document number of the drive's pending records: the write after it is this
  // service's own.
  std::optional<std::uint32_t> first_pending;
};

storage::DbResult<StoredNumbers> read_stored_numbers(storage::Connection& conn, std::int64_t cashbox_id,
                                                     std::int64_t fiscal_drive_id) {
  StoredNumbers out;
  {
    auto statement = conn.prepare("select number from fiscal_drive where id = ?");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_positional({fiscal_drive_id}); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (*row) {
      auto number = statement->get<std::optional<std::string>>(0);
      if (!number) return std::unexpected(std::move(number.error()));
      out.drive_number = std::move(*number);
    }
  }
  auto statement = conn.prepare(
      "select distinct fiscal_document_number from document where cashbox_id = ? and fiscal_drive_id = ?"
      " and code_id > 0 and fiscal_document_number is not null order by fiscal_document_number");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_positional({cashbox_id, fiscal_drive_id}); !bound) {
    return std::unexpected(bound.error());
  }
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto number = statement->get<std::uint32_t>(0);
    if (!number) return std::unexpected(std::move(number.error()));
    out.numbers.push_back(*number);
  }
  auto pending = pending_of_drive(conn, fiscal_drive_id);
  if (!pending) return std::unexpected(std::move(pending.error()));
  if (!pending->empty()) out.first_pending = pending->front().last_document_number;
  return out;
}

auto stored_numbers_job(Current current) {
  return [current](storage::Connection& conn) {
    return read_stored_numbers(conn, current.cashbox_id, current.fiscal_drive_id);
  };
}

// A number's fresh look, under the register lock: whether a row holds it now, and else the
// coworker of the nearest earlier stored document of the drive.
struct Turn {
  bool present = false;
  std::optional<std::int64_t> coworker_id;
  // The pending record of the write whose document this number would be.
  std::optional<PendingWrite> pending;
};

storage::DbResult<Turn> read_turn(storage::Connection& conn, Current current, std::uint32_t number) {
  auto found = storage::document::queries::find_document(conn, current.cashbox_id, current.fiscal_drive_id, number);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found) return Turn{.present = true, .coworker_id = std::nullopt};
  auto statement = conn.prepare(
      "select coworker_id from document where cashbox_id = ? and fiscal_drive_id = ? and code_id > 0"
      " and fiscal_document_number < ? order by fiscal_document_number desc, id desc limit 1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_positional({current.cashbox_id, current.fiscal_drive_id, number}); !bound) {
    return std::unexpected(bound.error());
  }
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  Turn turn;
  if (*row) {
    auto coworker = statement->get<std::int64_t>(0);
    if (!coworker) return std::unexpected(std::move(coworker.error()));
    turn.coworker_id = *coworker;
  }
  auto pending = pending_of_drive(conn, current.fiscal_drive_id);
  if (!pending) return std::unexpected(std::move(pending.error()));
  for (auto& record : *pending) {
    if (record.last_document_number + 1 == number) turn.pending = std::move(record);
  }
  return turn;
}

auto turn_job(Current current, std::uint32_t number) {
  return [current, number](storage::Connection& conn) { return read_turn(conn, current, number); };
}

// The numbers after `first` up to `last` that no row holds.
std::vector<std::uint32_t> gaps(const std::vector<std::uint32_t>& stored, std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> out;
  auto next = stored.begin();
  for (std::uint32_t number = first + 1; number != 0 && number <= last; ++number) {
    while (next != stored.end() && *next < number) ++next;
    if (next == stored.end() || *next != number) out.push_back(number);
  }
  return out;
}

// The drive number and document number a document names.
std::pair<std::optional<std::string>, std::optional<std::uint32_t>> identity(
    const kkt_commands::FiscalDocument& document) {
  return std::visit(
      [](const auto& d) {
        return std::visit(
            [](const auto& r) { return std::pair{r.fiscalDriveNumber, r.fiscalDocumentNumber}; }, d);
      },
      document);
}

// Where the drive's history that is not this database's ends, kept in the database too: a service
// killed before it stored the first document of a new drive knows after its restart that the
// document is its own.
std::string history_end_key(const Current& current) {
  return "missing_documents_history_end_" + std::to_string(current.fiscal_drive_id);
}

boost::asio::awaitable<std::optional<std::uint32_t>> history_end(const Backend& backend, Current current) {
  const auto state = backend.missing_documents;
  if (!state) co_return std::nullopt;
  if (auto known = state->history_end(current.fiscal_drive_id)) co_return known;
  auto stored = co_await storage::setting::get(backend.storage, current.cashbox_id, history_end_key(current));
  if (!stored) {
    log().info("cannot read where the drive's earlier history ends: {}", stored.error().text());
    co_return std::nullopt;
  }
  std::uint32_t number = 0;
  if (!*stored || std::from_chars((*stored)->data(), (*stored)->data() + (*stored)->size(), number).ec != std::errc())
    co_return std::nullopt;
  state->note_history_end(current.fiscal_drive_id, number);
  co_return number;
}

boost::asio::awaitable<void> keep_history_end(const Backend& backend, Current current, std::uint32_t number) {
  const auto state = backend.missing_documents;
  if (!state) co_return;
  state->note_history_end(current.fiscal_drive_id, number);
  auto kept = co_await storage::setting::set(backend.storage, current.cashbox_id, history_end_key(current),
                                             std::to_string(*state->history_end(current.fiscal_drive_id)));
  if (!kept) log().info("cannot keep where the drive's earlier history ends: {}", kept.error().text());
}

enum class Outcome { stored, present, lost, failed, unreachable };

// The code of a document read from the register.
std::int32_t document_code(const kkt_commands::FiscalDocument& document) {
  return std::visit(
      [](const auto& d) {
        return std::visit([](const auto& r) { return static_cast<std::int32_t>(r.code.value_or(0)); }, d);
      },
      document);
}

// The pending records the drive has answered otherwise, settled in one job under the register
// lock with the drive's last number read under it: a record at or after that number was never
// registered (dropped); one whose document a row holds by now (stored by a lookup by number, or
// by another kind's write) is dropped, its cash booked first when the row is of its kind and
// nothing booked it yet. Records whose document is still missing stay for the pass.
storage::DbResult<std::size_t> settle_pending(storage::Connection& conn, Current current, std::uint32_t last) {
  return storage::in_transaction(conn, [&](storage::Connection& c) -> storage::DbResult<std::size_t> {
    auto records = pending_of_drive(c, current.fiscal_drive_id);
    if (!records) return std::unexpected(std::move(records.error()));
    std::size_t settled = 0;
    for (const auto& record : *records) {
      if (record.last_document_number < last) {
        auto row = storage::document::queries::find_document(c, current.cashbox_id, current.fiscal_drive_id,
                                                             record.last_document_number + 1);
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) continue;
        if (pending_kind((*row)->code_id) == record.code_id && !record.cash_booked && record.cash_change != 0) {
          if (auto added = storage::cashbox::queries::add_cash(c, record.cashbox_id, record.cash_change); !added) {
            return std::unexpected(std::move(added.error()));
          }
        }
      }
      if (auto removed = remove_pending(c, record.id); !removed) return std::unexpected(std::move(removed.error()));
      ++settled;
    }
    return settled;
  });
}

boost::asio::awaitable<void> settle_records(Backend backend, Current current) {
  auto guard = co_await backend.lock_kkt();
  auto status = co_await backend.kkt.fs_get_status();
  if (!status) co_return;
  auto job = [current, last = status->last_document_number](storage::Connection& c) {
    return settle_pending(c, current, last);
  };
  auto settled = co_await backend.storage.execute(std::move(job));
  if (!settled) log().info("cannot settle the pending writes' records: {}", Error(std::move(settled.error())).text());
}

// One number under its own hold of the register lock.
boost::asio::awaitable<Outcome> recover_one(Backend backend, Current current, std::string drive_number,
                                            std::uint32_t number) {
  auto guard = co_await backend.lock_kkt();
  auto turn = co_await backend.storage.execute(turn_job(current, number));
  if (!turn) {
    log().warn("cannot look for fiscal document {} in the database: {}", number, turn.error().text());
    co_return Outcome::failed;
  }
  if (turn->present) co_return Outcome::present;

  auto read = co_await backend.kkt.read_document(number);
  if (!read) {
    log().warn("cannot read fiscal document {} from the register: {}", number, read.error().text());
    co_return Outcome::unreachable;
  }
  // Nothing, or a document that is not the one asked for, is all the same: not this number.
  if (!*read || identity(**read) != std::pair{std::optional<std::string>(drive_number), std::optional(number)}) {
    log().error("fiscal document {} of drive {} is registered but missing from the database, and the register "
                "cannot give it back: lost",
                number, drive_number);
    co_return Outcome::lost;
  }

  // The write's record, when the drive registered a document of its kind: the document is stored
  // as its own write would have, its cash booked unless it was already, the record gone in the
  // same job. A document of another kind took the number: the record goes, nothing booked.
  if (turn->pending && pending_kind(document_code(**read)) == turn->pending->code_id) {
    const auto& record = *turn->pending;
    const StoreAlso also{.cash_cashbox_id = record.cashbox_id,
                         .cash_change = record.cash_booked ? 0 : record.cash_change,
                         .pending_id = record.id};
    if (auto saved = co_await save_document_as(backend, std::move(**read), record.coworker_id, record.goods,
                                               record.reference_number, also);
        !saved) {
      log().warn("cannot write doc to db: {} (fiscal document {})", saved.error().text(), number);
      co_return Outcome::failed;
    }
    log().warn("fiscal document {} of drive {} was registered but missing from the database: read back and stored "
               "with its write's record",
               number, drive_number);
    co_return Outcome::stored;
  }
  StoreAlso also;
  if (turn->pending) also.pending_id = turn->pending->id;

  std::int64_t coworker_id = 0;
  if (turn->coworker_id) {
    coworker_id = *turn->coworker_id;
  } else if (auto signed_in = backend.session->current_id()) {
    coworker_id = *signed_in;
  } else {
    log().warn("cannot write doc to db: {} (fiscal document {})", text(signed_in.error()), number);
    co_return Outcome::failed;
  }
  if (auto saved = co_await save_document_as(backend, std::move(**read), coworker_id, std::nullopt, std::nullopt, also);
      !saved) {
    log().warn("cannot write doc to db: {} (fiscal document {})", saved.error().text(), number);
    co_return Outcome::failed;
  }
  log().warn("fiscal document {} of drive {} was registered but missing from the database: read back and stored",
             number, drive_number);
  co_return Outcome::stored;
}

// A pass that left a document it could not store (a database held by another program longer
// than the busy timeout, a full disk) runs again by itself after this pause, doubled each time up
// to the last: nothing else may come to start one (no further request).
constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLastRetry{30};

// Passes one after the other while the flag asks for them, and again after a pause while a
// document stays unstored.
boost::asio::awaitable<void> run_passes(Backend backend, std::uint64_t generation) {
  const auto state = backend.missing_documents;
  auto pause = kFirstRetry;
  for (;;) {
    std::optional<Result<MissingDocumentsPass>> pass;
    try {
      pass = co_await store_missing_documents(backend);
    } catch (...) {
      // The runtime is going down: no pass can run any more.
      state->end_pass(generation, false);
      throw;
    }
    if (!*pass) log().info("cannot look for registered documents missing from the database: {}", pass->error().text());
    const bool unstored = *pass && !(*pass)->failed.empty();
    if (const auto next = state->end_pass(generation, *pass && (*pass)->complete)) {
      generation = *next;
      continue;
    }
    // The pause runs on the service's runtime; a pass started on its caller's own executor (no
    // runtime: a tool, a test) ends with that caller's work instead of keeping it running.
    if (!unstored || !backend.executor) co_return;
    log().info("the missing documents' pass runs again in {} s", pause.count());
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(pause);
    co_await timer.async_wait(boost::asio::use_awaitable);
    pause = std::min(pause * 2, kLastRetry);
    // A pass started meanwhile does the work (and retries itself); a lowered flag needs none.
    const auto again = state->begin_pass();
    if (!again) co_return;
    generation = *again;
  }
}

boost::asio::awaitable<boost::asio::any_io_executor> task_executor(const Backend& backend) {
  if (backend.executor) co_return backend.executor;
  co_return co_await boost::asio::this_coro::executor;
}

}  // namespace detail_missing

boost::asio::awaitable<Result<MissingDocumentsPass>> store_missing_documents(Backend backend) {
  using detail_missing::Outcome;
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));

  auto known = co_await backend.storage.execute(detail_missing::stored_numbers_job(*current));
  if (!known) co_return std::unexpected(Error(std::move(known.error())));
  MissingDocumentsPass pass;
  auto status = co_await backend.kkt.fs_get_status();
  if (!status) co_return std::unexpected(std::move(status.error()));
  // The register holds another drive than the connected one: the next connect sets that right.
  if (known->drive_number != status->number) co_return pass;

  auto first = co_await detail_missing::history_end(backend, *current);
  if (!known->numbers.empty()) first = std::min(first.value_or(known->numbers.front()), known->numbers.front());
  if (known->first_pending) first = std::min(first.value_or(*known->first_pending), *known->first_pending);
  if (!first) {
    // None of the drive's documents stored, and no earlier look at it: its history so far is not
    // this database's.
    co_await detail_missing::keep_history_end(backend, *current, status->last_document_number);
    pass.complete = true;
    co_return pass;
  }

  for (const auto number : detail_missing::gaps(known->numbers, *first, status->last_document_number)) {
    switch (co_await detail_missing::recover_one(backend, *current, status->number, number)) {
      case Outcome::stored:
        pass.stored.push_back(number);
        break;
      case Outcome::present:
        pass.present.push_back(number);
        break;
      case Outcome::lost:
        pass.lost.push_back(number);
        break;
      case Outcome::failed:
        pass.failed.push_back(number);
        break;
      case Outcome::unreachable:
        // The link is gone: the numbers after this one wait for the next pass.
        co_return pass;
    }
  }
  if (known->first_pending) co_await detail_missing::settle_records(backend, *current);
  pass.complete = pass.failed.empty();
  co_return pass;
}

boost::asio::awaitable<void> recover_missing_documents(Backend backend, bool raise) {
  const auto state = backend.missing_documents;
  if (!state) co_return;
  if (raise) state->raise();
  const auto generation = state->begin_pass();
  if (!generation) co_return;
  auto executor = co_await detail_missing::task_executor(backend);
  auto task = detail_missing::run_passes(std::move(backend), *generation);
  boost::asio::co_spawn(std::move(executor), std::move(task), boost::asio::detached);
}

void note_unstored(const Backend& backend, std::uint32_t document_number) {
  const auto current = backend.session->current();
  if (!backend.missing_documents || !current || document_number == 0) return;
  backend.missing_documents->note_history_end(current->fiscal_drive_id, document_number - 1);
}

bool is_link_error(const Error& error) {
  const auto* device = error.get<kkt_device::DeviceError>();
  if (!device) return false;
  if (device->get<kkt_session::SessionError>()) return true;
  const auto* command = device->get<kkt_commands::KktCommandError>();
  return command && command->get<kkt_session::SessionError>();
}

}  // namespace backend::document
