/*
 * Tests the report checks and the VAT helpers through table-driven cases. report_of builds any of
 * the four report types from one set of optional fields. outcome runs a check and returns its
 * failure text, while also asserting that every failure is a validation error with reply code 1.
 * Each case gives the expected text for registrations and for corrections, and the loop applies
 * both to the two format versions.
 */
#include "api/report_checks.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessel_service::api {
namespace {

// Only the fields the checks read; every other report field stays value-initialized.
struct Fields {
  std::optional<bool> offline, encryption, internet, printer_in_machine, auto_mode;
  std::optional<std::string> ofd_inn, ofd_name, seller_email, machine_number;
};

template <class Report>
Report report_of(const Fields& f) {
  Report report{};
  report.offlineMode = f.offline;
  report.encryptionSign = f.encryption;
  report.internetSign = f.internet;
  report.printInMachineSign = f.printer_in_machine;
  report.autoMode = f.auto_mode;
  report.ofdInn = f.ofd_inn;
  report.ofdName = f.ofd_name;
  report.sellerEmail = f.seller_email;
  report.machineNumber = f.machine_number;
  return report;
}

// The text of the check's failure, "" on success.
template <class Report>
std::string outcome(ApiResult<void> (*check)(const Report&), const Fields& fields) {
  const ApiResult<void> checked = check(report_of<Report>(fields));
  if (checked) return "";
  // A validation error must carry reply code 1 and hold the ValidationError alternative.
  EXPECT_EQ(checked.error().reply_code(), 1u);
  EXPECT_NE(checked.error().template get<ApiError::ValidationError>(), nullptr);
  return checked.error().text();
}

std::string joined(std::initializer_list<std::string_view> messages) {
  std::string out;
  // Joins with line feeds only between messages, matching how validate builds its text.
  for (auto m : messages) out += (out.empty() ? "" : "\n") + std::string(m);
  return out;
}

TEST(ReportChecks, RegistrationAndCorrectionInBothFormats) {
  // The smallest field set that passes every rule in operator mode.
  const Fields operator_mode{.ofd_inn = "7704211201", .ofd_name = "ОФД", .seller_email = "a@b.c"};
  struct Case {
    Fields fields;
    std::string registration;
    std::string correction;
  };
  // Corrections skip the OFD-requisites rule and the machine-number rule, so their expected text
  // is shorter or empty where only those rules are breached. Messages appear in validate's fixed
  // order.
  const Case cases[] = {
      {operator_mode, "", ""},
      {{.offline = true, .encryption = true, .ofd_inn = "7704211201"},
       joined({kOfflineEncryptionMessage, kOfflineOfdInnMessage}), joined({kOfflineEncryptionMessage, kOfflineOfdInnMessage})},
      {{.offline = true, .internet = true}, joined({kOfflineInternetMessage}), joined({kOfflineInternetMessage})},
      {{.offline = true, .ofd_inn = ""}, "", ""},
      {{.offline = true, .ofd_inn = "0"}, "", ""},
      {{.offline = true, .ofd_inn = "000000000000"}, "", ""},
      {{.offline = true, .ofd_inn = "0000000000000000"}, "", ""},
      {{.offline = true, .encryption = false, .internet = false}, "", ""},
      {{.seller_email = "a@b.c"}, joined({kOfdRequisitesMessage}), ""},
      {{.ofd_inn = "1", .seller_email = "a@b.c"}, joined({kOfdRequisitesMessage}), ""},
      {{}, joined({kOfdRequisitesMessage, kSellerEmailMessage}), joined({kSellerEmailMessage})},
      {{.offline = true, .printer_in_machine = true}, joined({kPrinterInMachineMessage}), joined({kPrinterInMachineMessage})},
      {{.printer_in_machine = true, .ofd_inn = "1", .ofd_name = "n", .seller_email = ""},
       joined({kPrinterInMachineMessage}), joined({kPrinterInMachineMessage})},
      {{.offline = true, .auto_mode = true}, joined({kMachineNumberMessage}), ""},
      {{.offline = true, .auto_mode = true, .machine_number = ""}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(&validate_fiscal_report, c.fields), c.registration);
    EXPECT_EQ(outcome(&validate_fiscal_report4, c.fields), c.registration);
    EXPECT_EQ(outcome(&validate_fiscal_report_correction, c.fields), c.correction);
    EXPECT_EQ(outcome(&validate_fiscal_report_correction4, c.fields), c.correction);
  }
}

std::string ban(std::optional<std::uint32_t> type, const std::vector<VatPosition>& positions) {
  // The vector converts to the span in VatView and outlives the call.
  const auto checked = check_vat18_ban({type, positions});
  return checked ? "" : checked.error().text();
}

TEST(ReportChecks, Vat18Ban) {
  const VatPosition r18{true, "18"}, r18118{true, "18/118"}, r20{true, "20"}, text{false, "18"};
  // The first refused row decides the message, and the rate-20 row ahead of it is ignored.
  EXPECT_EQ(ban(1, {r20, r18118, r18}), kVat18118Message);
  EXPECT_EQ(ban(1, {r20, r18, r18118}), kVat18Message);
  EXPECT_EQ(ban(std::nullopt, {r18}), kVat18Message);
  EXPECT_EQ(ban(3, {r18}), kVat18Message);
  // Returns pass even with both forbidden rates present.
  EXPECT_EQ(ban(2, {r18, r18118}), "");
  EXPECT_EQ(ban(4, {r18}), "");
  EXPECT_EQ(ban(1, {text}), "");
  // Near misses of the forbidden rates pass, because rates are compared byte for byte.
  for (std::string_view near : {"18.0", "18 ", "18%", " 18", "18/118 ", "18.00/118"}) {
    EXPECT_EQ(ban(1, {VatPosition{true, near}}), "") << near;
  }
  EXPECT_EQ(ban(1, {VatPosition{true, std::nullopt}}), "");
  EXPECT_EQ(ban(1, {}), "");
}

TEST(ReportChecks, Vat20Positions) {
  const std::vector<VatPosition> none;
  EXPECT_FALSE(has_vat20_positions(none));
  EXPECT_TRUE(has_vat20_positions(std::vector<VatPosition>{{true, "10"}, {true, "20"}}));
  EXPECT_TRUE(has_vat20_positions(std::vector<VatPosition>{{true, "20/120"}}));
  // A non-goods row, a trailing space and an unrelated rate all give false.
  EXPECT_FALSE(has_vat20_positions(std::vector<VatPosition>{{false, "20"}, {true, "20 "}, {true, "none"}}));
}

}  // namespace
}  // namespace tessel_service::api
