// POST /Storage/readDocuments over HTTP on loopback, the service wired as it runs, on a dozen
// documents stored for two cash boxes: filters, paging, order, totals, the reply's elements, the
// readers' refusals, and what reaches the log.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "docs_parser/parser_error.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"

namespace rest_api::storage_routes::detail_search_service_test {

using testing::Exchange;
using testing::StorageService;

// Each stored time below is an offset from this midnight, so the day bounds in the cases fall on
// whole days.
constexpr std::int64_t kMarch15 = 1647302400;  // 15.03.2022 00:00:00 UTC
constexpr std::int64_t kDay = 86400;
// Stored as a bare number in unreadable row 109 and present in row 104's receipt; the last test
// looks for it in replies and in the log.
constexpr std::string_view kInn = "7707083893";
// The reply to any body the reader refuses, whatever the reason.
constexpr std::string_view kUnreadable = R"({"status":"error","code":20,"reason":"Ошибка десериализации"})";

// The FFD 1.2 receipt of fiscal document 4, stored in the writer's order with a key the record
// does not hold, and its element.
const std::string kReceipt4 =
    R"({"receipt":{"code":3,"documentFormatVersion":4,"fiscalDocumentNumber":4,"buyer":{"buyer":"Иванов И.И.",)"
    R"("buyerInn":"7707083893"},"requestNumber":5,"shiftNumber":1,"operationType":1,"items":[{"paymentType":4,)"
    R"("productType":1,"name":"Чай","price":10000,"quantity":1.0,"nds":1,"sum":10000}],"totalSum":10000,)"
    R"("cashTotalSum":5000,"ecashTotalSum":5000,"nds20":1667,"nds10":0,"nds0":0,"ndsNo":0,"nds10110":0,)"
    R"("receiptProperty":"п","stored":"extra"}})";
// The reply element of row 104: the receipt's inner object with its keys sorted, nested item keys
// too. The extra "stored" key is dropped, and "referenceNumber" is taken from the row's empty
// reference column.
const std::string kElement4 =
    R"({"buyer":{"buyer":"Иванов И.И.","buyerInn":"7707083893"},"cashTotalSum":5000,"code":3,)"
    R"("documentFormatVersion":4,"ecashTotalSum":5000,"fiscalDocumentNumber":4,"items":[{"name":"Чай","nds":1,)"
    R"("paymentType":4,"price":10000,"productType":1,"quantity":1.0,"sum":10000}],"nds0":0,"nds10":0,)"
    R"("nds10110":0,"nds20":1667,"ndsNo":0,"operationType":1,"receiptProperty":"п","referenceNumber":"",)"
    R"("requestNumber":5,"shiftNumber":1,"totalSum":10000})";

// One document row. ffd, number, shift, operation and reference are spliced into the SQL as
// written, so they carry "NULL" or their own quotes; only data goes through sql_text.
struct Stored {
  int id;
  int code;
  const char* ffd;  // SQL: "4" or "NULL"
  const char* number;
  const char* shift;
  std::int64_t time;
  int coworker;
  const char* operation;
  // Amounts for the columns amount_cash through amount_total, in that order.
  int cash, electronic, prepay, postpay, counter, total;
  const char* reference;  // SQL literal
  std::string data;
};

// A document text of `kind` with its code and number, in the given format version.
std::string doc(std::string_view kind, int code, int number, bool ffd12 = true) {
  // For example doc("receipt", 3, 5) gives
  // {"receipt":{"code":3,"documentFormatVersion":4,"fiscalDocumentNumber":5}}. With ffd12 false
  // the version is left out, as for the rows whose ffd column is NULL.
  return "{\"" + std::string(kind) + "\":{\"code\":" + std::to_string(code) +
         (ffd12 ? ",\"documentFormatVersion\":4" : "") + ",\"fiscalDocumentNumber\":" + std::to_string(number) + "}}";
}

// Quotes a text as an SQL literal, doubling each single quote: it's becomes 'it''s'.
std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

class DocumentSearch : public ::testing::Test {
 protected:
  // Builds one service for the whole suite and stores the rows once. When the service is not ready
  // or has no current cash box it stores nothing, and SetUp then fails every test with the reason.
  static void SetUpTestSuite() {
    service_ = std::make_unique<StorageService>();
    if (!service_->ready()) return;
    const auto current = service_->backend().session->current();
    if (!current) return;
    // Rows take the current session's cash box and drive. The search finds rows of that cash box
    // only, as row 112 of cash box 902 shows.
    const auto box = std::to_string(current->cashbox_id);
    const auto drive = std::to_string(current->fiscal_drive_id);
    const std::int64_t t = kMarch15;
    // Newest first: 13, 10, 9 (unreadable), 8, 7, 6, 5 and 4 (same second), 3, 2, 1.
    const std::vector<Stored> rows = {
        {101, 1, "4", "1", "NULL", t - 5 * kDay, 1, "NULL", 0, 0, 0, 0, 0, 0, "'RF'", doc("fiscalReport", 1, 1)},
        {102, 2, "4", "2", "1", t - kDay + 3600, 2, "NULL", 0, 0, 0, 0, 0, 0, "NULL", doc("openShift", 2, 2)},
        {103, 3, "NULL", "3", "1", t, 2, "1", 10000, 0, 0, 0, 0, 10000, "'R-103'", doc("receipt", 3, 3, false)},
        {104, 3, "4", "4", "1", t + 43200, 5, "1", 5000, 5000, 0, 0, 0, 10000, "''", kReceipt4},
        {105, 3, "4", "5", "1", t + 43200, 3, "2", 0, 3000, 0, 0, 0, 3000, "NULL", doc("receipt", 3, 5)},
        {106, 31, "4", "6", "1", t + kDay - 1, 2, "1", 0, 0, 700, 0, 0, 700, "'R-106'",
         doc("receiptCorrection", 31, 6)},
        {107, 4, "4", "7", "2", t + kDay, 5, "3", 0, 0, 0, 100, 200, 300, "'R-107'", doc("receipt", 4, 7)},
        {108, 41, "NULL", "8", "2", t + kDay + 3600, 2, "1", 50, 0, 0, 0, 0, 50, "'R-108'",
         doc("receiptCorrection", 41, 8, false)},
        // Unreadable: the buyer's INN where FFD 1.2 wants a text.
        {109, 3, "4", "9", "2", t + kDay + 7200, 2, "1", 1, 0, 0, 0, 0, 1, "'R-109'",
         R"({"receipt":{"code":3,"fiscalDocumentNumber":9,"buyer":{"buyerInn":)" + std::string(kInn) + "}}}"},
        {110, 5, "NULL", "10", "2", t + kDay + 36000, 2, "NULL", 0, 0, 0, 0, 0, 0, "'R-110'",
         doc("closeShift", 5, 10, false)},
        {111, -1, "NULL", "NULL", "2", t + kDay + 40000, 2, "NULL", 0, 0, 0, 0, 0, 0, "NULL", "{\"x\":{}}"},
        {113, 21, "4", "11", "2", t + 2 * kDay, 2, "NULL", 0, 0, 0, 0, 0, 0, "'R-113'",
         doc("currentStateReport", 21, 11)},
    };
    // Coworkers 2, 3 and 5 are the coworker_id values the rows use; INSERT OR IGNORE keeps any
    // that already exist. Cash box and drive 902 are for row 112. All documents go into one INSERT
    // whose row tuples each end with a comma, closed by row 112's semicolon.
    std::string sql =
        "INSERT OR IGNORE INTO coworker (id, role_id, login) VALUES (2, 3, 'c2'), (3, 3, 'c3'), (5, 3, 'c5');"
        "INSERT INTO cashbox (id, number) VALUES (902, 'other');"
        "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (902, 902, 'FN-OTHER', 1);"
        "INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, ffd, fiscal_document_number,"
        " code_id, date_time, date_timestamp, shift_number, operation_type_id, amount_cash, amount_electronic,"
        " amount_prepay, amount_postpay, amount_counter, amount_total, reference_number) VALUES ";
    for (const auto& r : rows) {
      sql += "(" + std::to_string(r.id) + "," + box + "," + drive + "," + std::to_string(r.coworker) + "," +
             sql_text(r.data) + "," + r.ffd + "," + r.number + "," + std::to_string(r.code) + ",'t'," +
             std::to_string(r.time) + "," + r.shift + "," + r.operation + "," + std::to_string(r.cash) + "," +
             std::to_string(r.electronic) + "," + std::to_string(r.prepay) + "," + std::to_string(r.postpay) + "," +
             std::to_string(r.counter) + "," + std::to_string(r.total) + "," + r.reference + "),";
    }
    // The other cash box: same numbers and day, never found.
    sql += "(112, 902, 902, 2, " + sql_text(doc("receipt", 3, 3)) + ", 4, 3, 3, 't', " + std::to_string(t + 100) +
           ", 1, 1, 100, 0, 0, 0, 0, 100, 'R-103');";
    // A failing statement is reported by exec's assertion.
    service_->exec(sql);
  }
  static void TearDownTestSuite() { service_.reset(); }

  // Every test stops here with the start-up failure text when the suite's service never became
  // ready or has no cash box.
  void SetUp() override {
    ASSERT_TRUE(service_->ready()) << service_->failure();
    ASSERT_TRUE(service_->backend().session->current().has_value());
  }

  static StorageService& service() { return *service_; }

  static std::unique_ptr<StorageService> service_;
};

std::unique_ptr<StorageService> DocumentSearch::service_;

// What a success reply says, in a comparable form.
struct Page {
  std::uint64_t page = 0;
  std::uint64_t items_on_page = 0;
  std::int64_t total = 0;
  std::vector<std::uint64_t> numbers;  // "fiscalDocumentNumber" of each element, in order

  friend bool operator==(const Page&, const Page&) = default;
};

// Lets gtest print a Page when an EXPECT_EQ fails.
void PrintTo(const Page& p, std::ostream* os) {
  *os << "page " << p.page << " of " << p.items_on_page << ", total " << p.total << ", numbers "
      << ::testing::PrintToString(p.numbers);
}

// Anything but an object with status ok gives nullopt, so an error reply never equals an expected
// Page. Element numbers are kept in reply order.
std::optional<Page> page_of(const std::string& body) {
  auto reply = docs_parser::parse_json_text(body);
  if (!reply || !reply->is_object() || reply->value("status", "") != "ok") return std::nullopt;
  const auto& r = (*reply)["response"];
  Page out{r["page"].get<std::uint64_t>(), r["itemsOnPage"].get<std::uint64_t>(), r["docsTotal"].get<std::int64_t>(), {}};
  for (const auto& d : r["documents"]) out.numbers.push_back(d["fiscalDocumentNumber"].get<std::uint64_t>());
  return out;
}

TEST_F(DocumentSearch, FiltersPagesAndTotalsAsTheStoredDocumentsSay) {
  using N = std::vector<std::uint64_t>;
  // Ten numbers are listed although docsTotal is 11. Unreadable row 9 is counted but not listed,
  // and row 111, with code -1 and no number, is neither counted nor listed.
  const N all{11, 10, 8, 7, 6, 5, 4, 3, 2, 1};  // 9 cannot be read back
  struct Case {
    const char* what;
    std::string body;
    Page expected;
  };
  // Stored order is 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, with 9 dropped from the list. With size 3,
  // page 1 holds 11, 10 and 9 and lists two; page 2 starts at offset 3 with 8, 7, 6. Page 3 of
  // size 4 starts at offset 8 with 3, 2, 1. The day of 15.03.2022 holds rows 103 to 106, from t to
  // t + kDay - 1. Sums 300 to 3000 match the totals 300, 700 and 3000 of rows 107, 106 and 105.
  const std::vector<Case> cases = {
      {"defaults: newest first, equal times by descending number", "{}", {1, 30, 11, all}},
      {"page 0 and size 0 are absent", R"({"page":0,"itemsOnPage":0})", {1, 30, 11, all}},
      {"null is absent", R"({"page":null,"itemsOnPage":null,"code":null,"timeFrom":null})", {1, 30, 11, all}},
      {"an unreadable row is counted, not listed", R"({"itemsOnPage":3})", {1, 3, 11, {11, 10}}},
      {"a middle page", R"({"page":2,"itemsOnPage":3})", {2, 3, 11, {8, 7, 6}}},
      {"the last page", R"({"page":3,"itemsOnPage":4})", {3, 4, 11, {3, 2, 1}}},
      {"past the end", R"({"page":4,"itemsOnPage":4})", {4, 4, 0, {}}},
      {"one day as both bounds", R"({"timeFrom":"15.03.2022","timeTo":"15.03.2022"})", {1, 30, 4, {6, 5, 4, 3}}},
      {"from a day on", R"({"timeFrom":"16.03.2022"})", {1, 30, 5, {11, 10, 8, 7}}},
      {"up to a day", R"({"timeTo":"14.03.2022"})", {1, 30, 2, {2, 1}}},
      {"another date form is ignored", R"({"timeFrom":"2022-03-15"})", {1, 30, 11, all}},
      {"no such date is ignored", R"({"timeTo":"31.02.2022"})", {1, 30, 11, all}},
      {"no cashier list", R"({"operatorId":[]})", {1, 30, 11, all}},
      {"cashiers 2 and 5", R"({"operatorId":[2,5]})", {1, 30, 9, {11, 10, 8, 7, 6, 4, 3, 2}}},
      {"operation type", R"({"operationType":[2,3]})", {1, 30, 2, {7, 5}}},
      {"a non-fiscal code finds nothing", R"({"code":[-1]})", {1, 30, 0, {}}},
      {"receipts and their corrections", R"({"code":[3,31]})", {1, 30, 5, {6, 5, 4, 3}}},
      {"mixed payment", R"({"paymentType":3})", {1, 30, 2, {7, 4}}},
      {"cash", R"({"paymentType":1})", {1, 30, 4, {8, 4, 3}}},
      {"counter-provision", R"({"paymentType":6})", {1, 30, 1, {7}}},
      {"no such payment type", R"({"paymentType":7})", {1, 30, 11, all}},
      {"sums, both bounds included", R"({"sumFrom":300,"sumTo":3000})", {1, 30, 3, {7, 6, 5}}},
      {"an empty reference number", R"({"referenceNumber":""})", {1, 30, 1, {4}}},
      {"a reference number", R"({"referenceNumber":"R-106"})", {1, 30, 1, {6}}},
      {"a number of this cash box only", R"({"fiscalDocumentNumber":3})", {1, 30, 1, {3}}},
      {"a shift", R"({"shiftNumber":2})", {1, 30, 5, {11, 10, 8, 7}}},
      {"unknown keys are skipped", R"({"filter":{"code":[1],"code":[2]},"code":[31]})", {1, 30, 1, {6}}},
      {"the array form",
       R"([null,null,"15.03.2022","15.03.2022",null,null,null,null,null,null,null,1,2])", {1, 2, 4, {6, 5}}},
      {"an offset past 32 bits", R"({"page":4294967295,"itemsOnPage":2})", {4294967295u, 2, 0, {}}},
      {"an offset past 64 bits", R"({"page":4294967295,"itemsOnPage":4294967295})",
       {4294967295u, 4294967295u, 0, {}}},
  };
  // Each body is posted alone; every reply, even an empty page, is status 200 JSON.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = service().post("/Storage/readDocuments", c.body);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.content_type, "application/json");
    EXPECT_EQ(page_of(got.body), c.expected) << got.body;
  }
}

TEST_F(DocumentSearch, ElementsAreTheDocumentsOwnObjectsWithTheReferenceNumberOfReceipts) {
  // Row 104 alone; the reply is compared byte for byte, so key order and the numbers' written form
  // matter.
  const auto one = service().post("/Storage/readDocuments", R"({"fiscalDocumentNumber":4})");
  EXPECT_EQ(one.body, R"({"status":"ok","response":{"page":1,"itemsOnPage":30,"docsTotal":1,"documents":[)" + kElement4 +
                          "]}}");

  // Receipts (3, 4) and correction receipts (31, 41) get their row's reference number; the
  // registration, shift and state reports never do.
  auto reply = docs_parser::parse_json_text(service().post("/Storage/readDocuments", "{}").body);
  ASSERT_TRUE(reply.has_value());
  // Elements without a "referenceNumber" key stay out of the map. These are row 105, a receipt
  // whose column is NULL, and the reports 1, 10 and 11, although their rows hold reference
  // numbers.
  std::map<std::uint64_t, std::string> references;
  for (const auto& d : (*reply)["response"]["documents"]) {
    if (d.contains("referenceNumber"))
      references[d["fiscalDocumentNumber"].get<std::uint64_t>()] = d["referenceNumber"].get<std::string>();
    // The row's id and ffd columns never enter an element.
    EXPECT_FALSE(d.contains("id"));
    EXPECT_FALSE(d.contains("ffd"));
  }
  EXPECT_EQ(references, (std::map<std::uint64_t, std::string>{
                            {3, "R-103"}, {4, ""}, {6, "R-106"}, {7, "R-107"}, {8, "R-108"}}));
}

// Each refused body still gets status 200 and the code 20 reply. The reader's own message goes to
// the log under rest_api::common, exactly one line per request.
TEST_F(DocumentSearch, UnreadableBodiesAnswerTwentyAndLogTheReadersMessage) {
  struct Case {
    const char* what;
    std::string body;
    std::string message;
  };
  // The messages name what was refused: a negative or fractional number where an unsigned integer
  // is wanted, a key repeated at the top level, trailing text, and an array shorter than its 13
  // positions.
  const std::vector<Case> cases = {
      {"empty", "",
       "deserialization error: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"not JSON", "page=2",
       "deserialization error: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
       "parsing value - invalid literal"},
      {"negative page", R"({"page":-1})", "deserialization error: invalid value: integer, expected u32 (field `page`)"},
      {"a fraction", R"({"itemsOnPage":2.5})", "deserialization error: invalid type: floating point, expected u32 (field `itemsOnPage`)"},
      {"a key twice", R"({"code":[3],"code":[3]})",
       "deserialization error: duplicate field: key \"code\" repeated at the top level"},
      {"text after the value", R"({} x)",
       "deserialization error: [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while "
       "parsing value - invalid literal"},
      {"a short array", "[1,2]",
       "deserialization error: invalid length 2, expected struct ReadDocumentsParams with 13 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = service().post("/Storage/readDocuments", c.body);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, kUnreadable);
    EXPECT_EQ(got.reader_log, std::vector<std::string>{c.message});
  }
}

TEST_F(DocumentSearch, CustomerDataTravelsInRepliesButNeverReachesTheLog) {
  // Only the log text written after this point is searched.
  const auto before = service().fixture.log_text().size();
  const auto got = service().post("/Storage/readDocuments", R"({"code":[3]})");
  // Row 104's receipt brings the buyer's INN and name into the reply.
  EXPECT_NE(got.body.find(kInn), std::string::npos);
  EXPECT_NE(got.body.find("Иванов"), std::string::npos);
  // Waits for the record of row 109's failed parse, so its full text is in the log before the
  // search for customer data.
  ASSERT_TRUE(service().fixture.wait_for_log("cannot parse doc data (doc_id = 109): ParserError {"));
  const auto added = service().fixture.log_text().substr(before);
  EXPECT_EQ(added.find(kInn), std::string::npos) << added;
  EXPECT_EQ(added.find("Иванов"), std::string::npos) << added;
  // The request line and the masked reply are still there.
  EXPECT_EQ(got.log.size(), 2u);
  EXPECT_EQ(got.log.at(0), R"(POST /Storage/readDocuments {"code":[3]})");
  EXPECT_TRUE(got.log.at(1).starts_with("POST /Storage/readDocuments -> {\"status\":\"ok\"")) << got.log.at(1);
}

// Without a cash box the search refuses readable bodies with code 1; an unreadable body is still
// code 20: the body is read first.
TEST(DocumentSearchWithoutCashBox, ReadsTheBodyBeforeItAsksForTheCashBox) {
  service_fixture::Options options;
  // The service starts without connecting the register, so the session has no current cash box.
  options.connect_register = false;
  StorageService service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  ASSERT_FALSE(service.backend().session->current().has_value());
  const std::string not_connected = R"({"status":"error","code":1,"reason":"Требуется подключение к кассе."})";
  // The readable bodies, including one whose offset would not fit, all get code 1. The negative
  // page and the empty body get code 20, so the reader runs before the cash box check.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", not_connected},
      {R"({"page":4294967295,"itemsOnPage":4294967295})", not_connected},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null]", not_connected},
      {R"({"page":-1})", std::string(kUnreadable)},
      {"", std::string(kUnreadable)},
  };
  for (const auto& [body, reply] : cases) {
    SCOPED_TRACE(body);
    const auto got = service.post("/Storage/readDocuments", body);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, reply);
  }
}

}  // namespace rest_api::storage_routes::detail_search_service_test
