#include "backend/document/save.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "backend/document/fiscal_drive.hpp"
#include "backend/document/pending.hpp"
#include "backend/settings.hpp"
#include "storage/document.hpp"
#include "storage/queries/cashbox.hpp"
#include "storage/queries/document.hpp"
#include "storage/queries/document_items.hpp"
#include "tlv/dates.hpp"
#include "util/time.hpp"

namespace backend::document {

namespace save_detail {

using storage::document::Document;
using ItemNames = std::vector<std::optional<std::string>>;

// The document with everything taken from it; the session's columns are filled when it is stored.
struct Prepared {
  std::string drive_number;
  Document row;
  // The names of the goods items of a receipt or correction receipt that has an item list; absent
  // for every other document, whose goods references are then dropped.
  std::optional<ItemNames> item_names;
};

// The kind of a record by its place in the document variant (the same places in both versions).
template <class Doc, std::size_t Kind>
using KindRecord = std::variant_alternative_t<Kind, typename Doc::variant>;

template <class Doc, class Record, std::size_t... Kinds>
constexpr bool is_kind = (std::is_same_v<Record, KindRecord<Doc, Kinds>> || ...);

constexpr std::size_t kOpenShift = 2, kCurrentStateReport = 3, kReceipt = 4, kReceiptCorrection = 5, kCloseShift = 6;

// A sum of the document as its column holds it. Sums come as unsigned 64-bit numbers but the
// columns are signed; a sum beyond the signed range (no register can register one) is held at the
// largest column value rather than turning negative and corrupting the totals built on it.
std::int64_t sum_column(const std::optional<std::uint64_t>& sum) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(sum.value_or(0), kMax));
}

std::optional<std::int64_t> id_column(const std::optional<std::uint32_t>& value) {
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// The sums both versions' receipts carry under the same names.
template <class Record>
void fill_common_sums(Document& row, const Record& r) {
  row.amount_cash = sum_column(r.cashTotalSum);
  row.amount_electronic = sum_column(r.ecashTotalSum);
  row.amount_prepay = sum_column(r.prepaidSum);
  row.amount_postpay = sum_column(r.creditSum);
  row.amount_counter = sum_column(r.provisionSum);
  row.amount_total = sum_column(r.totalSum);
  row.amount_nds10 = sum_column(r.nds10);
  row.amount_nds_calc_10 = sum_column(r.nds10110);
  row.amount_nds_calc_0 = sum_column(r.nds0);
  row.amount_without_nds = sum_column(r.ndsNo);
}

// FFD 1.05 names the VAT rate 18 %; since the rate became 20 % a receipt's "nds18" sums are the
// 20 % ones unless the receipt says "applyNds20": false.
void fill_sums(Document& row, const docs_parser::ffd2::Receipt& r) {
  fill_common_sums(row, r);
  const bool at_20 = r.applyNds20.value_or(true);
  (at_20 ? row.amount_nds20 : row.amount_nds18) = sum_column(r.nds18);
  (at_20 ? row.amount_nds_calc_20 : row.amount_nds_calc_18) = sum_column(r.nds18118);
}

// An FFD 1.05 correction receipt has no "applyNds20": its "nds18" sums always count as 20 %.
void fill_sums(Document& row, const docs_parser::ffd2::ReceiptCorrection& r) {
  fill_common_sums(row, r);
  row.amount_nds20 = sum_column(r.nds18);
  row.amount_nds_calc_20 = sum_column(r.nds18118);
}

template <class Record>
requires std::is_same_v<Record, docs_parser::ffd4::Receipt> ||
    std::is_same_v<Record, docs_parser::ffd4::ReceiptCorrection>
void fill_sums(Document& row, const Record& r) {
  fill_common_sums(row, r);
  row.amount_nds20 = sum_column(r.nds20);
  row.amount_nds_calc_20 = sum_column(r.nds20120);
}

// The names of the goods items in item order; text and barcode rows name no good and are skipped,
// so that the names line up with the request's goods references.
template <class Row>
ItemNames goods_item_names(const std::vector<Row>& rows) {
  using Item = std::variant_alternative_t<2, typename Row::variant>;
  ItemNames names;
  names.reserve(rows.size());
  for (const auto& row : rows) {
    if (const auto* item = std::get_if<Item>(&row)) names.push_back(item->name);
  }
  return names;
}

// The columns of the document's kind: the shift of shift reports and receipts, the operation,
// correction type and sums of receipts. Other kinds keep them absent and 0, whatever their record
// carries (the closing of the drive has a shift number, for one).
template <class Doc>
void fill_kind_columns(Document& row, std::optional<ItemNames>& item_names, const Doc& document) {
  std::visit(
      [&]<class Record>(const Record& r) {
        constexpr bool receipt = is_kind<Doc, Record, kReceipt, kReceiptCorrection>;
        if constexpr (receipt || is_kind<Doc, Record, kOpenShift, kCurrentStateReport, kCloseShift>) {
          row.shift_number = r.shiftNumber;
        }
        if constexpr (receipt) {
          row.operation_type_id = id_column(r.operationType);
          fill_sums(row, r);
          if (r.items) item_names = goods_item_names(*r.items);
        }
        if constexpr (is_kind<Doc, Record, kReceiptCorrection>) row.correction_type_id = id_column(r.correctionType);
      },
      document);
}

constexpr std::string_view kNoDocumentNumber = "Не определен номер ФД";
constexpr std::string_view kNoDocumentCode = "Не определен код ФД";
constexpr std::string_view kNoDocumentDate = "Не определена дата ФД";

// Everything a save takes from the document itself, after the four identifying fields were found
// (in this order, before anything is stored).
template <class Doc>
Result<Prepared> prepare(const Doc& document, std::uint32_t ffd, std::optional<std::string> reference_number) {
  const auto& [drive_number, number, code, date_time] = std::visit(
      [](const auto& r) { return std::tie(r.fiscalDriveNumber, r.fiscalDocumentNumber, r.code, r.dateTime); },
      document);
  if (!drive_number) return std::unexpected(Error::business(kNoDriveNumber));
  if (!number) return std::unexpected(Error::business(kNoDocumentNumber));
  // A code beyond the column's range can be no document code at all.
  if (!code || *code > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(Error::business(kNoDocumentCode));
  }
  if (!date_time) return std::unexpected(Error::business(kNoDocumentDate));

  Prepared prepared{.drive_number = *drive_number, .row = {}, .item_names = std::nullopt};
  Document& row = prepared.row;
  document.serialize(row.data);
  row.ffd = ffd;
  row.sent = 0;
  row.fiscal_document_number = *number;
  // Unchanged, so a receipt on a strict reporting form keeps its own code.
  row.code_id = static_cast<std::int32_t>(*code);
  row.date_time = *date_time;
  row.date_timestamp = date_timestamp(*date_time);
  fill_kind_columns(row, prepared.item_names, document);
  row.reference_number = std::move(reference_number);
  return prepared;
}

// The whole store of a prepared document as one job: the row, its item rows, and what the
// write's completion adds (the drawer change, the removal of its pending record). All or nothing:
// a kill or a failure leaves no document without its items or its drawer change.
storage::DbResult<void> store_steps(storage::Connection& conn, Document row, std::int64_t cashbox_id,
                                    std::int64_t goods_version, const std::optional<GoodsReferences>& goods,
                                    const std::optional<ItemNames>& names, const StoreAlso& also) {
  return storage::in_transaction(conn, [&](storage::Connection& c) -> storage::DbResult<void> {
    auto inserted = storage::document::queries::insert_document(c, std::move(row));
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    if (goods && names) {
      if (auto items = storage::document::queries::insert_document_items(c, cashbox_id, inserted->id.value_or(0),
                                                                         goods_version, *goods, *names);
          !items) {
        return items;
      }
    }
    if (also.cash_change != 0) {
      if (auto added = storage::cashbox::queries::add_cash(c, also.cash_cashbox_id, also.cash_change); !added) {
        return added;
      }
    }
    if (also.pending_id) return remove_pending(c, *also.pending_id);
    return {};
  });
}

// Stores the prepared document under the drive it names, the connected cash box and `coworker`
// (absent: the signed-in cashier), with its item rows, in one database job.
boost::asio::awaitable<Result<void>> store(Backend backend, Prepared prepared, std::optional<GoodsReferences> goods,
                                           std::optional<std::int64_t> coworker, StoreAlso also) {
  // The drive the document names becomes the cash box's current one, even when the register
  // now holds another drive.
  auto drive = co_await current_fiscal_drive(backend, std::move(prepared.drive_number));
  if (!drive) co_return std::unexpected(std::move(drive.error()));

  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  auto coworker_id = coworker ? std::expected<std::int64_t, SessionError>(*coworker) : backend.session->current_id();
  if (!coworker_id) co_return std::unexpected(Error(coworker_id.error()));

  Document& row = prepared.row;
  row.cashbox_id = current->cashbox_id;
  row.fiscal_drive_id = current->fiscal_drive_id;
  row.coworker_id = *coworker_id;
  if (!prepared.item_names) goods.reset();
  std::int64_t goods_version = 0;
  if (goods) {
    // A version beyond the signed range keeps its 64 bits: read back as unsigned it is the same.
    goods_version = static_cast<std::int64_t>((co_await settings::goods_sync_current_version(backend)).value_or(0));
  }
  auto job = [row = std::move(row), cashbox_id = current->cashbox_id, goods_version, goods = std::move(goods),
              names = std::move(prepared.item_names), also](storage::Connection& c) mutable {
    return store_steps(c, std::move(row), cashbox_id, goods_version, goods, names, also);
  };
  auto stored = co_await backend.storage.execute(std::move(job));
  if (!stored) co_return std::unexpected(Error(std::move(stored.error())));
  co_return Result<void>{};
}

// The format hint a document of each version is stored with.
constexpr std::uint32_t ffd_of(const docs_parser::ffd2::Document&) { return 2; }
constexpr std::uint32_t ffd_of(const docs_parser::ffd4::Document&) { return 4; }

}  // namespace save_detail

boost::asio::awaitable<Result<void>> save_document(Backend backend, docs_parser::ffd2::Document document,
                                                   std::optional<GoodsReferences> goods,
                                                   std::optional<std::string> reference_number, StoreAlso also) {
  auto prepared = save_detail::prepare(document, 2, std::move(reference_number));
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  co_return co_await save_detail::store(std::move(backend), std::move(*prepared), std::move(goods), std::nullopt,
                                        also);
}

boost::asio::awaitable<Result<void>> save_document4(Backend backend, docs_parser::ffd4::Document document,
                                                    std::optional<GoodsReferences> goods,
                                                    std::optional<std::string> reference_number, StoreAlso also) {
  auto prepared = save_detail::prepare(document, 4, std::move(reference_number));
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  co_return co_await save_detail::store(std::move(backend), std::move(*prepared), std::move(goods), std::nullopt,
                                        also);
}

boost::asio::awaitable<Result<void>> save_document_as(Backend backend, kkt_commands::FiscalDocument document,
                                                      std::int64_t coworker_id, std::optional<GoodsReferences> goods,
                                                      std::optional<std::string> reference_number, StoreAlso also) {
  auto prepared = std::visit(
      [&](const auto& d) { return save_detail::prepare(d, save_detail::ffd_of(d), std::move(reference_number)); },
      document);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  co_return co_await save_detail::store(std::move(backend), std::move(*prepared), std::move(goods), coworker_id,
                                        also);
}

std::uint32_t date_timestamp(std::string_view date_time) {
  const auto t = tlv::parse_datetime(date_time);
  if (!t) return 0;
  // Seconds since 1970 as if the text were UTC, cut to their low 32 bits (a date before 1970 or
  // after 2106 wraps).
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(util::time::from_utc(*t)));
}

}  // namespace backend::document
