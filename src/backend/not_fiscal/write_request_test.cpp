// The REST write request of non-fiscal documents over the emulated register and a real
// database: the reply byte for byte for every kind it takes, with and without printing and with
// a failing print; the kinds it refuses; unreadable bodies refused before the register is asked;
// the service's own header and counters replacing what the body carried.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/not_fiscal/cash_test_support.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "backend/print/print_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::not_fiscal::write_request_test {

using namespace cash_testing;
using util::log::LogCapture;

// Runs the coroutine to its end on the test backend and turns the result into the reply text, so
// every test compares the exact bytes a client gets, error envelopes included.
std::string write(Backend backend, std::string body, bool print) {
  return write_document_reply(TestBackend::run(write_document(std::move(backend), std::move(body), print)));
}

// The response is the stored document's JSON as the test reads it back, so a match proves the
// reply carries the stored text unchanged; the printer part defaults to a successful print.
std::string ok_reply(const std::string& response, const std::string& printer = R"("printerStatus":"ok")") {
  return R"({"status":"ok",)" + printer + R"(,"response":)" + response + "}";
}
std::string error_reply(int code, const std::string& reason) {
  return R"({"status":"error","code":)" + std::to_string(code) + R"(,"reason":")" + reason + "\"}";
}

// A service object over the same register, database and session whose templates lack every form
// the request prints: printing fails after the document is stored.
Backend without_forms(CashBackend& tb) {
  // Shares the config, device and storage with tb but has a registry holding only an unrelated
  // template, so every form lookup in the request fails.
  Backend other(print_testing::registry_of({{"unrelated.ptl", "x\n"}}), tb.backend.config, tb.kkt.device,
                tb.backend.storage);
  // The same session object is shared, so the cashier signed in on tb is seen here as well, and
  // the operation goes as far as storing.
  other.session = tb.backend.session;
  return other;
}

// One accepted kind: its body, the code_id it is stored with, the drawer balance after it from a
// start of 1000, and the printed title.
struct Kind {
  std::string body;
  std::int32_t code;
  std::int64_t balance_after;  // from 1000
  std::string title;           // the printed form's first line
};
// Amount 700 in every cash body: a deposit gives 1000 + 700 = 1700, a withdrawal or an encashment
// gives 1000 − 700 = 300, and a correction sets the balance to 700; the X report leaves 1000.
const std::vector<Kind> kKinds = {
    {R"({"correctionCash":{"amount":700,"reason":"Пересчёт"}})", -1, 700, "КОРРЕКЦИЯ НАЛИЧНЫХ"},
    {R"({"depositCash":{"amount":700}})", -4, 1700, "ВНЕСЕНИЕ"},
    {R"({"withdrawalCash":{"amount":700,"comment":"В банк"}})", -5, 300, "ИЗЪЯТИЕ"},
    {R"({"encashment":{"amount":700}})", -6, 300, "ИНКАССАЦИЯ"},
    {R"({"xReport":{}})", -7, 1000, "ОТЧЕТ О СОСТОЯНИИ"},
};

TEST(NotFiscalWriteReply, EachKindWithoutPrintingWithPrintingAndWithAFailingPrint) {
  enum class Mode { Write, WriteAndPrint, FailingPrint };
  for (const auto& k : kKinds) {
    for (const auto mode : {Mode::Write, Mode::WriteAndPrint, Mode::FailingPrint}) {
      SCOPED_TRACE(k.body + " mode " + std::to_string(static_cast<int>(mode)));
      // A fresh backend with 1000 in the drawer for each kind and mode, so stored() holds only
      // this request's document.
      CashBackend tb(register_state(), 1000);
      const auto reply = mode == Mode::FailingPrint ? write(without_forms(tb), k.body, true)
                                                    : write(tb.backend, k.body, mode == Mode::WriteAndPrint);
      const auto stored = tb.stored();
      ASSERT_EQ(stored.size(), 1u) << reply;
      EXPECT_EQ(tb.scalar("SELECT code_id FROM document"), k.code);
      EXPECT_EQ(tb.cash(), k.balance_after);
      // Even when the print fails, the document is stored and the reply status is ok; only
      // printerStatus and printerReason carry the failure, and nothing reaches the printer.
      if (mode == Mode::FailingPrint) {
        EXPECT_EQ(reply, ok_reply(stored[0], R"("printerStatus":"error","printerReason":"Ошибка подсистемы печати")"));
        EXPECT_FALSE(tb.printed_anything());
      } else {
        EXPECT_EQ(reply, ok_reply(stored[0]));
        EXPECT_EQ(tb.printed_anything(), mode == Mode::WriteAndPrint);
        if (mode == Mode::WriteAndPrint) {
          // Only the first printed string is searched for the title.
          EXPECT_NE(tb.printed().front().find(k.title), std::string::npos);
        }
      }
    }
  }
}

// These kinds are readable bodies, but write_document has no branch for them and ends with code 20
// and the unknown-kind reason.
TEST(NotFiscalWriteRequest, FixationsAndTheZReportAreRefused) {
  const std::string bodies[] = {R"({"openShiftFixationCash":{"amount":5}})",
                                R"({"closeShiftFixationCash":{"amount":null}})",
                                R"({"zReport":{"fiscalSumReport":null,"notFiscalSumReport":null}})"};
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    CashBackend tb(register_state(), 1000);
    const auto requests = tb.register_requests();
    EXPECT_EQ(write(tb.backend, body, true), error_reply(20, "Неизвестный вид документа"));
    // Comparing the request count before and after shows that the register was never asked.
    EXPECT_EQ(tb.register_requests(), requests);
    EXPECT_EQ(tb.documents(), 0);
  }
}

// The last four bodies parse but exceed 9223372036854775807, the largest signed amount, so they
// fail the range check in write_document rather than the parser.
TEST(NotFiscalWriteRequest, AnUnreadableBodyIsRefusedBeforeTheRegisterIsAsked) {
  const std::string bodies[] = {
      "",
      "   ",
      R"("depositCash")",
      "{}",
      "[]",
      "null",
      R"({"depositCash":{"amount":1},"encashment":{"amount":1}})",
      R"({"depositCash":{"amount":1},"comment":null})",
      R"({"cashIn":{"amount":1}})",
      R"({"depositCash":{"amount":1}} x)",
      R"({"depositCash":{"amount":1}}{})",
      R"({"depositCash":{}})",
      R"({"depositCash":{"amount":-1}})",
      R"({"depositCash":{"amount":1.5}})",
      R"({"depositCash":{"amount":"1"}})",
      R"({"depositCash":{"amount":1,"amount":1}})",
      R"({"depositCash":{"amount":1,"code":"-4"}})",
      R"({"depositCash":[1]})",
      // Readable, but beyond the signed amounts the cash operations take.
      R"({"depositCash":{"amount":9223372036854775808}})",
      R"({"withdrawalCash":{"amount":18446744073709551615}})",
      R"({"correctionCash":{"amount":18446744073709551615}})",
      R"({"encashment":{"amount":9223372036854775808}})",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    CashBackend tb(register_state(), 1000);
    const auto requests = tb.register_requests();
    LogCapture log(util::log::Level::debug);
    EXPECT_EQ(write(tb.backend, body, true), error_reply(20, "Ошибка десериализации"));
    // Exactly one debug line is written: either the parser's error or the range message, because
    // the first refusal returns at once.
    EXPECT_EQ(log.lines("debug [backend::not_fiscal]").size(), 1u) << log.text();
    EXPECT_EQ(tb.register_requests(), requests);
    EXPECT_EQ(tb.documents(), 0);
    EXPECT_EQ(tb.cash(), 1000);
  }
}

// The amount is exactly the largest signed 64-bit value, so it passes the range check; a start
// balance of 0 leaves the drawer at that same value.
TEST(NotFiscalWriteRequest, WhiteSpaceAroundTheObjectAndTheLargestSignedAmountAreTaken) {
  CashBackend tb(register_state(), 0);
  const auto reply = write(tb.backend, " \t\r\n{\"depositCash\":{\"amount\":9223372036854775807}} \n\t", false);
  ASSERT_EQ(tb.documents(), 1) << reply;
  EXPECT_EQ(reply, ok_reply(tb.stored()[0]));
  EXPECT_EQ(tb.cash(), 9223372036854775807);
}

// Every header field in the body is dropped: the stored document gets code -4, version 1, the
// signed-in operator, shift 3 and the register's drive number.
TEST(NotFiscalWriteRequest, TheServiceFillsTheHeaderWhateverTheBodyCarried) {
  CashBackend tb(register_state(), 1000);
  const auto reply = write(tb.backend,
                           R"({"depositCash":{"amount":5,"code":-1,"version":7,"dateTime":"2000-01-01T00:00:00",)"
                           R"("fiscalDriveNumber":"1","kktRegId":"2","user":"Чужой","userInn":"3",)"
                           R"("operator":"Посторонний","operatorInn":"4","shiftNumber":99,"extra":[{"a":1}]}})",
                           false);
  ASSERT_EQ(tb.documents(), 1) << reply;
  const auto stored = tb.stored()[0];
  EXPECT_EQ(reply, ok_reply(stored));
  for (const auto* foreign : {"2000-01-01", "Чужой", "Посторонний", "\"shiftNumber\":99", "\"1\"", "extra", "\"version\":7"}) {
    EXPECT_EQ(stored.find(foreign), std::string::npos) << foreign << " in " << stored;
  }
  for (const auto* own : {"\"code\":-4", "\"version\":1", "\"operator\":\"Петров Иван Сергеевич\"", "\"shiftNumber\":3",
                          "\"fiscalDriveNumber\":\"9999078900012345\""}) {
    EXPECT_NE(stored.find(own), std::string::npos) << own << " not in " << stored;
  }
  // The database columns hold the service's own values too: drive id 1 and shift 3.
  EXPECT_EQ(tb.rows("SELECT fiscal_drive_id, shift_number FROM document"), std::vector<std::string>{"1|3"});
}

// The body's counters (9 deposits, cash 77) must not survive, because print_x_report rebuilds the
// counters from the stored documents.
TEST(NotFiscalWriteRequest, AnXReportsCountersInTheBodyAreIgnored) {
  CashBackend tb(register_state(), 1000);
  const auto reply = write(tb.backend,
                           R"({"xReport":{"notFiscalSumReport":{"depositCount":9,"depositAmount":900,"cash":77},)"
                           R"("fiscalSumReport":null}})",
                           false);
  ASSERT_EQ(tb.documents(), 1) << reply;
  const auto stored = tb.stored()[0];
  EXPECT_EQ(reply, ok_reply(stored));
  EXPECT_EQ(stored.find("\"depositCount\":9"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("\"cash\":77"), std::string::npos) << stored;
}

TEST(NotFiscalWriteRequest, AnOperationsRefusalIsItsErrorEnvelope) {
  // With 10 in the drawer, withdrawing 11 is refused for lack of cash, while the deposit is
  // refused with code 11 for a missing sign-in. Each refusal comes back as an error envelope with
  // its own code, and nothing is stored.
  CashBackend tb(register_state(), 10, false);
  EXPECT_EQ(write(tb.backend, R"({"withdrawalCash":{"amount":11}})", false),
            error_reply(1, "В кассе недостаточно наличных для изъятия"));
  EXPECT_EQ(write(tb.backend, R"({"depositCash":{"amount":11}})", false),
            error_reply(11, "Требуется вход сотрудника в кассовое ПО."));
  EXPECT_EQ(tb.documents(), 0);
}

}  // namespace backend::not_fiscal::write_request_test
