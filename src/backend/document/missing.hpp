#pragma once
// Registered documents the database lacks. The drive keeps every document it registered; the
// database can miss one: the service was killed between the drive's finish and the insert, the
// document could not be read back after its registration, or its store failed (a full disk). Such
// a document is read from the register and stored here, so that search, reference numbers and
// the shift counters see it.
//
// A pass, for the connected cash box and its current drive: every number after the drive's first
// stored document up to the drive's last document (its status) that has no `document` row is
// read from the register and stored under the coworker of the nearest earlier stored document of
// the drive (after a restart nobody may be signed in), without goods references or reference
// number; the drawer is not booked (whether the cash moved is unknowable).
//
// A document whose write left its pending record (pending.hpp: the number one past the record's,
// of the record's kind) is instead stored as its write would have stored it: the record's goods
// references, reference number and coworker, its drawer change booked unless the record says it
// was, the record removed, all in one job; a record whose number another kind took is removed
// with that document, booking nothing. At the end of a pass that met records, those the drive
// answered otherwise are settled under the register lock (settle_pending in missing.cpp): never
// registered, dropped; their document stored meanwhile, dropped after booking what nothing
// booked. A record also marks where the drive's history that is this database's begins. Numbers below the
// first stored document are not looked at: a drive with no stored document brings a history that
// is not this database's. That history ends where a pass finding none of the drive's documents
// stored saw the drive's last number, or before a document this service registered and could not
// store: what the drive registered after it, while this service was connected, is this database's
// even before one of them is stored (the first receipt on a new drive registered as the link went).
// The pass keeps that end in the cash box's settings too ("missing_documents_history_end_<drive
// row id>"), so a service killed before it stored a new drive's first document takes it after
// its restart. Each document is read and stored under its own hold of the register
// lock, after a fresh look for its row: a write that stored it meanwhile is not stored twice, and
// other writes interleave with the pass.
//
// The pass runs as a task of its own, never inside a caller's hold of the register lock: it is
// started after a connect and after a fiscal operation, each time only while the flag is raised.
// The flag is raised at start-up and by an operation that may have left a document behind (a
// link failure: the drive's state is unknown; a registration without read-back; a failed store),
// and lowered by a complete pass (every number looked at, none failing to store) during which
// nothing raised it again. One pass runs at a time; a start while one runs makes it run once more.
//
// Log records under "backend::document": a warning per document stored, an error per document
// the register cannot give back (lost). A failed store is a warning: the operation that left the
// document behind has logged its failure at error level already, and a pass retries it each time
// it runs until the database takes it. A pass that ends with a document it could not store runs
// again by itself after a pause (1 s, doubling up to 30 s), with no request to start it, until it
// stores it or the service stops.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"

namespace backend::document {

inline constexpr std::string_view kMissingLogTarget = "backend::document";

// The flag and the one running pass.
class MissingDocuments {
 public:
  // Something may have left a registered document out of the database.
  void raise();
  bool raised() const;

  // A pass is to start: its generation when the caller is to run it (raised, none running);
  // absent otherwise, and a pass running now is told to run once more when it ends raised.
  std::optional<std::uint64_t> begin_pass();
  // The end of the pass begun at `generation`: a complete pass lowers the flag unless it was
  // raised since. The generation of the next pass when one is to run at once, else absent (the
  // pass is over).
  std::optional<std::uint64_t> end_pass(std::uint64_t generation, bool complete);

  // Where the drive's history that is not this database's ends: the smallest of the drive's last
  // document number when a pass found none of its documents stored and the number before each
  // document this service registered and could not store. Kept for the life of the process (the
  // pass keeps the first in the database as well).
  std::optional<std::uint32_t> history_end(std::int64_t fiscal_drive_id) const;
  void note_history_end(std::int64_t fiscal_drive_id, std::uint32_t last_document_number);

 private:
  mutable std::mutex mutex_;
  bool raised_ = true;
  bool running_ = false;
  bool again_ = false;
  std::uint64_t generation_ = 0;
  std::map<std::int64_t, std::uint32_t> history_ends_;
};

// What one pass did with each number it looked at.
struct MissingDocumentsPass {
  std::vector<std::uint32_t> stored;   // read from the register and stored
  std::vector<std::uint32_t> present;  // stored by someone else before its turn came
  std::vector<std::uint32_t> lost;     // the register gave nothing usable back
  std::vector<std::uint32_t> failed;   // read, but the store failed
  // Every number was looked at and none failed to store.
  bool complete = false;

  friend bool operator==(const MissingDocumentsPass&, const MissingDocumentsPass&) = default;
};

// One pass. Fails (nothing stored) when no cash box is connected, or the drive's status or the
// stored numbers cannot be read; a register failure while reading a document ends the pass
// early, incomplete.
boost::asio::awaitable<Result<MissingDocumentsPass>> store_missing_documents(Backend backend);

// Raises the flag when `raise`, then starts the pass task when the flag is raised and no pass
// runs. Never waits for the pass: callers may hold the register lock.
boost::asio::awaitable<void> recover_missing_documents(Backend backend, bool raise = false);

// A document of the connected drive this service registered and could not store: the pass takes
// it even when the database holds none of the drive's documents yet.
void note_unstored(const Backend& backend, std::uint32_t document_number);

// A failure of the link to the register: whether a command ran is unknown.
bool is_link_error(const Error& error);

}  // namespace backend::document
