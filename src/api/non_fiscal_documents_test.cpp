// X reports, cash deposits and withdrawals, and receipt copies for interfaces 2 and 3, over a
// real database file and the register emulated in process.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/helpers/non_fiscal.hpp"
#include "api/fiscal_one_c_test_support.hpp"
#include "api/steps.hpp"
#include "api/v2/non_fiscal.hpp"
#include "api/v3/document_copy.hpp"
#include "api/v3/non_fiscal.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/settings.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

using testing::TestBackend;
using util::log::LogCapture;

namespace ft = backend::fiscal::testing;

using Documents = testing::FiscalOneC;

// The error reply these tests expect for refusals: status "error", code 1 and the given reason.
std::string error(std::string_view reason) {
  return R"({"status":"error","code":1,"reason":")" + std::string(reason) + "\"}";
}

// ---- Cash ---------------------------------------------------------------------------------

TEST(CashInOut, KopecksOfTheSignedAmount) {
  struct Case {
    double roubles;
    std::int64_t kopecks;
  };
  // Rounding goes half away from zero, so 0.125 gives 13 and -0.125 gives -13. 0.285 gives 28
  // because the double nearest 0.285 lies just below it. Huge values saturate at the int64 limits,
  // and NaN gives 0.
  const Case cases[] = {
      {0, 0},         {-0.004, 0},     {12.34, 1234},    {-5, -500},    {0.285, 28},  {0.125, 13},
      {-0.125, -13},  {-150.5, -15050}, {1e300, std::numeric_limits<std::int64_t>::max()},
      {-1e300, std::numeric_limits<std::int64_t>::min()}, {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::signed_kopecks(c.roubles), c.kopecks) << c.roubles;
}

TEST(CashInOut, TheSignChoosesDepositOrWithdrawal) {
  Documents service;
  // 0.0 and -0.004 both round to 0 kopecks and are stored as deposits, so the sign that counts is
  // that of the kopecks, not of the double. The request XML is not parsed.
  for (double amount : {0.0, -0.004, 12.34, 0.285, 0.125}) EXPECT_EQ(service.v2_cash(amount, "<not xml"), testing::kOkNull);
  EXPECT_EQ(service.v3_cash(-5, "<!DOCTYPE x>"), testing::kOkNull);
  EXPECT_EQ(service.v3_cash(-0.125), testing::kOkNull);
  // Each entry reads "code|kopecks": -4 is a deposit and -5 a withdrawal, the withdrawal stored
  // with a positive amount.
  EXPECT_EQ(service.cash_documents(),
            (std::vector<std::string>{"-4|0", "-4|0", "-4|1234", "-4|28", "-4|13", "-5|500", "-5|13"}));
}

TEST(CashInOut, AShortageIsRefusedAndTheSmallestAmountIsNeverNegated) {
  Documents service;
  ASSERT_EQ(service.v3_cash(100), testing::kOkNull);
  // The box holds 10000 kopecks after the deposit, so withdrawing 15050 is refused.
  const auto shortage = error("В кассе недостаточно наличных для изъятия");
  EXPECT_EQ(service.v3_cash(-150.5), shortage);
  // -1e300 becomes the int64 minimum, which is refused as a shortage like any other withdrawal
  // larger than the cash.
  EXPECT_EQ(service.v2_cash(-1e300), shortage);
  EXPECT_EQ(service.cash_documents(), std::vector<std::string>{"-4|10000"}) << "nothing stored";
  // Withdrawing exactly the 10000 kopecks in the box is accepted.
  EXPECT_EQ(service.v3_cash(-100), testing::kOkNull);
}

TEST(CashInOut, APrintFailureIsLoggedAndTheReplyIsOk) {
  // With these fixture arguments printing fails. Both documents are still stored, the replies stay
  // ok, and each interface logs its own single error line.
  Documents service(true, 3);
  LogCapture log;
  EXPECT_EQ(service.v2_cash(1), testing::kOkNull);
  EXPECT_EQ(service.v3_cash(-1), testing::kOkNull);
  const auto v2_lines = log.lines("error [tessel_service::api::v2] Ошибка при печати внесения: ");
  const auto v3_lines = log.lines("error [tessel_service::api::v3] Ошибка при печати выемки: ");
  EXPECT_EQ(v2_lines.size(), 1u);
  EXPECT_EQ(v3_lines.size(), 1u);
  EXPECT_EQ(service.cash_documents(), (std::vector<std::string>{"-4|100", "-5|100"}));
}

// ---- X report -----------------------------------------------------------------------------

TEST(XReport, NeedsAnOpenShift) {
  // With the shift not open, both interfaces refuse with the same message and nothing is printed.
  Documents service(false);
  EXPECT_EQ(service.v2_x(), error("Смена должна быть открыта."));
  EXPECT_EQ(service.v3_x(), error("Смена должна быть открыта."));
  EXPECT_EQ(service.printed_lines(), 0u);
}

TEST(XReport, PrintsWhateverTheRequestXmlAndThePrintFlag) {
  Documents service(true, std::nullopt, false);  // the built-in X report form
  LogCapture log;
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  // The print flag set to "none" does not stop the X report, and neither does invalid or empty
  // request XML.
  ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(service.tb.backend, "1c_print_flag", "none")));
  EXPECT_EQ(service.v2_x("<not xml"), testing::kOkNull);
  EXPECT_EQ(service.v3_x(""), testing::kOkNull);
  EXPECT_GT(service.printed_lines(), 0u);
  EXPECT_TRUE(log.lines("error").empty());
}

TEST(XReport, APrinterFaultIsOneErrorLine) {
  Documents service(true, 3);
  LogCapture log;
  EXPECT_EQ(service.v3_x(), testing::kOkNull);
  EXPECT_EQ(log.lines("error [tessel_service::api::v3] Ошибка при печати X-отчёта: ").size(), 1u);
}

// An unknown id is found only after the backend connect, which is why register commands have
// already been sent.
TEST(XReport, AnUnknownIdAfterTheConnect) {
  Documents service;
  service.id = "ORMIX_KKT_9";
  const auto before = service.tb.kkt.commands().size();
  EXPECT_EQ(service.v3_x(), testing::kUnknownDevice);
  EXPECT_GT(service.tb.kkt.commands().size(), before) << "the connect ran first";
}

// ---- Receipt copy ---------------------------------------------------------------------------

TEST(DocumentCopy, NumberForms) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> number;
  };
  // Only plain decimal digits with an optional leading '+' are accepted, up to 4294967295. A
  // trailing space, a minus sign, hex, an empty text and anything above that limit all give
  // nothing.
  const Case cases[] = {{"+15", 15},      {"15 ", {}}, {"-15", {}},         {"0x0F", {}},
                        {"", {}},         {"0", 0},    {"4294967295", 4294967295u}, {"4294967296", {}}};
  for (const auto& c : cases) EXPECT_EQ(v3::document_number(c.text), c.number) << c.text;

  Documents service;
  EXPECT_EQ(service.copy("15 "), error("Номер фискального документа должен быть числом."));
  // "0" parses as a number, but no document with that number exists.
  EXPECT_EQ(service.copy("0"), error("Не найден ФД по номеру"));
}

TEST(DocumentCopy, ReadFromTheDriveOnceThenFromTheStore) {
  Documents service;
  // Receipt 11 registered, then its row lost: the first copy reads it from the drive.
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  const auto written = TestBackend::run(backend::fiscal::write_document(service.tb.backend, ft::body_of(ft::d2::Document(ft::receipt2())), false));
  ASSERT_NE(written.find("\"status\":\"ok\""), std::string::npos) << written;
  // Removes the stored receipt row, so the first copy has to read the document from the drive and
  // store it again.
  service.tb.exec("DELETE FROM document WHERE code_id = 3");
  EXPECT_EQ(service.copy("+11"), testing::kOkNull);
  const auto printed = service.printed_lines();
  EXPECT_GT(printed, 0u);
  const auto reads = service.tb.kkt.commands().size();
  EXPECT_EQ(service.copy("11"), testing::kOkNull);
  EXPECT_GT(service.printed_lines(), printed) << "printed twice";
  EXPECT_EQ(service.tb.scalar("SELECT count(*) FROM document WHERE code_id = 3"), 1) << "stored once";
  const auto commands = service.tb.kkt.commands();
  // A command counts as a drive read when its low byte is the drive class; only commands sent
  // after the first copy are counted.
  const auto drive_reads = std::count_if(commands.begin() + static_cast<std::ptrdiff_t>(reads), commands.end(),
                                         [](std::uint16_t c) { return (c & 0xFF) == kkt_commands::kFiscalDriveClass; });
  EXPECT_EQ(drive_reads, 0)
      << "the second copy did not read the drive's archive";
}

// A receipt of either format, its row in the store or lost from it, printed through its own
// format's form each time, and stored once.
TEST(DocumentCopy, EachFormatPrintsThroughItsOwnForm) {
  std::vector<std::pair<std::string, std::string>> templates;
  for (const auto kind : ft::d2::Document::kind_keys) {
    // Each document kind gets a 1.05 form at the root and a 1.2 form under "ffd4/", and each form
    // prints a line naming its format and the document number.
    templates.emplace_back(std::string(kind) + ".ptl", "1.05 ФД {{ doc.fiscalDocumentNumber }}\n");
    templates.emplace_back("ffd4/" + std::string(kind) + ".ptl", "1.2 ФД {{ doc.fiscalDocumentNumber }}\n");
  }
  const auto forms = backend::print_testing::registry_of(templates);
  struct Case {
    std::uint8_t ffd;
    std::string body;
    std::string line;
  };
  const Case cases[] = {
      {2, ft::body_of(ft::d2::Document(ft::receipt2())), "1.05 ФД 11"},
      {4, ft::body_of(ft::d4::Document(ft::receipt4())), "1.2 ФД 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Documents service(true, std::nullopt, true, c.ffd, forms);
    ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
    const auto written = TestBackend::run(
        [](backend::Backend b, std::uint8_t ffd, std::string body) -> boost::asio::awaitable<std::string> {
          if (ffd == 2) co_return co_await backend::fiscal::write_document(b, std::move(body), false);
          // The format-4 write runs under the register lock taken here, and its result is turned
          // into reply text to match the format-2 branch.
          auto guard = co_await b.lock_kkt();
          co_return backend::fiscal::reply_text(co_await backend::fiscal::write_document4(b, std::move(body), false));
        }(service.tb.backend, c.ffd, c.body));
    ASSERT_NE(written.find("\"status\":\"ok\""), std::string::npos) << written;
    const auto printed_before = backend::print_testing::printed_lines(service.tb).size();

    EXPECT_EQ(service.copy("11"), testing::kOkNull);  // from the store
    service.tb.exec("DELETE FROM document WHERE fiscal_document_number = 11");
    EXPECT_EQ(service.copy("11"), testing::kOkNull);  // from the drive

    const auto lines = backend::print_testing::printed_lines(service.tb);
    // Only lines printed after the write are compared: one per copy, both from the form of the
    // receipt's own format.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(printed_before), lines.end()),
              (std::vector<std::string>{c.line, c.line}));
    // The copy read from the drive stores the receipt again as exactly one row.
    EXPECT_EQ(service.tb.scalar("SELECT count(*) FROM document WHERE fiscal_document_number = 11"), 1);
  }
}

}  // namespace
}  // namespace tessel_service::api
