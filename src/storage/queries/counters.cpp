#include "storage/queries/counters.hpp"

#include <array>
#include <string>
#include <utility>

namespace storage::counters::queries {

namespace {

// What an aggregate adds up per matching kind of document: its count, or its sum of a column.
struct Measure {
  std::string_view alias_ending;
  std::string_view value;
};

// A count adds up the documents of each kind.
constexpr std::string_view kCount = "document_count";

constexpr std::array<Measure, 15> receipt_measures{{
    {"_receipt_count", kCount},
    {"_cash_sum", "amount_cash"},
    {"_ecash_sum", "amount_electronic"},
    {"_prepaid_sum", "amount_prepay"},
    {"_credit_sum", "amount_postpay"},
    {"_provision_sum", "amount_counter"},
    {"_total_sum", "amount_total"},
    {"_tax_18_sum", "amount_nds18"},
    {"_tax_20_sum", "amount_nds20"},
    {"_tax_10_sum", "amount_nds10"},
    {"_tax_18_118_sum", "amount_nds_calc_18"},
    {"_tax_20_120_sum", "amount_nds_calc_20"},
    {"_tax_10_110_sum", "amount_nds_calc_10"},
    {"_tax_0_sum", "amount_nds_calc_0"},
    {"_tax_free_sum", "amount_without_nds"},
}};

// The sums of correction receipts; only incoming (1) and outgo (3) have all of them, the returns
// have the total alone.
constexpr std::array<Measure, 14> correction_measures{{
    {"_cash_sum", "amount_cash"},
    {"_ecash_sum", "amount_electronic"},
    {"_prepaid_sum", "amount_prepay"},
    {"_credit_sum", "amount_postpay"},
    {"_provision_sum", "amount_counter"},
    {"_total_sum", "amount_total"},
    {"_tax_18_correction_sum", "amount_nds18"},
    {"_tax_20_correction_sum", "amount_nds20"},
    {"_tax_10_correction_sum", "amount_nds10"},
    {"_tax_18_118_correction_sum", "amount_nds_calc_18"},
    {"_tax_20_120_correction_sum", "amount_nds_calc_20"},
    {"_tax_10_110_correction_sum", "amount_nds_calc_10"},
    {"_tax_0_correction_sum", "amount_nds_calc_0"},
    {"_tax_free_correction_sum", "amount_without_nds"},
}};

struct OperationGroup {
  std::string_view name;
  std::string_view type;  // operation_type_id
  bool full_corrections;
};

constexpr std::array<OperationGroup, 4> operation_groups{{
    {"in", "1", true},
    {"in_ret", "2", false},
    {"out", "3", true},
    {"out_ret", "4", false},
}};

struct NonFiscal {
  std::string_view name;
  std::string_view code;
};

constexpr std::array<NonFiscal, 3> non_fiscal{{{"deposit", "-4"}, {"withdrawal", "-5"}, {"encashment", "-6"}}};

class Builder {
 public:
  void sum(std::string_view condition, std::string_view value, std::string_view alias) {
    item("SUM(CASE WHEN ");
    sql_ += condition;
    sql_ += " THEN ";
    sql_ += value;
    sql_ += " ELSE 0 END) AS ";
    sql_ += alias;
  }
  void item(std::string_view text) {
    sql_ += first_ ? "SELECT " : ", ";
    first_ = false;
    sql_ += text;
  }
  // The items run over the shift's documents folded into one row per code, operation type and
  // correction type (the few kinds a shift holds), named `document` with the journal's column
  // names: the 108 conditions are weighed once per kind, not once per document, and the fold
  // reads nothing but document__shift_counters__ix, in its order.
  std::string finish() && {
    sql_ += " FROM (SELECT cashbox_id, code_id, operation_type_id, correction_type_id, COUNT(*) AS document_count";
    for (const auto& m : correction_measures) {
      sql_ += ", SUM(";
      sql_ += m.value;
      sql_ += ") AS ";
      sql_ += m.value;
    }
    sql_ +=
        " FROM document WHERE cashbox_id = :cashbox_id AND fiscal_drive_id = :fiscal_drive_id AND shift_number = "
        ":shift_number GROUP BY code_id, operation_type_id, correction_type_id) AS document";
    return std::move(sql_);
  }

 private:
  std::string sql_;
  bool first_ = true;
};

std::string build_sql() {
  Builder b;
  auto cat = [](auto... parts) {
    std::string s;
    ((s += parts), ...);
    return s;
  };

  b.sum("code_id IN (3, 4) AND operation_type_id IN (1, 2, 3, 4)", kCount, "rec_receipt_count");
  for (const auto& g : operation_groups) {
    auto condition = cat("code_id IN (3, 4) AND operation_type_id = ", g.type);
    for (const auto& m : receipt_measures) b.sum(condition, m.value, cat("rec_", g.name, m.alias_ending));
  }

  b.sum("code_id IN (31, 41) AND operation_type_id IN (1, 3)", kCount, "cor_receipt_correction_count");
  for (const auto& g : operation_groups) {
    auto condition = cat("code_id IN (31, 41) AND operation_type_id = ", g.type);
    b.sum(cat(condition, " AND correction_type_id = 0"), kCount, cat("cor_", g.name, "_self_correction_count"));
    b.sum(cat(condition, " AND correction_type_id = 1"), kCount, cat("cor_", g.name, "_order_correction_count"));
    if (g.full_corrections) {
      for (const auto& m : correction_measures) b.sum(condition, m.value, cat("cor_", g.name, m.alias_ending));
    } else {
      b.sum(condition, "amount_total", cat("cor_", g.name, "_total_sum"));
    }
  }

  for (const auto& n : non_fiscal) {
    auto condition = cat("code_id = ", n.code);
    b.sum(condition, kCount, cat(n.name, "_count"));
    b.sum(condition, "amount_cash", cat(n.name, "_amount"));
  }

  b.item(
      "SUM( CASE WHEN code_id IN (3, 4) THEN CASE WHEN operation_type_id IN (1, 4) THEN amount_total ELSE "
      "-amount_total END ELSE 0 END ) AS proceeds");
  b.item("(SELECT cash FROM cashbox WHERE cashbox.id = document.cashbox_id) AS cash");
  return std::move(b).finish();
}

}  // namespace

std::string_view shift_counters_sql() {
  static const std::string sql = build_sql();
  return sql;
}

DbResult<ShiftCounters> shift_counters(Connection& conn, std::int64_t cashbox_id, std::int64_t fiscal_drive_id,
                                       std::uint32_t shift_number) {
  // Kept: preparing the 108 items costs several times their run over a shift.
  auto statement = conn.kept(shift_counters_sql());
  if (!statement) return std::unexpected(std::move(statement.error()));
  const NamedParam params[] = {
      {":cashbox_id", cashbox_id}, {":fiscal_drive_id", fiscal_drive_id}, {":shift_number", shift_number}};
  // The outer aggregate has no GROUP BY of its own (the fold's is inside): it always yields one row.
  return model::read_one<ShiftCounters>(**statement, params);
}

QueryResult<ShiftCounters> shift_counters(const Storage& storage, std::int64_t cashbox_id, std::int64_t fiscal_drive_id,
                                          std::uint32_t shift_number) {
  return storage.execute([=](Connection& c) { return shift_counters(c, cashbox_id, fiscal_drive_id, shift_number); });
}

}  // namespace storage::counters::queries
