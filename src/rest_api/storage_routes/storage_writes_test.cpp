// The document writes of the "Storage" group over HTTP, the FFD 1.2 register on its pty: what is
// registered, stored and answered, what is refused before the register is asked, and what the
// debug log keeps of a buyer's data and an access code.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "misc_util/json_mask.hpp"
#include "rest_api/storage_routes/commands.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"

namespace rest_api::storage_routes::detail_writes_test {

using namespace backend::fiscal::testing;
using testing::Exchange;
using testing::StorageService;
using Lines = std::vector<std::string>;

// An empty or unparsable body gets code 20 with HTTP 200; the error travels in the body, not in
// the status.
constexpr std::string_view kUnreadable = R"({"status":"error","code":20,"reason":"Ошибка десериализации"})";
// The reply when a body of one FFD format is sent to the commands of the other.
constexpr std::string_view kWrongFfd = R"({"status":"error","code":5000,"reason":"Неподдерживаемая версия ФФД ФН."})";
constexpr std::string_view kNotLoggedIn =
    R"({"status":"error","code":11,"reason":"Требуется вход сотрудника в кассовое ПО."})";
constexpr std::string_view kUnknownKind = R"({"status":"error","code":20,"reason":"Неизвестный вид документа"})";

// A buyer's INN and an access code that appear nowhere else.
constexpr std::string_view kBuyerInn = "526317984689";
constexpr std::string_view kAccessCode = "8461937";

// An FFD 1.2 receipt serialised for the "4" commands. Tests pass a different total, such as 300,
// where they need a distinct document.
std::string receipt12_body(std::uint64_t total = 150) { return body_of(d4::Document(receipt4(1, total))); }

// The same receipt carrying a buyer name and INN, so the masking test can look for both in the
// log.
std::string receipt12_with_buyer() {
  auto receipt = receipt4(1, 200);
  d4::Buyer buyer;
  buyer.buyer = "Покупатель Иван";
  buyer.buyerInn = std::string(kBuyerInn);
  receipt.buyer = buyer;
  return body_of(d4::Document(receipt));
}

// The emulated register is set to FFD 1.2. `printer` decides whether its KKT reports a printer.
service_fixture::Options ffd12_register(bool printer = true) {
  service_fixture::Options options;
  options.register_state = register_state(4, true);
  options.register_state->kkt.has_printer = printer;
  return options;
}

// One service is shared by every test of the suite, so documents and fiscal numbers accumulate.
// Tests therefore compare against counts taken at their own start, never against absolute values.
class StorageDocumentWrites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = std::make_unique<StorageService>(ffd12_register()); }
  static void TearDownTestSuite() { service_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(service_->ready()) << service_->failure();
    // Every test starts with a cashier signed in.
    if (!service().backend().session->current_id()) {
      ASSERT_EQ(service().post("/Storage/login", "").status, 200u);
    }
  }

  static StorageService& service() { return *service_; }
  static std::int64_t documents() { return std::stoll(service().row("SELECT count(*) FROM document")); }
  static std::string newest_data() { return service().row("SELECT data FROM document ORDER BY id DESC LIMIT 1"); }
  // The number of the newest fiscal document stored, or the drive's last before the tests.
  static std::int64_t last_number() {
    // Takes the highest fiscal number among rows with a positive code_id. With no such row it
    // falls back to kLastDocument, so the first registration should then yield kLastDocument + 1.
    return std::stoll(service().row("SELECT ifnull(max(fiscal_document_number), " + std::to_string(kLastDocument) +
                                    ") FROM document WHERE code_id > 0"));
  }

  static std::unique_ptr<StorageService> service_;
};

std::unique_ptr<StorageService> StorageDocumentWrites::service_;

TEST_F(StorageDocumentWrites, AnFfd12ReceiptIsRegisteredStoredAndAnsweredWithThePrinterStatus) {
  const auto before = documents();
  const auto body = receipt12_body();
  auto got = service().post("/Storage/documentWrite4", body);
  EXPECT_EQ(got.status, 200u);
  ASSERT_EQ(documents(), before + 1);
  // The document as the drive gave it back and as it was stored; nothing to print: "ok".
  EXPECT_EQ(got.body, ok_reply(newest_data()));
  EXPECT_EQ(got.log, (Lines{"POST /Storage/documentWrite4 " + body, "POST /Storage/documentWrite4 -> " + got.body}));

  // Printing asked: registered, stored and answered whatever the printout gives (here the
  // emulated drive's read-back lacks the user's INN that the built-in receipt form prints).
  got = service().post("/Storage/documentWriteAndPrint4", body);
  ASSERT_EQ(documents(), before + 2);
  // Only the envelope is checked, because the printer status text depends on the printout.
  EXPECT_TRUE(got.body.starts_with(R"({"status":"ok","printerStatus":")")) << got.body;
  EXPECT_TRUE(got.body.ends_with(",\"response\":" + newest_data() + "}")) << got.body;
}

TEST_F(StorageDocumentWrites, TheOtherFormatIsRefusedBeforeAnythingIsRegistered) {
  const auto before = documents();
  const auto last = last_number();
  for (const std::string command : {"documentWrite", "documentWriteAndPrint"}) {
    SCOPED_TRACE(command);
    // A `d2` receipt sent to the non-4 commands on this FFD 1.2 register is refused with code
    // 5000.
    EXPECT_EQ(service().post("/Storage/" + command, body_of(d2::Document(receipt2()))).body, kWrongFfd);
  }
  EXPECT_EQ(documents(), before);
  // No document was begun on the register: the next one registers with the next number.
  const auto next = service().post("/Storage/documentWrite4", receipt12_body(300));
  ASSERT_EQ(documents(), before + 1);
  EXPECT_EQ(next.body, ok_reply(newest_data()));
  // Had a refused write started a document, the number would have moved by more than one.
  EXPECT_EQ(last_number(), last + 1);
}

TEST_F(StorageDocumentWrites, AnEmptyBodyIsUnreadableForAllSix) {
  const auto before = documents();
  for (const std::string command : {"documentWrite", "documentWriteAndPrint", "documentWrite4", "documentWriteAndPrint4",
                                    "documentWriteNfd", "documentWriteAndPrintNfd"}) {
    SCOPED_TRACE(command);
    const auto got = service().post("/Storage/" + command, "");
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, kUnreadable);
  }
  EXPECT_EQ(documents(), before);
}

// Shift reports and shift cash fixations are rejected by name as unknown kinds. A key that is no
// known kind, such as yReport, fails to read at all.
TEST_F(StorageDocumentWrites, NonFiscalDocumentsOfTheShiftAreNotWrittenHere) {
  const auto before = documents();
  for (const std::string body : {R"({"zReport":{}})", R"({"openShiftFixationCash":{"amount":0}})",
                                 R"({"closeShiftFixationCash":{"amount":0}})"}) {
    for (const std::string command : {"documentWriteNfd", "documentWriteAndPrintNfd"}) {
      SCOPED_TRACE(command + " " + body);
      EXPECT_EQ(service().post("/Storage/" + command, body).body, kUnknownKind);
    }
  }
  EXPECT_EQ(service().post("/Storage/documentWriteNfd", R"({"yReport":{}})").body, kUnreadable);
  EXPECT_EQ(documents(), before);

  const auto x_report = service().post("/Storage/documentWriteNfd", R"({"xReport":{}})");
  EXPECT_TRUE(x_report.body.starts_with(R"({"status":"ok","printerStatus":"ok","response":{"xReport":{)"))
      << x_report.body;
  EXPECT_EQ(documents(), before + 1);
  // The stored X report has a negative code_id, which keeps it out of `last_number`.
  EXPECT_LT(std::stoll(service().row("SELECT code_id FROM document ORDER BY id DESC LIMIT 1")), 0);
}

TEST_F(StorageDocumentWrites, WithoutASignedInCashierNothingIsRegistered) {
  ASSERT_EQ(service().post("/Storage/logout", "").status, 200u);
  const auto before = documents();
  const auto last = last_number();
  for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
           {"documentWrite4", receipt12_body()},
           {"documentWriteAndPrint4", receipt12_body()}}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(service().post("/Storage/" + command, body).body, kNotLoggedIn);
  }
  EXPECT_EQ(documents(), before);
  // Signed in again, the next document takes the next number: none was begun meanwhile.
  ASSERT_EQ(service().post("/Storage/login", "").status, 200u);
  // The reply is not checked here; the row count and the number carry the assertion.
  service().post("/Storage/documentWrite4", receipt12_body());
  ASSERT_EQ(documents(), before + 1);
  EXPECT_EQ(last_number(), last + 1);
}

TEST_F(StorageDocumentWrites, AForeignOriginIsRefusedBeforeTheGroupSeesTheRequest) {
  const auto before = documents();
  for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
           {"documentWrite4", receipt12_body()}, {"settingsSetGlobal", R"({"key":"origin","value":"x"})"}}) {
    for (const std::string origin : {"http://example.com", "null"}) {
      SCOPED_TRACE(command + " from " + origin);
      // A foreign origin and the literal "null" origin are both refused with 403. Their log stays
      // empty, so the group's handler never ran, and neither the document nor the setting is
      // written.
      const auto got = service().post("/Storage/" + command, body, {{"Origin", origin}});
      EXPECT_EQ(got.status, 403u);
      EXPECT_TRUE(got.log.empty());
    }
  }
  EXPECT_EQ(documents(), before);
  EXPECT_EQ(service().row("SELECT count(*) FROM setting WHERE key = 'origin'"), "0");
}

// The replies carry the access code's cashier, the buyer's INN; the log carries neither.
TEST_F(StorageDocumentWrites, TheLogKeepsNeitherTheAccessCodeNorTheBuyersData) {
  const auto cashbox = std::to_string(service().backend().session->current().value().cashbox_id);
  // Coworker 60 is given the access code and linked to the current session's cash box, so the
  // access code alone can sign him in.
  service().exec(
      "INSERT INTO coworker (id, role_id, firstname, login, code, active) VALUES (60, 3, 'Пётр', 'petr', '" +
      std::string(kAccessCode) + "', 1);"
      "INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (" + cashbox + ", 60);");
  const auto login = service().post("/Storage/login", std::string(kAccessCode));
  EXPECT_TRUE(login.body.starts_with(R"({"status":"ok","response":{"id":60,)")) << login.body;

  const auto body = receipt12_with_buyer();
  const auto written = service().post("/Storage/documentWrite4", body);
  EXPECT_NE(written.body.find(kBuyerInn), std::string::npos) << written.body;
  // The log keeps masked copies of the request and reply, while the reply itself keeps the INN in
  // full.
  EXPECT_EQ(written.log, (Lines{"POST /Storage/documentWrite4 " + misc_util::json_mask::mask(body),
                                "POST /Storage/documentWrite4 -> " + misc_util::json_mask::mask(written.body)}));
  EXPECT_NE(written.log.back().find(R"("buyer":"****")"), std::string::npos) << written.log.back();

  const auto found = service().post("/Storage/readDocuments", R"({"itemsOnPage":100})");
  EXPECT_NE(found.body.find(kBuyerInn), std::string::npos) << found.body;
  // The log holds two lines, the request and the masked reply, even though the reply carries the
  // INN.
  ASSERT_EQ(found.log.size(), 2u);
  EXPECT_EQ(found.log.back(), "POST /Storage/readDocuments -> " + misc_util::json_mask::mask(found.body));

  // The whole debug log is searched, not just these requests' lines.
  const auto log = service().fixture.log_text();
  EXPECT_EQ(log.find(kBuyerInn), std::string::npos);
  EXPECT_EQ(log.find(kAccessCode), std::string::npos);
  EXPECT_EQ(log.find("Покупатель Иван"), std::string::npos);
  // Unlinks coworker 60 from the cash box; the coworker row itself stays in the shared database.
  service().exec("DELETE FROM cashbox_coworker WHERE coworker_id = 60");
}

// The six handlers on their own, over the emulated register in the process (the signed-in
// cashier linked to the cash box, as the cash documents need), with print forms that the emulated
// drive's read-back fills for the fiscal documents and the built-in forms for the cash documents:
// what each registers, stores, prints and answers.
using Handler = boost::asio::awaitable<std::string> (*)(backend::Backend, std::string);

// `ffd` goes to `register_state`, and `print` is the expected value of `printed_anything`. A
// `cash_document` case swaps in a KKT using the built-in print templates.
struct HandlerCase {
  const char* what;
  std::uint8_t ffd;
  Handler handler;
  std::string body;
  bool print;
  bool cash_document = false;
};

void prepare(FiscalBackend& tb, const HandlerCase& c) {
  // Links coworker 1 to cash box 1 on every case, fiscal ones included.
  tb.exec("INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (1, 1)");
  if (c.cash_document) {
    // Rebuilds the KKT over the same emulated device, so cash documents print with the built-in
    // templates.
    tb.backend.kkt = backend::kkt::local::LocalKkt(tb.kkt.device, backend::testing::builtin_templates());
  }
}

// Two commands per format. The "Nfd" pair is given a cash deposit of 500, since that pair refuses
// shift documents.
std::vector<HandlerCase> handler_cases() {
  const auto receipt105 = body_of(d2::Document(receipt2()));
  const std::string deposit = R"({"depositCash":{"amount":500}})";
  return {
      {"documentWrite", 2, &document_write, receipt105, false},
      {"documentWriteAndPrint", 2, &document_write_and_print, receipt105, true},
      {"documentWrite4", 4, &document_write4, receipt12_body(), false},
      {"documentWriteAndPrint4", 4, &document_write_and_print4, receipt12_body(), true},
      {"documentWriteNfd", 4, &document_write_nfd, deposit, false, true},
      {"documentWriteAndPrintNfd", 4, &document_write_and_print_nfd, deposit, true, true},
  };
}

TEST(StorageDocumentWriteHandlers, EachRegistersStoresAndPrintsOnlyWhenAsked) {
  for (const auto& c : handler_cases()) {
    SCOPED_TRACE(c.what);
    // A fresh backend for each case makes `documents()` equal 1 after one write.
    FiscalBackend tb(register_state(c.ffd, true));
    prepare(tb, c);
    const auto reply = TestBackend::run(c.handler(tb.backend, c.body));
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    EXPECT_EQ(tb.documents(), 1);
    EXPECT_EQ(tb.printed_anything(), c.print);
  }
}

TEST(StorageDocumentWriteHandlers, AFailedPrintIsReportedBesideTheRegisteredDocument) {
  for (const auto& c : handler_cases()) {
    if (!c.print) continue;
    SCOPED_TRACE(c.what);
    auto state = register_state(c.ffd, true);
    // A nonzero printer fault makes the printout fail after registration.
    state.printer.fault = 0x02;
    FiscalBackend tb(std::move(state));
    prepare(tb, c);
    const auto reply = TestBackend::run(c.handler(tb.backend, c.body));
    const std::string head = R"({"status":"ok","printerStatus":"error","printerReason":")";
    EXPECT_TRUE(reply.starts_with(head)) << reply;
    // Despite the failed print, the reply carries the stored document and exactly one row is kept.
    EXPECT_TRUE(reply.ends_with(",\"response\":" + tb.stored_data() + "}")) << reply;
    EXPECT_EQ(tb.documents(), 1);
  }
}

}  // namespace rest_api::storage_routes::detail_writes_test
