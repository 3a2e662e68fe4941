// The counters of one shift from the document journal.

#include "storage/queries/counters.hpp"

#include <map>
#include <regex>

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

namespace kq = counters::queries;
using kq::ShiftCounters;
using test::error_text;

// Every counter, in the order of the statement's columns.
const std::vector<std::string> aliases = {
    "rec_receipt_count",
    "rec_in_receipt_count",
    "rec_in_cash_sum",
    "rec_in_ecash_sum",
    "rec_in_prepaid_sum",
    "rec_in_credit_sum",
    "rec_in_provision_sum",
    "rec_in_total_sum",
    "rec_in_tax_18_sum",
    "rec_in_tax_20_sum",
    "rec_in_tax_10_sum",
    "rec_in_tax_18_118_sum",
    "rec_in_tax_20_120_sum",
    "rec_in_tax_10_110_sum",
    "rec_in_tax_0_sum",
    "rec_in_tax_free_sum",
    "rec_in_ret_receipt_count",
    "rec_in_ret_cash_sum",
    "rec_in_ret_ecash_sum",
    "rec_in_ret_prepaid_sum",
    "rec_in_ret_credit_sum",
    "rec_in_ret_provision_sum",
    "rec_in_ret_total_sum",
    "rec_in_ret_tax_18_sum",
    "rec_in_ret_tax_20_sum",
    "rec_in_ret_tax_10_sum",
    "rec_in_ret_tax_18_118_sum",
    "rec_in_ret_tax_20_120_sum",
    "rec_in_ret_tax_10_110_sum",
    "rec_in_ret_tax_0_sum",
    "rec_in_ret_tax_free_sum",
    "rec_out_receipt_count",
    "rec_out_cash_sum",
    "rec_out_ecash_sum",
    "rec_out_prepaid_sum",
    "rec_out_credit_sum",
    "rec_out_provision_sum",
    "rec_out_total_sum",
    "rec_out_tax_18_sum",
    "rec_out_tax_20_sum",
    "rec_out_tax_10_sum",
    "rec_out_tax_18_118_sum",
    "rec_out_tax_20_120_sum",
    "rec_out_tax_10_110_sum",
    "rec_out_tax_0_sum",
    "rec_out_tax_free_sum",
    "rec_out_ret_receipt_count",
    "rec_out_ret_cash_sum",
    "rec_out_ret_ecash_sum",
    "rec_out_ret_prepaid_sum",
    "rec_out_ret_credit_sum",
    "rec_out_ret_provision_sum",
    "rec_out_ret_total_sum",
    "rec_out_ret_tax_18_sum",
    "rec_out_ret_tax_20_sum",
    "rec_out_ret_tax_10_sum",
    "rec_out_ret_tax_18_118_sum",
    "rec_out_ret_tax_20_120_sum",
    "rec_out_ret_tax_10_110_sum",
    "rec_out_ret_tax_0_sum",
    "rec_out_ret_tax_free_sum",
    "cor_receipt_correction_count",
    "cor_in_self_correction_count",
    "cor_in_order_correction_count",
    "cor_in_cash_sum",
    "cor_in_ecash_sum",
    "cor_in_prepaid_sum",
    "cor_in_credit_sum",
    "cor_in_provision_sum",
    "cor_in_total_sum",
    "cor_in_tax_18_correction_sum",
    "cor_in_tax_20_correction_sum",
    "cor_in_tax_10_correction_sum",
    "cor_in_tax_18_118_correction_sum",
    "cor_in_tax_20_120_correction_sum",
    "cor_in_tax_10_110_correction_sum",
    "cor_in_tax_0_correction_sum",
    "cor_in_tax_free_correction_sum",
    "cor_in_ret_self_correction_count",
    "cor_in_ret_order_correction_count",
    "cor_in_ret_total_sum",
    "cor_out_self_correction_count",
    "cor_out_order_correction_count",
    "cor_out_cash_sum",
    "cor_out_ecash_sum",
    "cor_out_prepaid_sum",
    "cor_out_credit_sum",
    "cor_out_provision_sum",
    "cor_out_total_sum",
    "cor_out_tax_18_correction_sum",
    "cor_out_tax_20_correction_sum",
    "cor_out_tax_10_correction_sum",
    "cor_out_tax_18_118_correction_sum",
    "cor_out_tax_20_120_correction_sum",
    "cor_out_tax_10_110_correction_sum",
    "cor_out_tax_0_correction_sum",
    "cor_out_tax_free_correction_sum",
    "cor_out_ret_self_correction_count",
    "cor_out_ret_order_correction_count",
    "cor_out_ret_total_sum",
    "deposit_count",
    "deposit_amount",
    "withdrawal_count",
    "withdrawal_amount",
    "encashment_count",
    "encashment_amount",
    "proceeds",
    "cash",
};

using Figures = std::map<std::string, std::optional<std::int64_t>>;

// The counters by name, absent ones as nullopt.
Figures figures(const ShiftCounters& counters) {
  Figures out;
  // Folds every described column into the map by its name. Unsigned 32-bit counts are widened to
  // int64 so that one map type holds both kinds of counter; an absent field stays nullopt.
  std::apply(
      [&](const auto&... column) {
        ((out[std::string(column.name())] =
              counters.*column.member ? std::optional<std::int64_t>(*(counters.*column.member)) : std::nullopt),
         ...);
      },
      model::description<ShiftCounters>().columns);
  return out;
}

// Every counter 0 except those given.
Figures zeros_except(std::initializer_list<std::pair<const char*, std::int64_t>> given) {
  Figures out;
  // Every alias is first put at 0, so the expected map has the same 108 keys as figures(). A given
  // name that is not an alias fails the EXPECT below instead of quietly adding a 109th key.
  for (const auto& a : aliases) out[a] = 0;
  for (const auto& [name, value] : given) {
    EXPECT_TRUE(out.contains(name)) << name;
    out[name] = value;
  }
  return out;
}

// The fixture has cash boxes 1 (balance 123456) and 2 (balance 7). Drives 1 and 2 belong to box 1,
// of which only drive 1 is current; drive 3 belongs to box 2. No document exists until a test
// inserts one.
class ShiftCountersQuery : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    exec(R"sql(
      INSERT INTO cashbox (id, number, cash) VALUES (1, 'A', 123456), (2, 'B', 7);
      INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN1', 1), (2, 1, 'FN0', 0),
                                                                        (3, 2, 'FN2', 1);
    )sql");
  }
  // On a failed query this records the failure and returns an all-absent ShiftCounters, which on
  // its own would look like an empty shift; the EXPECT keeps the two apart.
  ShiftCounters counters(std::uint32_t shift, std::int64_t cashbox = 1, std::int64_t drive = 1) {
    auto r = wait(kq::shift_counters(db(), cashbox, drive, shift));
    EXPECT_TRUE(r.has_value()) << error_text(r);
    return r ? *r : ShiftCounters{};
  }
};

TEST_F(ShiftCountersQuery, ColumnsAndFieldsAreTheCountersInTheirOrder) {
  // 108 counters: 17 counts and 91 sums, proceeds and cash included.
  ASSERT_EQ(aliases.size(), 108u);
  // Preparing is enough to read column names, so no row is stepped and no parameter is bound.
  auto columns = db().run_blocking([](Connection& c) -> DbResult<std::vector<std::string>> {
    auto st = c.prepare(kq::shift_counters_sql());
    if (!st) return std::unexpected(st.error());
    std::vector<std::string> names;
    for (int i = 0; i < st->column_count(); ++i) names.emplace_back(st->column_name(i));
    return names;
  });
  ASSERT_TRUE(columns.has_value()) << error_text(columns);
  EXPECT_EQ(*columns, aliases);

  std::vector<std::string> fields;
  // The field order comes from describe and must equal the column order too, not just the same set
  // of names.
  std::apply([&](const auto&... column) { (fields.emplace_back(column.name()), ...); },
             model::description<ShiftCounters>().columns);
  EXPECT_EQ(fields, aliases);
  // The counts are unsigned 32-bit fields, every other counter a 64-bit one.
  std::vector<std::string> counts;
  std::apply(
      [&](const auto&... column) {
        // Checked at compile time: a field of any type other than optional uint32 or optional
        // int64 stops the build at the static_assert.
        auto note = [&](const auto& c) {
          using T = std::remove_cvref_t<decltype(ShiftCounters{}.*c.member)>;
          if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>)
            counts.emplace_back(c.name());
          else
            static_assert(std::is_same_v<T, std::optional<std::int64_t>>);
        };
        (note(column), ...);
      },
      model::description<ShiftCounters>().columns);
  std::vector<std::string> named_counts;
  // Ties type to name: the uint32 fields must be exactly the aliases ending in _count, in the same
  // order, and there are 17 of them.
  for (const auto& a : aliases)
    if (a.ends_with("_count")) named_counts.push_back(a);
  EXPECT_EQ(counts, named_counts);
  EXPECT_EQ(counts.size(), 17u);
}

TEST_F(ShiftCountersQuery, StatementIsOneAggregateOverTheShift) {
  const std::string sql(kq::shift_counters_sql());
  // The prefix pins down the first three items: the all-receipts count over operation types 1 to
  // 4, then the first count and cash sum of operation type 1.
  EXPECT_TRUE(sql.starts_with(
      "SELECT SUM(CASE WHEN code_id IN (3, 4) AND operation_type_id IN (1, 2, 3, 4) THEN document_count ELSE 0 END) AS "
      "rec_receipt_count, SUM(CASE WHEN code_id IN (3, 4) AND operation_type_id = 1 THEN document_count ELSE 0 END) AS "
      "rec_in_receipt_count, SUM(CASE WHEN code_id IN (3, 4) AND operation_type_id = 1 THEN amount_cash ELSE 0 END) "
      "AS rec_in_cash_sum, "));
  // Spot checks at the joins between groups: the last rec_ item followed by the first cor_ items,
  // one calc-VAT mapping, and the move from the in_ret_ to the out_ correction counters.
  for (const char* part : {
           "SUM(CASE WHEN code_id IN (3, 4) AND operation_type_id = 4 THEN amount_without_nds ELSE 0 END) AS "
           "rec_out_ret_tax_free_sum, SUM(CASE WHEN code_id IN (31, 41) AND operation_type_id IN (1, 3) THEN document_count ELSE 0 "
           "END) AS cor_receipt_correction_count, SUM(CASE WHEN code_id IN (31, 41) AND operation_type_id = 1 AND "
           "correction_type_id = 0 THEN document_count ELSE 0 END) AS cor_in_self_correction_count, SUM(CASE WHEN code_id IN (31, "
           "41) AND operation_type_id = 1 AND correction_type_id = 1 THEN document_count ELSE 0 END) AS "
           "cor_in_order_correction_count, SUM(CASE WHEN code_id IN (31, 41) AND operation_type_id = 1 THEN "
           "amount_cash ELSE 0 END) AS cor_in_cash_sum, ",
           "SUM(CASE WHEN code_id IN (31, 41) AND operation_type_id = 1 THEN amount_nds_calc_18 ELSE 0 END) AS "
           "cor_in_tax_18_118_correction_sum, ",
           ", SUM(CASE WHEN code_id IN (31, 41) AND operation_type_id = 2 AND correction_type_id = 1 THEN document_count ELSE 0 "
           "END) "
           "AS cor_in_ret_order_correction_count, SUM(CASE WHEN code_id IN (31, 41) AND operation_type_id = 2 THEN "
           "amount_total ELSE 0 END) AS cor_in_ret_total_sum, SUM(CASE WHEN code_id IN (31, 41) AND "
           "operation_type_id = 3 AND correction_type_id = 0 THEN document_count ELSE 0 END) AS cor_out_self_correction_count, ",
       }) {
    // find only proves that each part occurs somewhere; the regex check below pins their order.
    EXPECT_NE(sql.find(part), std::string::npos) << part;
  }
  // The suffix pins down the cash-desk operations, the signed proceeds, the correlated cash
  // subquery and the whole inner fold with its parameters and GROUP BY.
  EXPECT_TRUE(sql.ends_with(
      ", SUM(CASE WHEN code_id = -4 THEN document_count ELSE 0 END) AS deposit_count, SUM(CASE WHEN code_id = -4 THEN amount_cash "
      "ELSE 0 END) AS deposit_amount, SUM(CASE WHEN code_id = -5 THEN document_count ELSE 0 END) AS withdrawal_count, SUM(CASE "
      "WHEN code_id = -5 THEN amount_cash ELSE 0 END) AS withdrawal_amount, SUM(CASE WHEN code_id = -6 THEN document_count ELSE 0 "
      "END) AS encashment_count, SUM(CASE WHEN code_id = -6 THEN amount_cash ELSE 0 END) AS encashment_amount, SUM( "
      "CASE WHEN code_id IN (3, 4) THEN CASE WHEN operation_type_id IN (1, 4) THEN amount_total ELSE -amount_total "
      "END ELSE 0 END ) AS proceeds, (SELECT cash FROM cashbox WHERE cashbox.id = document.cashbox_id) AS cash FROM "
      "(SELECT cashbox_id, code_id, operation_type_id, correction_type_id, COUNT(*) AS document_count, "
      "SUM(amount_cash) AS amount_cash, SUM(amount_electronic) AS amount_electronic, SUM(amount_prepay) AS "
      "amount_prepay, SUM(amount_postpay) AS amount_postpay, SUM(amount_counter) AS amount_counter, "
      "SUM(amount_total) AS amount_total, SUM(amount_nds18) AS amount_nds18, SUM(amount_nds20) AS amount_nds20, "
      "SUM(amount_nds10) AS amount_nds10, SUM(amount_nds_calc_18) AS amount_nds_calc_18, SUM(amount_nds_calc_20) AS "
      "amount_nds_calc_20, SUM(amount_nds_calc_10) AS amount_nds_calc_10, SUM(amount_nds_calc_0) AS "
      "amount_nds_calc_0, SUM(amount_without_nds) AS amount_without_nds FROM document WHERE cashbox_id = "
      ":cashbox_id AND fiscal_drive_id = :fiscal_drive_id AND shift_number = :shift_number GROUP BY code_id, "
      "operation_type_id, correction_type_id) AS document"));

  // Every item before the last two has one shape, and each alias appears once.
  static const std::regex item(
      R"(SUM\(CASE WHEN code_id (IN \((3, 4|31, 41)\) AND operation_type_id (IN \([0-9, ]+\)|= [1-4]))"
      R"(( AND correction_type_id = [01])?|= -[456]) THEN (document_count|amount_[a-z0-9_]+) ELSE 0 END\) AS ([a-z0-9_]+))");
  // Group 6 of the pattern is the alias. proceeds and cash do not fit the one-CASE shape, so they
  // are left out of the expected list.
  std::vector<std::string> found;
  for (std::sregex_iterator it(sql.begin(), sql.end(), item), end; it != end; ++it) found.push_back((*it)[6]);
  // Equal lists mean every other alias appears exactly once, in order, and each in the standard
  // shape, so an item that has been mistyped or moved fails.
  EXPECT_EQ(found, std::vector<std::string>(aliases.begin(), aliases.end() - 2));
  // The one GROUP BY is the fold's: the aggregate over it always yields its one row.
  EXPECT_GT(sql.find("GROUP BY"), sql.find("FROM (SELECT"));
  EXPECT_EQ(sql.find("GROUP BY"), sql.rfind("GROUP BY"));
}

// The statement reads the shift out of the covering index in its order: no table row, no sort.
TEST_F(ShiftCountersQuery, ThePlanReadsTheCoveringIndexAlone) {
  auto plan = db().run_blocking([](Connection& c) -> DbResult<std::vector<std::string>> {
    // In EXPLAIN QUERY PLAN output, column 3 of each row is the step's detail text.
    auto st = c.prepare("EXPLAIN QUERY PLAN " + std::string(kq::shift_counters_sql()));
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_named({{":cashbox_id", 1}, {":fiscal_drive_id", 1}, {":shift_number", 9}}); !b) {
      return std::unexpected(b.error());
    }
    std::vector<std::string> details;
    // Stops at the last row or at the first failed step.
    for (auto row = st->step(); row && *row; row = st->step()) details.push_back(st->get<std::string>(3).value_or("?"));
    return details;
  });
  ASSERT_TRUE(plan.has_value()) << error_text(plan);
  // The fold is a co-routine named `document` that the outer aggregate scans.
  EXPECT_EQ(*plan, (std::vector<std::string>{
                       "CO-ROUTINE document",
                       "SEARCH document USING COVERING INDEX document__shift_counters__ix (cashbox_id=? AND "
                       "fiscal_drive_id=? AND shift_number=?)",
                       "SCAN document",
                       "CORRELATED SCALAR SUBQUERY 1",
                       "SEARCH cashbox USING INTEGER PRIMARY KEY (rowid=?)",
                   }));
}

// Run again and again on the connection's kept statement, the query sees each time's documents
// and parameters.
TEST_F(ShiftCountersQuery, TheKeptStatementRunsAfreshEachTime) {
  // The statement is run first with no documents, so the runs below reuse it rather than preparing
  // it fresh.
  EXPECT_EQ(counters(9).deposit_count, std::nullopt);
  // The same shift number on two cash boxes and drives, so the parameters alone pick which
  // document counts.
  exec("INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp, "
       "shift_number, amount_cash) VALUES (1, 1, 1, '{}', -4, 't', 0, 9, 500), (2, 3, 1, '{}', -4, 't', 0, 9, 70)");
  EXPECT_EQ(counters(9).deposit_amount, 500);
  // Box 2 and drive 3 see only their 70. Shift 8 on box 1 sees nothing.
  EXPECT_EQ(counters(9, 2, 3).deposit_amount, 70);
  EXPECT_EQ(counters(8).deposit_count, std::nullopt);
  exec("UPDATE document SET amount_cash = 600 WHERE amount_cash = 500");
  // A changed amount shows on the next run, so no result is carried over from the earlier run of
  // the statement.
  EXPECT_EQ(counters(9).deposit_amount, 600);
}

TEST_F(ShiftCountersQuery, AShiftWithoutDocumentsHasNoFigures) {
  // Even cash is absent here, although cash box 1 holds 123456: with no group rows the correlated
  // subquery has no cashbox_id to look up.
  auto empty = figures(counters(5));
  ASSERT_EQ(empty.size(), 108u);
  for (const auto& [name, value] : empty) EXPECT_EQ(value, std::nullopt) << name;
}

// One group row exists, so every counter that does not match it is SUM of ELSE 0, which is a
// present 0 and not an absent value.
TEST_F(ShiftCountersQuery, OneCashSaleGivesZerosElsewhereAndTheBalance) {
  exec(R"sql(
    INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,
                          shift_number, operation_type_id, amount_cash, amount_total)
      VALUES (1, 1, 1, '{}', 3, 't', 0, 3, 1, 10000, 10000);
  )sql");
  EXPECT_EQ(figures(counters(3)), zeros_except({{"rec_receipt_count", 1},
                                                {"rec_in_receipt_count", 1},
                                                {"rec_in_cash_sum", 10000},
                                                {"rec_in_total_sum", 10000},
                                                {"proceeds", 10000},
                                                {"cash", 123456}}));
}

TEST_F(ShiftCountersQuery, ADayOfDocumentsAddsUpPerGroup) {
  // Columns: code, operation type, correction type, then the amounts cash, electronic, prepay,
  // postpay, counter, total, nds18, nds20, nds10, calc 18, calc 20, calc 10, calc 0, without VAT.
  exec(R"sql(
    CREATE TEMP TABLE day (fd, sh, code, op, cor, c, e, pre, post, cnt, tot, n18, n20, n10, k18, k20, k10, k0, free);
    INSERT INTO temp.day VALUES
      (1, 5,  3, 1, NULL, 10000,    0,   0,   0,   0, 10000, 0, 1667,   0, 0,  0, 0, 0,  0),
      (1, 5,  4, 1, NULL,     0, 2500, 500,   0,   0,  3000, 0,    0, 273, 0, 11, 0, 0, 12),
      (1, 5,  3, 2, NULL,  3000,    0,   0,   0,   0,  3000, 5,    0,   0, 0,  0, 0, 0,  0),
      (1, 5,  3, 3, NULL,     0,    0,   0, 400,   0,   400, 0,    0,   0, 6,  0, 0, 0,  0),
      (1, 5,  4, 4, NULL,     0,    0,   0,   0, 700,   700, 0,    0,   0, 0,  0, 7, 8,  0),
      (1, 5, 31, 1, 0,      100,    0,   0,   0,   0,   100, 0,    9,   0, 0,  0, 0, 0,  0),
      (1, 5, 41, 1, 1,        0,  200,   0,   0,   0,   200, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 5, 31, 2, 1,       50,    0,   0,   0,   0,    50, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 5, 31, 3, 0,        0,    0,  60,   0,   0,    60, 0,    0,   0, 0,  0, 0, 0, 60),
      (1, 5, 41, 4, 0,        0,    0,   0,   0,   0,    70, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 5, -4, NULL, NULL, 5000,   0,   0,   0,   0,  5000, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 5, -4, NULL, NULL, 1000,   0,   0,   0,   0,  1000, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 5, -5, NULL, NULL, 2000,   0,   0,   0,   0,  2000, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 5, -6, NULL, NULL, 3000,   0,   0,   0,   0,  3000, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 5,  2, NULL, NULL,    0,    0,   0,   0,   0,     0, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 5,  5, NULL, NULL,    0,    0,   0,   0,   0,     0, 0,    0,   0, 0,  0, 0, 0,  0),
      -- Another drive of the cash box, and another shift: never counted.
      (2, 5,  3, 1, NULL, 99999,    0,   0,   0,   0, 99999, 0,    0,   0, 0,  0, 0, 0,  0),
      (1, 4,  3, 1, NULL, 88888,    0,   0,   0,   0, 88888, 0,    0,   0, 0,  0, 0, 0,  0);
    INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,
                          shift_number, operation_type_id, correction_type_id, amount_cash, amount_electronic,
                          amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, amount_nds20,
                          amount_nds10, amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, amount_nds_calc_0,
                          amount_without_nds)
      SELECT 1, fd, 1, '{}', code, 't', 0, sh, op, cor, c, e, pre, post, cnt, tot, n18, n20, n10, k18, k20, k10, k0, free
      FROM temp.day;
    -- Another cash box's shift of the same number.
    INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,
                          shift_number, operation_type_id, amount_cash, amount_total)
      VALUES (2, 3, 1, '{}', 3, 't', 0, 5, 1, 77777, 77777);
  )sql");

  // Worked: drive 2's 99999 and shift 4's 88888 are left out, and box 2's 77777 is counted only
  // for box 2. Codes 2 and 5 reach no counter. rec_receipt_count is 5 (two of type 1 and one of
  // each other type), and cor_receipt_correction_count is 3 of the five corrections. The 70 of the
  // type 4 correction shows only in cor_out_ret_total_sum, because it carries no payment amounts.
  EXPECT_EQ(figures(counters(5)), zeros_except({
                                      {"rec_receipt_count", 5},
                                      {"rec_in_receipt_count", 2},
                                      {"rec_in_cash_sum", 10000},
                                      {"rec_in_ecash_sum", 2500},
                                      {"rec_in_prepaid_sum", 500},
                                      {"rec_in_total_sum", 13000},
                                      {"rec_in_tax_20_sum", 1667},
                                      {"rec_in_tax_10_sum", 273},
                                      {"rec_in_tax_20_120_sum", 11},
                                      {"rec_in_tax_free_sum", 12},
                                      {"rec_in_ret_receipt_count", 1},
                                      {"rec_in_ret_cash_sum", 3000},
                                      {"rec_in_ret_total_sum", 3000},
                                      {"rec_in_ret_tax_18_sum", 5},
                                      {"rec_out_receipt_count", 1},
                                      {"rec_out_credit_sum", 400},
                                      {"rec_out_total_sum", 400},
                                      {"rec_out_tax_18_118_sum", 6},
                                      {"rec_out_ret_receipt_count", 1},
                                      {"rec_out_ret_provision_sum", 700},
                                      {"rec_out_ret_total_sum", 700},
                                      {"rec_out_ret_tax_10_110_sum", 7},
                                      {"rec_out_ret_tax_0_sum", 8},
                                      {"cor_receipt_correction_count", 3},
                                      {"cor_in_self_correction_count", 1},
                                      {"cor_in_order_correction_count", 1},
                                      {"cor_in_cash_sum", 100},
                                      {"cor_in_ecash_sum", 200},
                                      {"cor_in_total_sum", 300},
                                      {"cor_in_tax_20_correction_sum", 9},
                                      {"cor_in_ret_order_correction_count", 1},
                                      {"cor_in_ret_total_sum", 50},
                                      {"cor_out_self_correction_count", 1},
                                      {"cor_out_prepaid_sum", 60},
                                      {"cor_out_total_sum", 60},
                                      {"cor_out_tax_free_correction_sum", 60},
                                      {"cor_out_ret_self_correction_count", 1},
                                      {"cor_out_ret_total_sum", 70},
                                      {"deposit_count", 2},
                                      {"deposit_amount", 6000},
                                      {"withdrawal_count", 1},
                                      {"withdrawal_amount", 2000},
                                      {"encashment_count", 1},
                                      {"encashment_amount", 3000},
                                      // +13000 sales, -3000 return, -400 outgo, +700 outgo return.
                                      {"proceeds", 10300},
                                      {"cash", 123456},
                                  }));

  // The other cash box sees its own shift only, with its own balance.
  auto other = figures(counters(5, 2, 3));
  // Box 2 sees its own sale and balance 7, not box 1's documents or 123456.
  EXPECT_EQ(other["rec_in_cash_sum"], 77777);
  EXPECT_EQ(other["cash"], 7);
}

TEST_F(ShiftCountersQuery, InsideAJobItSeesThatJobsOwnWritesAndFailsWithIt) {
  // Both reads and the insert run on one connection inside one transaction, the way another
  // module's job would call the Connection overload.
  auto r = db().run_blocking([](Connection& c) -> DbResult<std::pair<ShiftCounters, ShiftCounters>> {
    return in_transaction(c, [](Connection& t) -> DbResult<std::pair<ShiftCounters, ShiftCounters>> {
      auto before = kq::shift_counters(t, 1, 1, 9);
      if (!before) return std::unexpected(before.error());
      auto added = t.execute(
          "INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp, "
          "shift_number, amount_cash) VALUES (1, 1, 1, '{}', -4, 't', 0, 9, 500)");
      if (!added) return std::unexpected(added.error());
      // Sees the insert before it is committed, because it runs on the transaction's own
      // connection.
      auto after = kq::shift_counters(t, 1, 1, 9);
      if (!after) return std::unexpected(after.error());
      return std::pair{*before, *after};
    });
  });
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(r->first.deposit_count, std::nullopt);
  EXPECT_EQ(r->second.deposit_count, 1u);
  EXPECT_EQ(r->second.deposit_amount, 500);

  // A text among the amounts turns the sum into a real number, which no counter accepts.
  exec("UPDATE document SET amount_cash = 'lots';");
  auto broken = wait(kq::shift_counters(db(), 1, 1, 9));
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().is<Error::SqlError>());
  // The document is code -4, so every earlier column takes its ELSE 0 branch and stays an integer.
  // deposit_count counts rows, so it stays an integer too. deposit_amount, at 0-based index 101 of
  // the 108, is the first column whose value is the real number.
  EXPECT_EQ(broken.error().text(), "Invalid column type Real at index: 101, name: deposit_amount");
}

}  // namespace
}  // namespace storage
