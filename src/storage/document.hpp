#pragma once
// Stored documents (fiscal and not) and their item rows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/model.hpp"

namespace storage::document {

struct Document {
  std::optional<std::int64_t> id;
  std::int64_t cashbox_id = 0;
  std::int64_t fiscal_drive_id = 0;
  std::int64_t coworker_id = 0;
  std::string data;                     // the document as JSON text
  std::optional<std::uint32_t> ffd;     // format of `data`: 2 (FFD 1.05) or 4 (FFD 1.2)
  std::optional<std::uint32_t> sent;
  std::optional<std::uint32_t> fiscal_document_number;
  std::int32_t code_id = 0;             // document_code: > 0 fiscal, < 0 not fiscal
  std::string date_time;
  std::int64_t date_timestamp = 0;
  std::optional<std::uint32_t> shift_number;
  std::optional<std::int64_t> operation_type_id;
  std::optional<std::int64_t> correction_type_id;
  // Sums in kopecks; 0 when the document has none.
  std::int64_t amount_cash = 0;
  std::int64_t amount_electronic = 0;
  std::int64_t amount_prepay = 0;
  std::int64_t amount_postpay = 0;
  std::int64_t amount_counter = 0;
  std::int64_t amount_total = 0;
  std::int64_t amount_nds18 = 0;
  std::int64_t amount_nds20 = 0;
  std::int64_t amount_nds10 = 0;
  std::int64_t amount_nds_calc_18 = 0;
  std::int64_t amount_nds_calc_20 = 0;
  std::int64_t amount_nds_calc_10 = 0;
  std::int64_t amount_nds_calc_0 = 0;
  std::int64_t amount_without_nds = 0;
  std::optional<std::string> reference_number;

  friend bool operator==(const Document&, const Document&) = default;
};

inline constexpr auto describe(std::type_identity<Document>) {
  using namespace storage::model;
  using D = Document;
  return table<D>(
      "Document", "document", column(":id", &D::id), column(":cashbox_id", &D::cashbox_id),
      column(":fiscal_drive_id", &D::fiscal_drive_id), column(":coworker_id", &D::coworker_id),
      column(":data", &D::data), column(":ffd", &D::ffd), column(":sent", &D::sent),
      column(":fiscal_document_number", &D::fiscal_document_number), column(":code_id", &D::code_id),
      column(":date_time", &D::date_time), column(":date_timestamp", &D::date_timestamp),
      column(":shift_number", &D::shift_number), column(":operation_type_id", &D::operation_type_id),
      column(":correction_type_id", &D::correction_type_id), column(":amount_cash", &D::amount_cash),
      column(":amount_electronic", &D::amount_electronic), column(":amount_prepay", &D::amount_prepay),
      column(":amount_postpay", &D::amount_postpay), column(":amount_counter", &D::amount_counter),
      column(":amount_total", &D::amount_total), column(":amount_nds18", &D::amount_nds18),
      column(":amount_nds20", &D::amount_nds20), column(":amount_nds10", &D::amount_nds10),
      column(":amount_nds_calc_18", &D::amount_nds_calc_18), column(":amount_nds_calc_20", &D::amount_nds_calc_20),
      column(":amount_nds_calc_10", &D::amount_nds_calc_10), column(":amount_nds_calc_0", &D::amount_nds_calc_0),
      column(":amount_without_nds", &D::amount_without_nds), column(":reference_number", &D::reference_number));
}

// One item of a stored document with a copy of its good as it was when the document was stored.
struct DocumentItem {
  std::optional<std::int64_t> id;
  std::int64_t document_id = 0;
  std::optional<std::int64_t> good_id;  // absent: the item names no stored good
  std::optional<std::int64_t> good_backoffice_id;
  std::optional<std::int64_t> good_version;
  std::optional<std::int64_t> good_unit_id;
  std::optional<std::int64_t> good_kind_id;
  std::optional<std::string> good_name;
  std::optional<std::string> good_full_name;
  std::optional<std::string> good_code;
  std::optional<std::string> good_barcode;
  std::optional<std::int64_t> good_sno_id;
  std::optional<std::int64_t> good_nds_id;
  std::optional<std::int64_t> good_purchase_cost;
  std::optional<std::int64_t> good_markup;
  std::optional<std::int64_t> good_cost;
  std::optional<std::int64_t> good_agent_id;
  std::optional<std::int64_t> good_agent_backoffice_id;
  std::optional<std::int64_t> good_supplier_id;
  std::optional<std::int64_t> good_supplier_backoffice_id;

  friend bool operator==(const DocumentItem&, const DocumentItem&) = default;
};

inline constexpr auto describe(std::type_identity<DocumentItem>) {
  using namespace storage::model;
  using I = DocumentItem;
  return table<I>(
      "DocumentItem", "document_item", column(":id", &I::id), column(":document_id", &I::document_id),
      column(":good_id", &I::good_id), column(":good_backoffice_id", &I::good_backoffice_id),
      column(":good_version", &I::good_version), column(":good_unit_id", &I::good_unit_id),
      column(":good_kind_id", &I::good_kind_id), column(":good_name", &I::good_name),
      column(":good_full_name", &I::good_full_name), column(":good_code", &I::good_code),
      column(":good_barcode", &I::good_barcode), column(":good_sno_id", &I::good_sno_id),
      column(":good_nds_id", &I::good_nds_id), column(":good_purchase_cost", &I::good_purchase_cost),
      column(":good_markup", &I::good_markup), column(":good_cost", &I::good_cost),
      column(":good_agent_id", &I::good_agent_id), column(":good_agent_backoffice_id", &I::good_agent_backoffice_id),
      column(":good_supplier_id", &I::good_supplier_id),
      column(":good_supplier_backoffice_id", &I::good_supplier_backoffice_id));
}

// The column code_id of the current row as a signed 32-bit number.
DbResult<std::int32_t> read_code_id(const Statement& row);

// Appends " and <column> in (?,?,...)" to `sql` and one integer parameter per value, in order;
// an empty list appends nothing. `column` is written into the text unchanged: pass only fixed
// column names, never request text.
void push_in_condition(std::string& sql, std::vector<ParamValue>& params, std::string_view column,
                       std::span<const std::int64_t> values);

}  // namespace storage::document
