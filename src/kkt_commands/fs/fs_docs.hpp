#pragma once
// Registering fiscal documents in the fiscal drive: the start command with the document's begin
// parameters, its TLV records in data blocks (0x07), the finish command with its finish
// parameters, and the read-back of the registered document from the register by the number the
// finish answer carries.
//
// Failures up to the drive's acceptance of the finish are plain errors; the document is then not
// registered, and a document left open in the drive is cancelled by the next start (or shift
// probe). From the accepted finish on, the result is a DocumentRegistration: the number, the
// read-back document when it came, and the read-back's failure when there was one.
//
// A finish whose answer never came intact (a time-out, a closed line, damaged answers, a resend
// after a foreign frame id, or any refusal) may still have been run by the drive, and a client
// told "failed" would register the document again. So every failed finish is followed by a status
// read (on a reopened link when the link failed): the drive's last document number one past the
// one read before the start, with no document open, means registered: the document is read back
// by that number and the finish's failure becomes the registration's follow-up error. A number
// that did not move leaves the plain error. A status that cannot be read is asked for again on
// reopened links for up to kFinishStatusWindow; after that the error stands, logged at error
// level with the number before the start.
//
// Callers hold the register lock for the whole sequence: nothing else may reach the drive between
// a start and its finish.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "docs_parser/ffd4/items.hpp"
#include "kkt_commands/error.hpp"
#include "kkt_commands/fs/service.hpp"
#include "kkt_commands/registration.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::fs::fs_docs {

// Blocks of whole TLV records of at most this many bytes go to the drive in one 0x07 each.
inline constexpr std::size_t kDocumentBlockSize = 1024;

// Where the document number (u32 little-endian) stands in a finish answer.
inline constexpr std::size_t kNumberAtStart = 0;
inline constexpr std::size_t kNumberAfterShiftNumber = 2;

// How many times the registered document is asked for before the read-back gives up.
inline constexpr int kReadBackAttempts = 4;

// How long the drive's status is asked for after a failed finish, and the pause between tries.
inline constexpr std::chrono::seconds kFinishStatusWindow{16};
inline constexpr std::chrono::milliseconds kFinishStatusPause{500};

// The whole sequence of one document: status (0x30), cancel (0x06) when a document was left open,
// start `start_code` with `begin`, the blocks of `tlv` (none when it is empty), finish
// `finish_code` with `finish`, then read_documents. TLV that cannot be cut into blocks of whole
// records fails before anything is sent, with FiscalStorageError 0x10 (TLV data too large).
std::expected<DocumentRegistration, KktCommandError> send_document(kkt_session::OpenSession& session,
                                                                   std::vector<std::uint8_t> tlv,
                                                                   std::vector<std::uint8_t> begin,
                                                                   std::vector<std::uint8_t> finish,
                                                                   std::size_t number_position,
                                                                   std::uint8_t start_code, std::uint8_t finish_code);

// The entries of the document kinds. Registration reports and reports on changed registration go
// with 0x02/0x03, or 0xA2/0xA3 when `ffd12` is set.
std::expected<DocumentRegistration, KktCommandError> send_registration(kkt_session::OpenSession& session,
                                                                       std::vector<std::uint8_t> begin,
                                                                       std::vector<std::uint8_t> tlv,
                                                                       std::vector<std::uint8_t> finish, bool ffd12);
std::expected<DocumentRegistration, KktCommandError> send_reregistration(kkt_session::OpenSession& session,
                                                                         std::vector<std::uint8_t> begin,
                                                                         std::vector<std::uint8_t> tlv,
                                                                         std::vector<std::uint8_t> finish, bool ffd12);
std::expected<DocumentRegistration, KktCommandError> send_open_shift(kkt_session::OpenSession& session,
                                                                     std::vector<std::uint8_t> begin,
                                                                     std::vector<std::uint8_t> tlv,
                                                                     std::vector<std::uint8_t> finish);
std::expected<DocumentRegistration, KktCommandError> send_close_shift(kkt_session::OpenSession& session,
                                                                      std::vector<std::uint8_t> begin,
                                                                      std::vector<std::uint8_t> tlv,
                                                                      std::vector<std::uint8_t> finish);
std::expected<DocumentRegistration, KktCommandError> send_state_report(kkt_session::OpenSession& session,
                                                                       std::vector<std::uint8_t> begin,
                                                                       std::vector<std::uint8_t> tlv,
                                                                       std::vector<std::uint8_t> finish);
std::expected<DocumentRegistration, KktCommandError> send_receipt(kkt_session::OpenSession& session,
                                                                  std::vector<std::uint8_t> begin,
                                                                  std::vector<std::uint8_t> tlv,
                                                                  std::vector<std::uint8_t> finish);
std::expected<DocumentRegistration, KktCommandError> send_correction_receipt(kkt_session::OpenSession& session,
                                                                             std::vector<std::uint8_t> begin,
                                                                             std::vector<std::uint8_t> tlv,
                                                                             std::vector<std::uint8_t> finish);
std::expected<DocumentRegistration, KktCommandError> send_close_fs(kkt_session::OpenSession& session,
                                                                   std::vector<std::uint8_t> begin,
                                                                   std::vector<std::uint8_t> tlv,
                                                                   std::vector<std::uint8_t> finish);

// An FFD 1.2 receipt assembled item by item: begin_receipt (or begin_correction_receipt), any
// number of send_document_data and send_item in the builder's order, then finish_receipt.
// The begins read the status and cancel a document left open first; they give the drive's last
// document number before the start, for finish_receipt to judge a failed finish by.
std::expected<std::uint32_t, KktCommandError> begin_receipt(kkt_session::OpenSession& session);
std::expected<std::uint32_t, KktCommandError> begin_correction_receipt(kkt_session::OpenSession& session);
// The records cut into blocks of at most `block_size` bytes, one 0x07 each.
std::expected<void, KktCommandError> send_document_data(kkt_session::OpenSession& session,
                                                        std::vector<std::uint8_t> tlv,
                                                        std::size_t block_size = kDocumentBlockSize);
// The item as its STLV 1059, in one block whatever its size.
std::expected<void, KktCommandError> send_item(kkt_session::OpenSession& session,
                                               const docs_parser::ffd4::Item& item);
// 0x16 with the receipt's finish parameters, then read_documents. `number_before` is what the
// begin gave; without it the status is read before the finish.
std::expected<DocumentRegistration, KktCommandError> finish_receipt(kkt_session::OpenSession& session,
                                                                    std::vector<std::uint8_t> finish,
                                                                    std::optional<std::uint32_t> number_before = {});

// The registered document, read back by the number at `number_position` of `finish_answer`:
// up to four reads from the register (read_document). A read that gives nothing is repeated at
// once. A failed read is logged as a warning and the link reopened before the next; a reopen
// that fails ends the read-back with its error as the follow-up error. Four reads without a
// document leave the document absent, with the last read's failure (if any) as the follow-up
// error. A finish answer too short for the number takes the number from the drive's status and
// carries WrongResponseLength as the follow-up error.
DocumentRegistration read_documents(kkt_session::OpenSession& session, std::span<const std::uint8_t> finish_answer,
                                    std::size_t number_position);

// The cancel of a document left open, under the name the register operations use.
using service::cancel_document;

}  // namespace kkt_commands::fs::fs_docs
