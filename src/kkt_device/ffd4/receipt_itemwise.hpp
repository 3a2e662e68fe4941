#pragma once
// FFD 1.2 receipts assembled item by item, so that every goods item with a checked marking code
// reaches the fiscal drive together with that code (drive command 0xB7):
//
//   0x30, 0xF100                      status and registration data (the document road)
//   validation, phase and shift rules nothing is sent when they refuse
//   0x30, 0x06 when a document is open, then the start (0x15, or 0x17 for a correction)
//   per row, in order:  text and barcode rows: nothing
//                       item with a marking entry: 0xB7 kind 1 (STLV 2007), 0xB7 kind 2 (STLV 1059)
//                       item without one:          0x07 with its STLV 1059 as one block
//   0xB7 kind 3                       the receipt's requisites for the marking check
//   0x07 blocks                       the receipt's records without the items, 2107 among them
//   0x16                              finish; then the read-back (the document road)
//
// The caller (the fiscal operation) derives one marking entry per row of the item list from the
// marking session's checked codes and chooses this form when at least one entry is present.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/receipt.hpp"
#include "docs_parser/ffd4/requisites.hpp"
#include "kkt_commands/error.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"
#include "kkt_session/session.hpp"

namespace kkt_device::ffd4 {

// The checked marking code of one row of the item list.
struct ItemMarkingData {
  std::vector<std::uint8_t> code;             // 2000: the code's raw bytes, sent unconverted
  std::optional<std::string> productId;       // 2101
  std::optional<std::uint8_t> codeType;       // 2100; 0 or absent: the item does not count as marked
  std::optional<std::uint8_t> assignedStatus;  // 2110
  std::optional<std::uint8_t> checkResult;    // the code's check; 15 and 19 mean fully confirmed
  std::optional<std::uint8_t> processingMode;  // the marking system's mode (2102); not written

  friend bool operator==(const ItemMarkingData&, const ItemMarkingData&) = default;
};

// One optional entry per row of the item list, in the rows' order.
using ItemMarkingEntries = std::vector<std::optional<ItemMarkingData>>;

// The receipt-level requisites that the drive's marking check needs (0xB7 kind 3).
struct ReceiptMarkingRequisites {
  std::optional<std::string> buyerInn;                             // 1228
  std::optional<std::string> retailAddress;                        // 1009
  std::optional<std::uint32_t> taxationType;                       // 1055: the system's bit number
  std::vector<docs_parser::ffd4::SpecificProperty> specificProperty;  // 1261 each
  std::optional<docs_parser::ffd4::UserProperty> userProperty;     // 1084

  // The requisites as the receipt operation builds them: no user property.
  static ReceiptMarkingRequisites of(const docs_parser::ffd4::Receipt& receipt);
  static ReceiptMarkingRequisites of(const docs_parser::ffd4::ReceiptCorrection& correction);

  friend bool operator==(const ReceiptMarkingRequisites&, const ReceiptMarkingRequisites&) = default;
};

// What the item step sent.
struct ItemMarkingOutcome {
  bool marked_item_sent = false;  // an item with a code type other than 0 went with its code
  bool not_all_confirmed = false;  // one of those items' codes was not fully confirmed

  friend bool operator==(const ItemMarkingOutcome&, const ItemMarkingOutcome&) = default;
};

// Registers an FFD 1.2 receipt item by item. `entries` must hold one entry per row of the
// receipt's item list, and an entry may stand only on a goods item; otherwise the receipt is
// refused with ValidationError before anything is sent. An item without an entry whose STLV does
// not fit one 1024-byte block is refused before the start command. Failures up to the drive's
// acceptance of the finish are plain errors (a started receipt stays open until the next document
// transfer cancels it); after it the result is the registration. A register without marking
// support fails with KktError(MarkingIsNotSupported).
boost::asio::awaitable<Result<Ffd4Registration>> make_receipt_itemwise(const Device& device,
                                                                      docs_parser::ffd4::Receipt receipt,
                                                                      ReceiptMarkingRequisites requisites,
                                                                      ItemMarkingEntries entries, bool print);

// The item step: walks `rows` and `entries` pairwise (up to the shorter list), skips text and
// barcode rows, sends each goods item as described above. The first failure ends the walk.
std::expected<ItemMarkingOutcome, kkt_commands::KktCommandError> write_item_marking(
    kkt_session::OpenSession& link, const std::vector<docs_parser::ffd4::Row>& rows, const ItemMarkingEntries& entries);

// 0xB7 kind 3 with 1228, 1009, 1055, each 1261 and 1084, each only when present.
std::expected<void, kkt_commands::KktCommandError> send_marking_requisites(kkt_session::OpenSession& link,
                                                                           const ReceiptMarkingRequisites& requisites);
// The TLV records of kind 3, as send_marking_requisites sends them after the kind byte.
std::vector<std::uint8_t> marking_requisites_tlv(const ReceiptMarkingRequisites& requisites);

// ---------------------------------------------------------------------------------------------
// Shared with the item-by-item correction receipt.
namespace itemwise {

// ValidationError unless `entries` has one entry per row and every present entry stands on a
// goods item.
Result<void> check_entries(const std::optional<std::vector<docs_parser::ffd4::Row>>& rows,
                           const ItemMarkingEntries& entries);

// The preparation after the checks: refuses items and records that fit no block (before the
// start), and gives the transfer that runs the item-by-item road for `record` (a Receipt or a
// ReceiptCorrection, which the transfer changes: its 2107 list). `record`, `requisites` and
// `entries` must outlive the transfer.
template <class Record>
Result<Transfer> prepare_transfer(Record& record, const ReceiptMarkingRequisites& requisites,
                                  const ItemMarkingEntries& entries);

// The record's TLV body without its items, 2107 after 1117 as the correction writer places it.
template <class Record>
std::vector<std::uint8_t> body_without_items(Record& record);

}  // namespace itemwise

}  // namespace kkt_device::ffd4
