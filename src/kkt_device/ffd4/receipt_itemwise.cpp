/*
 * Registers an FFD 1.2 receipt item by item, and through the itemwise templates also a correction.
 * Each goods row with a marking entry reaches the drive as a code block and an item block over the
 * marking data command; every other item goes as one document-data block. Then come the
 * receipt-level marking requisites, the receipt's records without items, and the finish.
 * make_receipt_itemwise first matches the entries to the rows without any traffic; inside
 * register_document it reads status and registration data, validates, checks phase and shift, and
 * asks prepare_transfer for the transfer. prepare_transfer size-checks every unmarked item and the
 * item-less body before the start; the transfer it returns sends the commands in order and sets
 * the record's 2107 list from what the item step actually sent.
 */
#include "kkt_device/ffd4/receipt_itemwise.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/fs/marking.hpp"
#include "kkt_device/ffd4/receipt.hpp"
#include "tlv/tag_writer.hpp"
#include "tlv/tlv_buffer.hpp"
#include "transform/ffd12_writer.hpp"
#include "validation/receipt_ffd12.hpp"

namespace kkt_device::ffd4 {

namespace ffd4 = docs_parser::ffd4;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The kinds passed as the first byte of each marking data command: 1 the code (STLV 2007), 2 the
// item (STLV 1059), 3 the receipt's requisites.
constexpr std::uint8_t kCodeData = 1;
constexpr std::uint8_t kItemData = 2;
constexpr std::uint8_t kReceiptData = 3;
// 1261 tags the receipt-level industry requisites written into kind 3; 2107 tags the check-result
// records that are inserted into the body.
constexpr std::uint16_t kReceiptIndustryTag = 1261;
constexpr std::uint16_t kCheckResultTag = 2107;
// Check results of a code that the marking system fully confirmed.
constexpr std::uint8_t kConfirmed = 15;
constexpr std::uint8_t kConfirmedOffline = 19;

// The records the writer puts after 1117, before which 2107 stands.
constexpr std::uint16_t kAfterCheckResult[] = {1060, 1270, 1192, 1084, 1261};

// Lets callers walk an absent item list as an empty one; the static empty vector outlives every
// call, so the returned reference stays valid.
const std::vector<ffd4::Row>& rows_of(const std::optional<std::vector<ffd4::Row>>& items) {
  static const std::vector<ffd4::Row> none;
  return items ? *items : none;
}

// The same bytes the full-receipt writer would produce for this item, header included, so kind 2
// and a plain 0x07 block carry an identical STLV.
Bytes item_tlv(const ffd4::Item& item) {
  tlv::TlvBuffer b;
  transform::write_item_ffd12(item, b);
  return b.take();
}

// Only a present, non-zero code type counts toward 2107; an entry with type 0 or none is still
// sent with its code but leaves the outcome untouched.
bool counts_as_marked(const ItemMarkingData& entry) { return entry.codeType && *entry.codeType != 0; }

// An absent check result counts as not confirmed, which gives 2107 = 1 later.
bool fully_confirmed(const ItemMarkingData& entry) {
  return entry.checkResult && (*entry.checkResult == kConfirmed || *entry.checkResult == kConfirmedOffline);
}

// What write_item_marking will report once every command has succeeded.
ItemMarkingOutcome expected_outcome(const std::vector<ffd4::Row>& rows, const ItemMarkingEntries& entries) {
  // Does write_item_marking's accounting without sending anything, so the body can be sized with
  // the 2107 value the transfer will set; both loops must skip the same rows or the check would
  // measure a different body.
  ItemMarkingOutcome outcome;
  const auto n = std::min(rows.size(), entries.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::holds_alternative<ffd4::Item>(rows[i]) || !entries[i] || !counts_as_marked(*entries[i])) continue;
    outcome.marked_item_sent = true;
    if (!fully_confirmed(*entries[i])) outcome.not_all_confirmed = true;
  }
  return outcome;
}

void apply_outcome(std::optional<std::vector<std::uint8_t>>& check_results, const ItemMarkingOutcome& outcome) {
  // Replaces the receipt's own list with one record only when a marked item went: 0 when all
  // marked codes were confirmed, 1 otherwise. With no marked item the own list stays, e.g. {7, 8}
  // with a type-0 entry keeps both records.
  if (outcome.marked_item_sent) check_results = std::vector<std::uint8_t>{static_cast<std::uint8_t>(outcome.not_all_confirmed ? 1 : 0)};
}

// Where the first record with one of `tags` starts among the top-level records of `tlv`; the end
// when there is none.
std::size_t offset_of_first(const Bytes& tlv, std::span<const std::uint16_t> tags) {
  // Walks the top-level records by their 4-byte header (tag and length, little-endian), skipping
  // each value by its length; a truncated tail ends the walk and yields the end.
  std::size_t at = 0;
  while (at + 4 <= tlv.size()) {
    const auto tag = static_cast<std::uint16_t>(tlv[at] | tlv[at + 1] << 8);
    const auto length = static_cast<std::size_t>(tlv[at + 2] | tlv[at + 3] << 8);
    // The tag is matched before the length is used, so a match returns the record's start whatever
    // its length.
    if (std::ranges::find(tags, tag) != tags.end()) return at;
    at += 4 + length;
  }
  return tlv.size();
}

template <class Record>
transform::DocumentTlv write_record(const Record& record) {
  if constexpr (std::is_same_v<Record, ffd4::ReceiptCorrection>) {
    return transform::write_correction_receipt_ffd12(record);
  } else {
    return transform::write_receipt_ffd12(record);
  }
}

// The record's parts with the items left out (they went one by one) and its 2107 records in place.
template <class Record>
transform::DocumentTlv parts_without_items(Record& record) {
  // The items are moved out only for the writer call and restored at once, so the caller's record
  // still has them for write_item_marking and for completing the read-back.
  auto items = std::exchange(record.items, std::nullopt);
  auto parts = write_record(record);
  record.items = std::move(items);
  if constexpr (std::is_same_v<Record, ffd4::Receipt>) {
    // The receipt writer leaves 2107 out (the whole receipt carries none); here it belongs after
    // 1117, where the correction writer puts it.
    if (record.checkMarkingCodeResult && !record.checkMarkingCodeResult->empty()) {
      tlv::TlvBuffer results;
      for (const auto value : *record.checkMarkingCodeResult) tlv::write_u8_tag(results, kCheckResultTag, value);
      const auto records = results.take();
      // With none of the following tags present, the records are appended at the end of the body,
      // after the sums.
      const auto at = offset_of_first(parts.tlv, kAfterCheckResult);
      parts.tlv.insert(parts.tlv.begin() + static_cast<std::ptrdiff_t>(at), records.begin(), records.end());
    }
  }
  return parts;
}

template <class Record>
constexpr bool is_correction = std::is_same_v<Record, ffd4::ReceiptCorrection>;

template <class Record>
ReceiptMarkingRequisites requisites_of(const Record& r) {
  // userProperty is never set here; the buyer's INN is copied only when a buyer block exists.
  ReceiptMarkingRequisites out;
  if (r.buyer) out.buyerInn = r.buyer->buyerInn;
  out.retailAddress = r.retailAddress;
  out.taxationType = r.taxationType;
  if (r.specificProperty) out.specificProperty = *r.specificProperty;
  return out;
}

}  // namespace

ReceiptMarkingRequisites ReceiptMarkingRequisites::of(const ffd4::Receipt& receipt) { return requisites_of(receipt); }
ReceiptMarkingRequisites ReceiptMarkingRequisites::of(const ffd4::ReceiptCorrection& correction) {
  return requisites_of(correction);
}

// Writes a fixed order (1228, 1009, 1055, each 1261, 1084), each record only when present; a
// receipt with no buyer and no properties yields just 1009 and 1055.
std::vector<std::uint8_t> marking_requisites_tlv(const ReceiptMarkingRequisites& r) {
  tlv::TlvBuffer b;
  if (r.buyerInn) tlv::write_string_tag(b, 1228, *r.buyerInn);
  if (r.retailAddress) tlv::write_string_tag(b, 1009, *r.retailAddress);
  if (r.taxationType) tlv::write_tax_system_tag(b, *r.taxationType);
  for (const auto& p : r.specificProperty) transform::write_industry_requisite_ffd12(p, true, kReceiptIndustryTag, b);
  // A present user property always opens STLV 1084, even with neither name nor value, giving an
  // empty container.
  if (r.userProperty) {
    b.begin_stlv(1084);
    if (r.userProperty->name) tlv::write_string_tag(b, 1085, *r.userProperty->name);
    if (r.userProperty->value) tlv::write_string_tag(b, 1086, *r.userProperty->value);
    b.end_stlv();
  }
  return b.take();
}

std::expected<void, kkt_commands::KktCommandError> send_marking_requisites(kkt_session::OpenSession& link,
                                                                           const ReceiptMarkingRequisites& requisites) {
  return kkt_commands::fs::marking::send_marking_data(link, kReceiptData, marking_requisites_tlv(requisites));
}

std::expected<ItemMarkingOutcome, kkt_commands::KktCommandError> write_item_marking(
    kkt_session::OpenSession& link, const std::vector<ffd4::Row>& rows, const ItemMarkingEntries& entries) {
  namespace marking = kkt_commands::fs::marking;
  ItemMarkingOutcome outcome;
  // Walks up to the shorter list; make_receipt_itemwise has already required equal lengths, so
  // there n covers every row.
  const auto n = std::min(rows.size(), entries.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto* item = std::get_if<ffd4::Item>(&rows[i]);
    // Text and barcode rows send nothing, and any entry on them is ignored here; check_entries
    // refuses such entries earlier.
    if (!item) continue;
    const auto& entry = entries[i];
    if (!entry) {
      // One block whatever its length: the drive takes an item only whole.
      if (auto sent = kkt_commands::fs::fs_docs::send_item(link, *item); !sent) return std::unexpected(sent.error());
      continue;
    }
    // The code goes before its item. A failure of either command returns at once and leaves the
    // receipt started in the drive, with no cancel.
    const auto code = marking::code_marking_data(
        marking::MarkingCodeData{entry->code, entry->codeType, entry->productId, entry->assignedStatus});
    if (auto sent = marking::send_marking_data(link, kCodeData, code); !sent) return std::unexpected(sent.error());
    if (auto sent = marking::send_marking_data(link, kItemData, item_tlv(*item)); !sent) {
      return std::unexpected(sent.error());
    }
    // The outcome is counted only after both blocks were accepted, so a failure leaves no marked
    // item recorded.
    if (counts_as_marked(*entry)) {
      outcome.marked_item_sent = true;
      if (!fully_confirmed(*entry)) outcome.not_all_confirmed = true;
    }
  }
  return outcome;
}

namespace itemwise {

Result<void> check_entries(const std::optional<std::vector<ffd4::Row>>& items, const ItemMarkingEntries& entries) {
  const auto& rows = rows_of(items);
  std::optional<std::string> mismatch;
  // Lengths are compared first; the per-row check runs only when they are equal. It stops at the
  // first entry standing on a non-item row and reports that row 1-based, e.g. row 3 for entries
  // {none, none, code} on Tea, Milk, Text.
  if (rows.size() != entries.size()) {
    mismatch = fmt::format("Данные маркировки не соответствуют списку предметов расчёта: {} записей на {} строк.",
                           entries.size(), rows.size());
  } else {
    for (std::size_t i = 0; i < rows.size() && !mismatch; ++i) {
      if (entries[i] && !std::holds_alternative<ffd4::Item>(rows[i])) {
        mismatch = fmt::format("Данные маркировки не соответствуют списку предметов расчёта: строка {} не является "
                               "предметом расчёта.",
                               i + 1);
      }
    }
  }
  if (!mismatch) return {};
  // The single message is wrapped as a ValidationError with count 1.
  return std::unexpected(DeviceError(validation::ValidationError{1, std::move(*mismatch)}));
}

template <class Record>
std::vector<std::uint8_t> body_without_items(Record& record) {
  return parts_without_items(record).tlv;
}

template <class Record>
Result<Transfer> prepare_transfer(Record& record, const ReceiptMarkingRequisites& requisites,
                                  const ItemMarkingEntries& entries) {
  const auto& rows = rows_of(record.items);
  // Everything that could be refused for its size is refused now, before the start command,
  // so that no started receipt waits in the drive for data that can never follow.
  const auto n = std::min(rows.size(), entries.size());
  // Only items without an entry are checked, since they go as one 0x07 block; a marked item goes
  // through 0xB7, which takes it whole even past one block.
  for (std::size_t i = 0; i < n; ++i) {
    const auto* item = std::get_if<ffd4::Item>(&rows[i]);
    if (!item || entries[i]) continue;
    if (auto fits = check_blocks(item_tlv(*item)); !fits) return std::unexpected(std::move(fits.error()));
  }
  {
    // The 2107 records that the body will carry, for the size check only.
    auto check_results = record.checkMarkingCodeResult;
    apply_outcome(record.checkMarkingCodeResult, expected_outcome(rows, entries));
    const auto body = body_without_items(record);
    record.checkMarkingCodeResult = std::move(check_results);
    if (auto fits = check_blocks(body); !fits) return std::unexpected(std::move(fits.error()));
  }

  // The lambda captures by reference, which is why record, requisites and entries must outlive the
  // transfer that register_document runs later.
  return Transfer([&record, &requisites, &entries](kkt_session::OpenSession& link)
                      -> std::expected<kkt_commands::DocumentRegistration, kkt_commands::KktCommandError> {
    namespace fs_docs = kkt_commands::fs::fs_docs;
    auto started = is_correction<Record> ? fs_docs::begin_correction_receipt(link) : fs_docs::begin_receipt(link);
    if (!started) return std::unexpected(std::move(started.error()));
    // The rows are read from the record again when the transfer runs, so they are the rows the
    // size checks saw only if the record was not changed in between.
    auto outcome = write_item_marking(link, rows_of(record.items), entries);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // The 2107 list is set before the body is written, so the body carries the value matching what
    // actually went; the change stays in the record.
    apply_outcome(record.checkMarkingCodeResult, *outcome);
    auto parts = parts_without_items(record);
    // Kind 3 goes after every item and before the body blocks, the order the drive's marking road
    // takes.
    if (auto sent = send_marking_requisites(link, requisites); !sent) return std::unexpected(std::move(sent.error()));
    if (auto sent = fs_docs::send_document_data(link, std::move(parts.tlv)); !sent) {
      return std::unexpected(std::move(sent.error()));
    }
    // The finish gets the writer's finish part and the start's result.
    return fs_docs::finish_receipt(link, std::move(parts.finish), *started);
  });
}

// The template bodies live in this file, so the two record kinds are instantiated here for the
// correction receipt's use.
template std::vector<std::uint8_t> body_without_items(ffd4::Receipt&);
template std::vector<std::uint8_t> body_without_items(ffd4::ReceiptCorrection&);
template Result<Transfer> prepare_transfer(ffd4::Receipt&, const ReceiptMarkingRequisites&, const ItemMarkingEntries&);
template Result<Transfer> prepare_transfer(ffd4::ReceiptCorrection&, const ReceiptMarkingRequisites&,
                                           const ItemMarkingEntries&);

}  // namespace itemwise

boost::asio::awaitable<Result<Ffd4Registration>> make_receipt_itemwise(const Device& device, ffd4::Receipt receipt,
                                                                      ReceiptMarkingRequisites requisites,
                                                                      ItemMarkingEntries entries, bool print) {
  // A list that does not match the rows would put codes on the wrong items: refused before any
  // traffic.
  if (auto matched = itemwise::check_entries(receipt.items, entries); !matched) {
    // A mismatch is returned before register_document, so not even the session is touched.
    co_return std::unexpected(std::move(matched.error()));
  }
  co_return co_await register_document<ffd4::Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<ffd4::Document>> {
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));
        // Validation comes before the phase and shift checks, so a faulty request is reported as a
        // ValidationError even on a closed drive.
        if (auto refused = validation::check_receipt_ffd12(receipt, print, *registration)) {
          return std::unexpected(DeviceError(std::move(*refused)));
        }
        if (auto phase = check_phase(*status); !phase) return std::unexpected(std::move(phase.error()));
        if (auto shift = check_shift(*status, shift_rule::kReceipt); !shift) {
          return std::unexpected(std::move(shift.error()));
        }
        // receipt, requisites and entries are this coroutine's own by-value parameters; they live
        // across the co_await and so meet prepare_transfer's lifetime rule.
        auto transfer = itemwise::prepare_transfer(receipt, requisites, entries);
        if (!transfer) return std::unexpected(std::move(transfer.error()));
        // The completion captures receipt by reference as well, and register_document calls it
        // with the document read back.
        return PreparedDocument<ffd4::Document>{
            .transfer = std::move(*transfer),
            .complete = [&](ffd4::Document& document) { complete_receipt(document, receipt); },
            .after_registration = {}};
      });
}

}  // namespace kkt_device::ffd4
