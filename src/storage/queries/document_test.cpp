// The document journal: storing a row, finding one by number, the paged search and the
// reference-number lookup.

#include "storage/queries/document.hpp"

#include <algorithm>

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

namespace dq = document::queries;
using document::Document;
using dq::DocumentFilter;
using dq::PaymentKind;
using test::error_text;

// 2024-03-01 00:00:00 in Moscow.
constexpr std::int64_t day = 1709240400;
constexpr std::int64_t hour = 3600;

class DocumentQueries : public test::QueryTest {
 protected:
  // Each test starts from cash boxes 1 and 2, each with a current fiscal drive (FN1 and FN2), and
  // coworker 2; the tests add their own documents.
  void SetUp() override {
    QueryTest::SetUp();
    exec(R"sql(
      INSERT INTO cashbox (id, number) VALUES (1, 'A'), (2, 'B');
      INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN1', 1), (2, 2, 'FN2', 1);
      INSERT INTO coworker (id, role_id, login) VALUES (2, 3, 'cashier');
    )sql");
  }

  // One day of cash box 1 with a document of the day before, a cash deposit and a document of
  // cash box 2. Amounts: cash, electronic, prepay, postpay, counter, total.
  void add_journal() {
    // In cash box 1, only ids 1 to 6 and 9 have positive codes; 7 has a negative code and 8
    // belongs to cash box 2, so the unfiltered search of box 1 answers seven rows. Ids 3 and 4
    // share a time, which the order breaks by number (4 before 3). Id 9's negative prepay pulls
    // its sign sum down to 1 + 1 - 1 = 1, which keeps it out of Mixed even though two of its sums
    // are positive.
    exec(R"sql(
      INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, ffd, fiscal_document_number, code_id,
                            date_time, date_timestamp, shift_number, operation_type_id, amount_cash,
                            amount_electronic, amount_prepay, amount_postpay, amount_counter, amount_total,
                            reference_number) VALUES
        (1, 1, 1, 1, 'open', 4, 1, 2, 't', 1709240400 + 8 * 3600, 1, NULL, 0, 0, 0, 0, 0, 0, NULL),
        (2, 1, 1, 1, 'sale cash', 4, 2, 3, 't', 1709240400 + 9 * 3600, 1, 1, 10000, 0, 0, 0, 0, 10000, 'R2'),
        (3, 1, 1, 2, 'sale mixed', 2, 3, 3, 't', 1709240400 + 10 * 3600, 1, 1, 5000, 5000, 0, 0, 0, 10000, NULL),
        (4, 1, 1, 2, 'return', 4, 4, 3, 't', 1709240400 + 10 * 3600, 1, 2, 0, 3000, 0, 0, 0, 3000, NULL),
        (5, 1, 1, 1, 'correction', 4, 5, 31, 't', 1709240400 + 11 * 3600, 1, 1, 0, 0, 700, 0, 0, 700, NULL),
        (6, 1, 1, 1, 'form outgo', NULL, 6, 4, 't', 1709240400 + 24 * 3600, 2, 3, 0, 0, 0, 100, 200, 300, NULL),
        (7, 1, 1, 1, 'deposit', NULL, NULL, -4, 't', 1709240400 + 9 * 3600 + 1800, 1, NULL, 999, 0, 0, 0, 0, 999, NULL),
        (8, 2, 2, 1, 'other box', 4, 2, 3, 't', 1709240400 + 9 * 3600, 1, 1, 10000, 0, 0, 0, 0, 10000, 'R2'),
        (9, 1, 1, 1, 'day before', 4, 7, 3, 't', 1709240400 - 1, 1, 1, 6000, 5000, -1000, 0, 0, 10000, 'R9');
    )sql");
  }

  // Only the ids, in page order, so that cases can check which rows came and in what order without
  // comparing their stored text.
  std::vector<std::int64_t> ids(const dq::DocumentPage& page) {
    std::vector<std::int64_t> out;
    for (const auto& d : page.documents) out.push_back(d.id);
    return out;
  }
};

// Every field is set, fiscal_document_number is the largest uint32 value and amount_without_nds is
// negative, so a round trip shows that none of them wraps or loses its sign.
Document sale() {
  return Document{.cashbox_id = 1,
                  .fiscal_drive_id = 1,
                  .coworker_id = 2,
                  .data = R"({"receipt":{"totalSum":12345}})",
                  .ffd = 4,
                  .sent = 0,
                  .fiscal_document_number = 4294967295u,
                  .code_id = 31,
                  .date_time = "2024-03-01T12:00:00",
                  .date_timestamp = day + 12 * hour,
                  .shift_number = 12,
                  .operation_type_id = 3,
                  .correction_type_id = 1,
                  .amount_cash = 1,
                  .amount_electronic = 2,
                  .amount_prepay = 3,
                  .amount_postpay = 4,
                  .amount_counter = 5,
                  .amount_total = 15,
                  .amount_nds18 = 6,
                  .amount_nds20 = 7,
                  .amount_nds10 = 8,
                  .amount_nds_calc_18 = 9,
                  .amount_nds_calc_20 = 10,
                  .amount_nds_calc_10 = 11,
                  .amount_nds_calc_0 = 12,
                  .amount_without_nds = -13,
                  .reference_number = "REF-1"};
}

TEST_F(DocumentQueries, AStoredDocumentIsFoundWithEveryField) {
  // With the table empty the insert gets id 1; the returned copy must equal the input with only
  // that id changed.
  auto stored = wait(dq::insert_document(db(), sale()));
  ASSERT_TRUE(stored.has_value()) << error_text(stored);
  auto expected = sale();
  expected.id = 1;
  EXPECT_EQ(*stored, expected);

  auto found = wait(dq::find_document(db(), 1, 1, 4294967295u));
  ASSERT_TRUE(found.has_value() && found->has_value()) << error_text(found);
  EXPECT_EQ(**found, expected);
  // get_document_by_number only forwards to find_document, so it must answer exactly the same.
  EXPECT_EQ(wait(dq::get_document_by_number(db(), 1, 1, 4294967295u)).value(), *found);

  // Optional fields stored absent read back absent.
  Document bare{.cashbox_id = 1,
                .fiscal_drive_id = 1,
                .coworker_id = 1,
                .data = "{}",
                .fiscal_document_number = 9,
                .code_id = -7,
                .date_time = "t",
                .date_timestamp = 0};
  // bare leaves every optional field unset; being the second row, it gets id 2, and reading it
  // back must give those fields absent again.
  auto bare_stored = wait(dq::insert_document(db(), bare));
  ASSERT_TRUE(bare_stored.has_value()) << error_text(bare_stored);
  bare.id = 2;
  EXPECT_EQ(wait(dq::find_document(db(), 1, 1, 9)).value(), bare);
}

TEST_F(DocumentQueries, FindingTakesTheNewestRowOfTheNumberInItsCashBoxAndDrive) {
  // Rows 1 and 2 share cash box, drive and number, so the higher id has to decide between them,
  // since the timestamps are equal. Row 3 has the same number in the other box and drive.
  exec(R"sql(
    INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, fiscal_document_number, code_id,
                          date_time, date_timestamp) VALUES
      (1, 1, 1, 1, 'first', 5, 3, 't', 0), (2, 1, 1, 1, 'second', 5, 3, 't', 0), (3, 2, 2, 1, 'other', 5, 3, 't', 9);
  )sql");
  EXPECT_EQ(wait(dq::find_document(db(), 1, 1, 5)).value()->data, "second");
  EXPECT_EQ(wait(dq::find_document(db(), 2, 2, 5)).value()->data, "other");
  // Cash box 1 with drive 2 matches nothing: both ids must belong to the same row.
  EXPECT_EQ(wait(dq::find_document(db(), 1, 2, 5)).value(), std::nullopt);
  EXPECT_EQ(wait(dq::find_document(db(), 1, 1, 6)).value(), std::nullopt);
}

TEST_F(DocumentQueries, StoringFailuresLeaveNothingBehind) {
  struct Case {
    const char* what;
    Document document;
    std::string text;
  };
  auto with = [](auto change) {
    auto d = sale();
    change(d);
    return d;
  };
  // Each field that refers to another table gets a value with no row behind it. The foreign key
  // fails the insert, and the count after the loop shows that no row was left.
  const Case cases[] = {
      {"unknown coworker", with([](Document& d) { d.coworker_id = 99; }), "FOREIGN KEY constraint failed"},
      {"unknown code", with([](Document& d) { d.code_id = 7; }), "FOREIGN KEY constraint failed"},
      {"unknown operation type", with([](Document& d) { d.operation_type_id = 5; }), "FOREIGN KEY constraint failed"},
      {"unknown correction type", with([](Document& d) { d.correction_type_id = 2; }), "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = wait(dq::insert_document(db(), c.document));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<Error::SqlError>());
    EXPECT_EQ(r.error().text(), c.text);
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM document"), 0);

  // A known id updates; an id without a row updates nothing and still answers the record.
  auto ghost = sale();
  // No row has id 77, so the update changes nothing, yet the call still succeeds and answers the
  // document as it was given.
  ghost.id = 77;
  auto r = wait(dq::insert_document(db(), ghost));
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(*r, ghost);
  EXPECT_EQ(scalar("SELECT count(*) FROM document"), 0);
}

TEST_F(DocumentQueries, AStoredValueThatDoesNotFitItsFieldFailsTheRead) {
  add_journal();
  // ffd -1 cannot become the uint32 field, so reading that row fails. The index in the error is
  // the column's place in the statement that read it: 5 in find_document's row, and 2 in the
  // search's select list (id, data, ffd, ...).
  exec("UPDATE document SET ffd = -1 WHERE id = 4;");
  EXPECT_EQ(error_text(wait(dq::find_document(db(), 1, 1, 4))), "Integer -1 out of range at index 5");
  // The search fails as a whole once it reaches the bad row; it does not skip it.
  auto page = wait(dq::read_documents(db(), 1, {}));
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().text(), "Integer -1 out of range at index 2");
  // Rows before and after the bad one are not affected.
  EXPECT_EQ(wait(dq::read_documents(db(), 1, {.fiscal_document_number = 3})).value().documents.size(), 1u);

  // 4294967296 is one past the uint32 range, so shift_number fails the same conversion at its own
  // index.
  exec("UPDATE document SET ffd = 4, shift_number = 4294967296 WHERE id = 4;");
  EXPECT_EQ(error_text(wait(dq::find_document(db(), 1, 1, 4))), "Integer 4294967296 out of range at index 11");
  // code_id is a foreign key, so the checks are switched off to store a value one past the signed
  // 32-bit range, which then fails the conversion of the code field.
  exec(
      "PRAGMA foreign_keys = OFF; UPDATE document SET shift_number = 1, code_id = 2147483648 WHERE id = 4; "
      "PRAGMA foreign_keys = ON;");
  EXPECT_EQ(error_text(wait(dq::find_document(db(), 1, 1, 4))), "Integer 2147483648 out of range at index 8");
  // data stored as a blob is refused by its type rather than read as text.
  exec("UPDATE document SET code_id = 3, data = x'7b7d' WHERE id = 4;");
  EXPECT_EQ(error_text(wait(dq::find_document(db(), 1, 1, 4))), "Invalid column type Blob at index: 4, name: data");
}

TEST_F(DocumentQueries, SearchFiltersOrderPagesAndCounts) {
  add_journal();
  const std::string base =
      "select id, data, ffd, reference_number, count(*) over () as total_count\n"
      "        from document where cashbox_id = ? and code_id > 0";
  // The order is fixed: newest time first, and the higher fiscal document number first among rows
  // of the same time.
  const std::string order = " order by date_timestamp desc, fiscal_document_number desc";

  struct Case {
    const char* what;
    DocumentFilter filter;
    std::string conditions;  // between the base text and the order
    std::string paging;      // after the order
    std::vector<ParamValue> values;
    std::vector<std::int64_t> ids;
    std::int64_t total;
  };
  const std::string mixed =
      " and (sign(amount_cash) + sign(amount_electronic) + sign(amount_prepay) + sign(amount_postpay) + "
      "sign(amount_counter) >= 2)";
  // The values always begin with the cash box id, and a list condition adds one placeholder per
  // element. A positive limit adds " limit ?", and the offset is added only when both are
  // positive. "Past the last page" (offset 7 of 7 matches) gives an empty page with total 0.
  // "Non-fiscal codes never" keeps only id 1, because "code_id > 0" stays in the text whatever the
  // list asks for. "Every condition in its order" shows the text follows a fixed order, not the
  // order of the struct's fields.
  const std::vector<Case> cases = {
      {"everything, newest first", {}, "", "", {1}, {6, 5, 4, 3, 2, 1, 9}, 7},
      {"first page", {.limit = 2}, "", " limit ?", {1, 2}, {6, 5}, 7},
      {"second page", {.limit = 2, .offset = 2}, "", " limit ? offset ?", {1, 2, 2}, {4, 3}, 7},
      {"last page", {.limit = 2, .offset = 6}, "", " limit ? offset ?", {1, 2, 6}, {9}, 7},
      {"past the last page", {.limit = 2, .offset = 7}, "", " limit ? offset ?", {1, 2, 7}, {}, 0},
      {"offset without a limit", {.limit = 0, .offset = 3}, "", "", {1}, {6, 5, 4, 3, 2, 1, 9}, 7},
      {"negative limit", {.limit = -1, .offset = 3}, "", "", {1}, {6, 5, 4, 3, 2, 1, 9}, 7},
      {"one day",
       {.date_from = day, .date_to = day + 24 * hour},
       " and date_timestamp >= ? and date_timestamp < ?",
       "",
       {1, day, day + 24 * hour},
       {5, 4, 3, 2, 1},
       5},
      {"sums inclusive",
       {.amount_from = 3000, .amount_to = 10000},
       " and amount_total >= ? and amount_total <= ?",
       "",
       {1, 3000, 10000},
       {4, 3, 2, 9},
       4},
      {"number", {.fiscal_document_number = 3}, " and fiscal_document_number = ?", "", {1, 3}, {3}, 1},
      {"shift", {.shift_number = 2}, " and shift_number = ?", "", {1, 2}, {6}, 1},
      {"coworkers", {.coworker_ids = {2}}, " and coworker_id in (?)", "", {1, 2}, {4, 3}, 2},
      {"operation types", {.operation_type_ids = {2, 3}}, " and operation_type_id in (?,?)", "", {1, 2, 3}, {6, 4}, 2},
      {"codes", {.code_ids = {3, 31}}, " and code_id in (?,?)", "", {1, 3, 31}, {5, 4, 3, 2, 9}, 5},
      {"non-fiscal codes never", {.code_ids = {-4, 2}}, " and code_id in (?,?)", "", {1, -4, 2}, {1}, 1},
      {"reference number", {.reference_number = "R2"}, " and reference_number = ?", "", {1, "R2"}, {2}, 1},
      {"cash", {.payment = PaymentKind::Cash}, " and amount_cash > 0", "", {1}, {3, 2, 9}, 3},
      {"electronic", {.payment = PaymentKind::Electronic}, " and amount_electronic > 0", "", {1}, {4, 3, 9}, 3},
      {"prepay", {.payment = PaymentKind::Prepay}, " and amount_prepay > 0", "", {1}, {5}, 1},
      {"postpay", {.payment = PaymentKind::Postpay}, " and amount_postpay > 0", "", {1}, {6}, 1},
      {"counter", {.payment = PaymentKind::Counter}, " and amount_counter > 0", "", {1}, {6}, 1},
      {"mixed", {.payment = PaymentKind::Mixed}, mixed, "", {1}, {6, 3}, 2},
      {"every condition in its order",
       {.date_from = day,
        .date_to = day + 24 * hour,
        .amount_from = 10000,
        .amount_to = 10000,
        .fiscal_document_number = 2,
        .shift_number = 1,
        .coworker_ids = {1, 2},
        .operation_type_ids = {1},
        .code_ids = {3},
        .reference_number = "R2",
        .payment = PaymentKind::Cash,
        .limit = 5,
        .offset = 0},
       " and fiscal_document_number = ? and shift_number = ? and date_timestamp >= ? and date_timestamp < ? and "
       "coworker_id in (?,?) and operation_type_id in (?) and code_id in (?) and amount_total >= ? and amount_total "
       "<= ? and amount_cash > 0 and reference_number = ?",
       " limit ?",
       {1, 2, 1, day, day + 24 * hour, 1, 2, 1, 3, 10000, 10000, "R2", 5},
       {2},
       1},
      {"a page of several conditions",
       {.shift_number = 1,
        .coworker_ids = {1, 2},
        .code_ids = {3},
        .payment = PaymentKind::Cash,
        .limit = 1,
        .offset = 1},
       " and shift_number = ? and coworker_id in (?,?) and code_id in (?) and amount_cash > 0",
       " limit ? offset ?",
       {1, 1, 1, 2, 3, 1, 1},
       {2},
       3},
  };
  // Both running statements force the search index by name and keep the same base conditions as
  // the defining text.
  const std::string from = " from document indexed by document__search__ix where cashbox_id = ? and code_id > 0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto statement = dq::search_statement(1, c.filter);
    EXPECT_EQ(statement.sql, base + c.conditions + order + c.paging);
    EXPECT_EQ(statement.values, c.values);
    // The form that runs: the same conditions and values, the page without the count column,
    // the count without order and paging.
    auto run = dq::search_statements(1, c.filter);
    EXPECT_EQ(run.page.sql, "select id, data, ffd, reference_number" + from + c.conditions + order + c.paging);
    EXPECT_EQ(run.page.values, c.values);
    EXPECT_EQ(run.count.sql, "select count(*)" + from + c.conditions);
    // The count drops the trailing limit and offset values, one for each '?' in the paging text;
    // "second page" keeps only {1} out of {1, 2, 2}.
    const auto paging_values = static_cast<std::size_t>(std::ranges::count(c.paging, '?'));
    EXPECT_EQ(run.count.values, std::vector<ParamValue>(c.values.begin(), c.values.end() - paging_values));
    auto page = wait(dq::read_documents(db(), 1, c.filter));
    ASSERT_TRUE(page.has_value()) << error_text(page);
    EXPECT_EQ(ids(*page), c.ids);
    EXPECT_EQ(page->total_count, c.total);
  }
}

// What the defining statement (the page's rows, each with "count(*) over ()") answers, run as it
// stands.
dq::DocumentPage answer_of_the_defining_statement(Connection& conn, std::int64_t cashbox_id,
                                                  const DocumentFilter& filter) {
  // Runs the defining text directly, so the expected answer depends only on search_statement and
  // not on the two-statement form of read_documents. Every row carries the same total, so the last
  // one read sets it; with no rows it stays 0.
  auto search = dq::search_statement(cashbox_id, filter);
  auto st = conn.prepare(search.sql);
  EXPECT_TRUE(st.has_value());
  EXPECT_TRUE(st->bind_positional(search.values).has_value());
  dq::DocumentPage page;
  while (st->step().value()) {
    page.documents.push_back({st->get<std::int64_t>(0).value(), st->get<std::string>(1).value(),
                              st->get<std::optional<std::uint32_t>>(2).value(),
                              st->get<std::optional<std::string>>(3).value()});
    page.total_count = st->get<std::int64_t>(4).value();
  }
  return page;
}

TEST_F(DocumentQueries, TheRunningFormAnswersWhatTheDefiningStatementAnswers) {
  // Two cash boxes with a few hundred documents over five days: every code (non-fiscal ones
  // included), three cashiers, operation types with NULL, sums of every payment part, reference
  // numbers with NULL and "", several documents per second. No two documents of a cash box share
  // both the time and the number, so the order is defined.
  exec(R"sql(
    INSERT INTO coworker (id, role_id, login) VALUES (3, 3, 'third');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400),
                   codes(k, id) AS (SELECT row_number() OVER (ORDER BY id) - 1, id FROM document_code)
    INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, ffd, fiscal_document_number, code_id,
                          date_time, date_timestamp, shift_number, operation_type_id, amount_cash, amount_electronic,
                          amount_prepay, amount_postpay, amount_counter, amount_total, reference_number)
    SELECT 1 + (i % 7 = 0), 1 + (i % 7 = 0), 1 + (i * 7) % 3, 'doc ' || i, CASE i % 3 WHEN 0 THEN NULL ELSE 4 END,
           CASE WHEN i % 97 = 0 THEN NULL ELSE i END,
           codes.id,
           't', 1709240400 + (i / 3) * 1000 + (i % 3 = 2) * 7, 1 + i / 80,
           CASE i % 5 WHEN 0 THEN NULL ELSE 1 + i % 4 END,
           (i % 2) * 100, (i % 3 = 0) * 50, (i % 11 = 0) * 70, (i % 13 = 0) * 30, (i % 17 = 0) * 20, (i * 37) % 1000,
           CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN 'R' || (i % 10) WHEN 2 THEN '' ELSE 'R1' END
    FROM n JOIN codes ON codes.k = (i * 5) % 18;
  )sql");
  // No (cash box, time, number) group repeats, so the order is total and both forms must give
  // identical pages, not just the same rows.
  ASSERT_EQ(scalar("SELECT count(*) FROM (SELECT 1 FROM document GROUP BY cashbox_id, date_timestamp, "
                   "fiscal_document_number HAVING count(*) > 1)"),
            0);
  // More than ten groups share a time, so the tie-break by number is really exercised.
  ASSERT_GT(scalar("SELECT count(*) FROM (SELECT 1 FROM document GROUP BY cashbox_id, date_timestamp "
                   "HAVING count(*) > 1)"),
            10);

  constexpr std::int64_t second_day = day + 86400;
  // The offsets run from 0 through values near the end of the matches to far past it, and limits
  // from 1 to 1000. This lets the comparison cover full pages that need the count, short pages
  // that give it themselves, empty pages, and runs with no limit.
  const std::vector<DocumentFilter> filters = {
      {},
      {.limit = 30},
      {.limit = 30, .offset = 30},
      {.limit = 7, .offset = 250},
      {.limit = 7, .offset = 245},
      {.limit = 500},
      {.limit = 1000, .offset = 1},
      {.limit = 30, .offset = 400},
      {.limit = 1, .offset = 1000000},
      {.offset = 20},
      {.code_ids = {3, 31}, .limit = 30},
      {.code_ids = {3, 31}, .limit = 30, .offset = 60},
      {.code_ids = {-1, -4}},
      {.code_ids = {-1, 2, 41}, .limit = 5, .offset = 5},
      {.coworker_ids = {2}, .limit = 30, .offset = 30},
      {.coworker_ids = {1, 3}, .limit = 10},
      {.operation_type_ids = {2, 4}, .limit = 9, .offset = 3},
      {.date_from = second_day, .date_to = second_day + 86400, .limit = 30},
      {.date_from = second_day, .limit = 30, .offset = 100},
      {.date_to = second_day, .limit = 20, .offset = 10},
      {.amount_from = 300, .amount_to = 700, .limit = 15, .offset = 15},
      {.fiscal_document_number = 55},
      {.fiscal_document_number = 97},
      {.shift_number = 3, .limit = 10, .offset = 10},
      {.reference_number = "R1", .limit = 10, .offset = 10},
      {.reference_number = "", .limit = 10},
      {.payment = PaymentKind::Cash, .limit = 30, .offset = 30},
      {.payment = PaymentKind::Electronic, .limit = 30},
      {.payment = PaymentKind::Prepay, .limit = 30},
      {.payment = PaymentKind::Postpay, .limit = 30},
      {.payment = PaymentKind::Counter},
      {.payment = PaymentKind::Mixed, .limit = 8, .offset = 16},
      {.date_from = day,
       .date_to = day + 4 * 86400,
       .amount_from = 1,
       .shift_number = 2,
       .coworker_ids = {1, 2},
       .operation_type_ids = {1, 2, 3},
       .code_ids = {1, 2, 3, 4, 5, 6, 11, 21, 31, 41},
       .payment = PaymentKind::Cash,
       .limit = 4,
       .offset = 2},
  };
  std::size_t nonempty = 0;
  for (std::int64_t cashbox : {1, 2}) {
    for (std::size_t i = 0; i < filters.size(); ++i) {
      SCOPED_TRACE("cash box " + std::to_string(cashbox) + ", filter " + std::to_string(i));
      const auto& filter = filters[i];
      // The expected page is computed through the same database and then compared, field by field,
      // with what read_documents answers.
      auto expected = wait(db().execute([&](Connection& c) -> DbResult<dq::DocumentPage> {
        return answer_of_the_defining_statement(c, cashbox, filter);
      }));
      ASSERT_TRUE(expected.has_value());
      auto got = wait(dq::read_documents(db(), cashbox, filter));
      ASSERT_TRUE(got.has_value()) << error_text(got);
      EXPECT_EQ(*got, *expected);
      if (!expected->documents.empty()) ++nonempty;
    }
  }
  // The table does reach rows: an empty answer everywhere would prove nothing.
  EXPECT_GT(nonempty, filters.size());
}

TEST_F(DocumentQueries, TheSearchRunsInOneReadTransactionThroughItsIndex) {
  add_journal();
  const std::string page =
      "select id, data, ffd, reference_number from document indexed by document__search__ix where cashbox_id = ? and "
      "code_id > 0 and code_id in (?,?) order by date_timestamp desc, fiscal_document_number desc limit ? offset ?";
  const std::string count =
      "select count(*) from document indexed by document__search__ix where cashbox_id = ? and code_id > 0 and code_id "
      "in (?,?)";
  start_trace();
  // Codes 3 and 31 match five documents (ids 5, 4, 3, 2, 9). Offset 1 with limit 2 gives a full
  // page, so the count runs after the page, and both run between a single BEGIN and COMMIT.
  ASSERT_EQ(wait(dq::read_documents(db(), 1, {.code_ids = {3, 31}, .limit = 2, .offset = 1})).value().total_count, 5);
  EXPECT_EQ(traced(), (std::vector<std::string>{"BEGIN DEFERRED", page, count, "COMMIT"}));
  stop_trace();

  // An empty page is not counted; without a limit, or on the page the matches run out in, the
  // page itself tells the count.
  start_trace();
  // Offset 9 is past the 5 matches, so the page is empty, its total stays 0 and no count runs.
  EXPECT_EQ(wait(dq::read_documents(db(), 1, {.code_ids = {3, 31}, .limit = 2, .offset = 9})).value(), dq::DocumentPage{});
  // Without a limit the page holds all 5 matches, and its size is the total.
  EXPECT_EQ(wait(dq::read_documents(db(), 1, {.code_ids = {3, 31}, .limit = 0, .offset = 3})).value().total_count, 5);
  // Offset 4 with limit 2 gets one row, fewer than the limit, so the total is the offset plus the
  // rows: 4 + 1 = 5.
  EXPECT_EQ(wait(dq::read_documents(db(), 1, {.code_ids = {3, 31}, .limit = 2, .offset = 4})).value().total_count, 5);
  // Limit 9 returns all 5 rows, short of 9, so the total is 0 + 5 = 5.
  EXPECT_EQ(wait(dq::read_documents(db(), 1, {.code_ids = {3, 31}, .limit = 9})).value().total_count, 5);
  auto texts = traced();
  stop_trace();
  EXPECT_EQ(std::ranges::count_if(texts, [](const std::string& t) { return t.starts_with("select count(*)"); }), 0);

  // The page is read in the index's order: no sorting step, and neither statement needs the
  // table for the list conditions of the common searches.
  for (const auto& filter : {DocumentFilter{.limit = 30, .offset = 570}, DocumentFilter{.coworker_ids = {2}, .limit = 30},
                             DocumentFilter{.code_ids = {3, 31}, .limit = 30},
                             DocumentFilter{.date_from = day, .date_to = day + 86400, .limit = 30}}) {
    const auto run = dq::search_statements(1, filter);
    const auto plan = [&](const dq::SearchStatement& s) {
      std::string out;
      for (const auto& row : rows("EXPLAIN QUERY PLAN " + s.sql)) out += row + "\n";
      return out;
    };
    // The plan does not depend on the values: the placeholders stay unbound.
    const auto page_plan = plan(run.page);
    // Walking the index returns rows already in the search's order; a TEMP B-TREE in the plan
    // would mean a separate sort step.
    EXPECT_NE(page_plan.find("USING INDEX document__search__ix"), std::string::npos) << page_plan;
    EXPECT_EQ(page_plan.find("TEMP B-TREE"), std::string::npos) << page_plan;
    const auto count_plan = plan(run.count);
    // COVERING means the count reads only the index and never a row of the table, so no stored
    // text is loaded to count.
    EXPECT_NE(count_plan.find("USING COVERING INDEX document__search__ix"), std::string::npos) << count_plan;
  }
}

TEST_F(DocumentQueries, SearchItemsCarryDataFormatAndReferenceNumber) {
  add_journal();
  // Code 3 in cash box 1 matches 4, 3, 2, 9 in order. Offset 2 with limit 2 gives 2 and 9, and
  // since that page is full, the total 4 comes from the count.
  auto page = wait(dq::read_documents(db(), 1, {.code_ids = {3}, .limit = 2, .offset = 2}));
  ASSERT_TRUE(page.has_value()) << error_text(page);
  EXPECT_EQ(*page, (dq::DocumentPage{4, {{2, "sale cash", 4, "R2"}, {9, "day before", 4, "R9"}}}));
  // Document 6 has NULL ffd and reference number, and these come back as absent fields, not 0 or
  // an empty string.
  auto form = wait(dq::read_documents(db(), 1, {.fiscal_document_number = 6})).value();
  ASSERT_EQ(form.documents.size(), 1u);
  EXPECT_EQ(form.documents[0], (dq::DocumentPageItem{6, "form outgo", std::nullopt, std::nullopt}));
  // Document 8 shares number 2 and reference R2 with box 1's document 2, yet only box 2's own row
  // is answered.
  EXPECT_EQ(wait(dq::read_documents(db(), 2, {})).value(), (dq::DocumentPage{1, {{8, "other box", 4, "R2"}}}));
}

TEST_F(DocumentQueries, ReferenceNumberOfTheNewestMatchAcrossCashBoxes) {
  // Drive 3 belongs to cash box 2 but has the number FN1, so a lookup by drive number spans both
  // boxes. For number 7, rows 1 and 2 both match and the higher id, 2, gives "new".
  exec(R"sql(
    INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (3, 2, 'FN1', 0);
    INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, fiscal_document_number, code_id,
                          date_time, date_timestamp, reference_number) VALUES
      (1, 1, 1, 1, 'd', 7, 3, 't', 0, 'old'),
      (2, 2, 3, 1, 'd', 7, 3, 't', 0, 'new'),
      (3, 1, 1, 1, 'd', 8, 3, 't', 0, NULL),
      (4, 2, 2, 1, 'd', 9, 3, 't', 0, 'elsewhere');
  )sql");
  struct Case {
    const char* drive;
    std::uint32_t number;
    std::optional<std::string> reference;
  };
  // FN1 8 finds a row whose reference number is NULL, and FN1 9 finds none because row 4's drive
  // is FN2; both answer absent alike.
  const Case cases[] = {
      {"FN1", 7, "new"},       {"FN1", 8, std::nullopt}, {"FN1", 9, std::nullopt},
      {"FN2", 9, "elsewhere"}, {"FN9", 7, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " " + std::to_string(c.number));
    auto r = wait(dq::find_reference_number(db(), c.drive, c.number));
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(*r, c.reference);
  }
}

TEST_F(DocumentQueries, AFailedReferenceNumberLookupIsAFailureNotAnAbsentNumber) {
  exec(R"sql(
    INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, fiscal_document_number, code_id,
                          date_time, date_timestamp, reference_number) VALUES (1, 1, 1, 1, 'd', 7, 3, 't', 0, 'R');
  )sql");
  // While statements are broken they fail with "interrupted"; the lookup must pass that error on
  // rather than answer an absent number.
  break_statements(true);
  auto r = wait(dq::find_reference_number(db(), "FN1", 7));
  break_statements(false);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::SqlError>());
  EXPECT_EQ(r.error().text(), "interrupted");
  // Once the database answers again, so does the lookup.
  EXPECT_EQ(wait(dq::find_reference_number(db(), "FN1", 7)).value(), "R");

  // A reference number of the wrong storage class is a failure as well.
  exec("UPDATE document SET reference_number = x'52';");
  // The blob is refused by its storage class, at index 0 because reference_number is the only
  // column selected.
  EXPECT_EQ(error_text(wait(dq::find_reference_number(db(), "FN1", 7))),
            "Invalid column type Blob at index: 0, name: reference_number");
}

}  // namespace
}  // namespace storage
