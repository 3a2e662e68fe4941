// The document journal: storing a row, finding one by number, the paged search and the
// reference-number lookup.

#include "storage/queries/document.hpp"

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

  std::vector<std::int64_t> ids(const dq::DocumentPage& page) {
    std::vector<std::int64_t> out;
    for (const auto& d : page.documents) out.push_back(d.id);
    return out;
  }
};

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
  auto stored = wait(dq::insert_document(db(), sale()));
  ASSERT_TRUE(stored.has_value()) << error_text(stored);
  auto expected = sale();
  expected.id = 1;
  EXPECT_EQ(*stored, expected);

  auto found = wait(dq::find_document(db(), 1, 1, 4294967295u));
  ASSERT_TRUE(found.has_value() && found->has_value()) << error_text(found);
  EXPECT_EQ(**found, expected);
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
  auto bare_stored = wait(dq::insert_document(db(), bare));
  ASSERT_TRUE(bare_stored.has_value()) << error_text(bare_stored);
  bare.id = 2;
  EXPECT_EQ(wait(dq::find_document(db(), 1, 1, 9)).value(), bare);
}

TEST_F(DocumentQueries, FindingTakesTheNewestRowOfTheNumberInItsCashBoxAndDrive) {
  exec(R"sql(
    INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, fiscal_document_number, code_id,
                          date_time, date_timestamp) VALUES
      (1, 1, 1, 1, 'first', 5, 3, 't', 0), (2, 1, 1, 1, 'second', 5, 3, 't', 0), (3, 2, 2, 1, 'other', 5, 3, 't', 9);
  )sql");
  EXPECT_EQ(wait(dq::find_document(db(), 1, 1, 5)).value()->data, "second");
  EXPECT_EQ(wait(dq::find_document(db(), 2, 2, 5)).value()->data, "other");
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
  ghost.id = 77;
  auto r = wait(dq::insert_document(db(), ghost));
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(*r, ghost);
  EXPECT_EQ(scalar("SELECT count(*) FROM document"), 0);
}

TEST_F(DocumentQueries, AStoredValueThatDoesNotFitItsFieldFailsTheRead) {
  add_journal();
  exec("UPDATE document SET ffd = -1 WHERE id = 4;");
  EXPECT_EQ(error_text(wait(dq::find_document(db(), 1, 1, 4))), "Integer -1 out of range at index 5");
  auto page = wait(dq::read_documents(db(), 1, {}));
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().text(), "Integer -1 out of range at index 2");
  // Rows before and after the bad one are not affected.
  EXPECT_EQ(wait(dq::read_documents(db(), 1, {.fiscal_document_number = 3})).value().documents.size(), 1u);

  exec("UPDATE document SET ffd = 4, shift_number = 4294967296 WHERE id = 4;");
  EXPECT_EQ(error_text(wait(dq::find_document(db(), 1, 1, 4))), "Integer 4294967296 out of range at index 11");
  exec(
      "PRAGMA foreign_keys = OFF; UPDATE document SET shift_number = 1, code_id = 2147483648 WHERE id = 4; "
      "PRAGMA foreign_keys = ON;");
  EXPECT_EQ(error_text(wait(dq::find_document(db(), 1, 1, 4))), "Integer 2147483648 out of range at index 8");
  exec("UPDATE document SET code_id = 3, data = x'7b7d' WHERE id = 4;");
  EXPECT_EQ(error_text(wait(dq::find_document(db(), 1, 1, 4))), "Invalid column type Blob at index: 4, name: data");
}

TEST_F(DocumentQueries, SearchFiltersOrderPagesAndCounts) {
  add_journal();
  const std::string base =
      "select id, data, ffd, reference_number, count(*) over () as total_count\n"
      "        from document where cashbox_id = ? and code_id > 0";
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto statement = dq::search_statement(1, c.filter);
    EXPECT_EQ(statement.sql, base + c.conditions + order + c.paging);
    EXPECT_EQ(statement.values, c.values);
    auto page = wait(dq::read_documents(db(), 1, c.filter));
    ASSERT_TRUE(page.has_value()) << error_text(page);
    EXPECT_EQ(ids(*page), c.ids);
    EXPECT_EQ(page->total_count, c.total);
  }
}

TEST_F(DocumentQueries, SearchItemsCarryDataFormatAndReferenceNumber) {
  add_journal();
  auto page = wait(dq::read_documents(db(), 1, {.code_ids = {3}, .limit = 2, .offset = 2}));
  ASSERT_TRUE(page.has_value()) << error_text(page);
  EXPECT_EQ(*page, (dq::DocumentPage{4, {{2, "sale cash", 4, "R2"}, {9, "day before", 4, "R9"}}}));
  auto form = wait(dq::read_documents(db(), 1, {.fiscal_document_number = 6})).value();
  ASSERT_EQ(form.documents.size(), 1u);
  EXPECT_EQ(form.documents[0], (dq::DocumentPageItem{6, "form outgo", std::nullopt, std::nullopt}));
  EXPECT_EQ(wait(dq::read_documents(db(), 2, {})).value(), (dq::DocumentPage{1, {{8, "other box", 4, "R2"}}}));
}

TEST_F(DocumentQueries, ReferenceNumberOfTheNewestMatchAcrossCashBoxes) {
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
  EXPECT_EQ(error_text(wait(dq::find_reference_number(db(), "FN1", 7))),
            "Invalid column type Blob at index: 0, name: reference_number");
}

}  // namespace
}  // namespace storage
