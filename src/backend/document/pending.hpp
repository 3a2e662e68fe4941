#pragma once
// The record of a fiscal write under way (table `pending_write`): what only the request knows,
// kept from before the register's start command of a receipt, correction receipt or shift
// closing until the database job that stores its document. A kill between the drive's finish
// and that job leaves the record behind, and the missing documents' pass (missing.hpp) stores the
// document with it: its goods references, reference number and coworker, and its drawer change
// booked unless the record says it was booked already.
//
// A record names the drive's last document number before the start: the drive registers the
// write's document, if at all, as the number after it. A record the drive never answered with a
// document of its kind is dropped by the pass, which books nothing for it. Writing a record drops
// the drive's records whose number is not below the new one's: the drive registered nothing
// after them (its last number is still theirs), so they never will be.
//
// Every function here runs on the database thread's connection, inside the caller's job.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/document/save.hpp"
#include "storage/connection.hpp"
#include "storage/db_error.hpp"

namespace backend::document {

struct PendingWrite {
  std::int64_t id = 0;  // 0 until written
  std::int64_t cashbox_id = 0;
  std::int64_t fiscal_drive_id = 0;
  std::uint32_t last_document_number = 0;  // the drive's, before the start
  std::int32_t code_id = 0;                // the document code the write registers
  std::int64_t cash_change = 0;            // the signed drawer change; 0: none
  std::optional<GoodsReferences> goods;
  std::optional<std::string> reference_number;
  std::int64_t coworker_id = 0;
  bool cash_booked = false;

  friend bool operator==(const PendingWrite&, const PendingWrite&) = default;
};

// The kind a document code counts as for a record: a receipt or correction receipt on a strict
// reporting form (codes 4, 41) as the ordinary one (3, 31).
constexpr std::int32_t pending_kind(std::int32_t code_id) {
  if (code_id == 4) return 3;
  if (code_id == 41) return 31;
  return code_id;
}

// Writes the record (after dropping the drive's records it outdates); its id.
storage::DbResult<std::int64_t> insert_pending(storage::Connection& conn, const PendingWrite& record);
storage::DbResult<void> remove_pending(storage::Connection& conn, std::int64_t id);
// The drawer change of the record's write was booked on its own (its document not stored).
storage::DbResult<void> mark_pending_booked(storage::Connection& conn, std::int64_t id);
// The records of a drive, by ascending last document number.
storage::DbResult<std::vector<PendingWrite>> pending_of_drive(storage::Connection& conn, std::int64_t fiscal_drive_id);

}  // namespace backend::document
