// The registration-parameter step after an FFD 1.05 registration: what a registered report leaves
// in parameter 0xF100, and that it gets there in one write whose failure is reported.

#include "kkt_device/ffd2/registration_parameters.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kkt_device/registration_parameters.hpp"
#include "kkt_device/test_support.hpp"
#include "util/hex.hpp"
#include "util/log.hpp"

namespace kkt_device::ffd2 {
namespace {

using docs_parser::ffd2::FiscalReport;
using docs_parser::ffd2::FiscalReportCorrection;
using kkt_config::testing::LogCapture;
using testing::kWriteParameter;
using testing::run_sync;
using testing::TestDevice;

// Removes the spaces from the hand-laid hex so that it can be compared with util::to_hex output.
std::string unspaced(std::string text) {
  std::erase(text, ' ');
  return text;
}

// A registration report as the register reads it back.
FiscalReport registered_report() {
  // Code 7, fiscal sign, key resource and reports left are set only to show that they are not
  // carried over.
  FiscalReport r;
  r.code = 7;
  r.documentFormatVersion = 2;
  r.fiscalDocumentNumber = 1;
  r.fiscalDriveNumber = "9999078900001234";
  r.fiscalSign = 123456;
  r.user = "ИП Иванов";
  r.userInn = "7701234567";
  r.taxationTypes = std::vector<std::uint32_t>{0, 2};
  r.kktRegId = "0000000001012345";
  r.offlineMode = false;
  r.autoMode = true;
  r.paymentAgentTypes = std::vector<std::uint32_t>{1};
  r.kktNumber = "0012345";
  r.documentKktVersion = 2;
  r.fdKeyResource = 400;
  r.fiscalReportsLeft = 11;
  return r;
}

// The write of registered_report(), laid out by hand: parameter head (0xF100, 126 bytes), the
// container (tag 1, 122 bytes), then 1209, 1048 (IBM866), 1018 (12 wide), 1062 (mask of 0 and 2),
// 1037 (20 wide), 1002, 1001, 1057 (mask of 1), 1013, 1189, 1040 (u32), 1041.
constexpr std::string_view kRegisteredReportWrite =
    "00 f1 7e 00 01 00 7a 00 b9 04 01 00 02 18 04 09 00 88 8f 20 88 a2 a0 ad ae a2 fa 03 0c 00 37 37 30 31 32 "
    "33 34 35 36 37 20 20 26 04 01 00 05 0d 04 14 00 30 30 30 30 30 30 30 30 30 31 30 31 32 33 34 35 20 20 20 20 "
    "ea 03 01 00 00 e9 03 01 00 01 21 04 01 00 02 f5 03 07 00 30 30 31 32 33 34 35 a5 04 01 00 02 10 04 04 00 "
    "01 00 00 00 11 04 10 00 39 39 39 39 30 37 38 39 30 30 30 30 31 32 33 34";

// Runs the write inside device.run, which supplies the open session the way an enclosing operation
// would.
Result<void> write(TestDevice& kkt, const docs_parser::ffd2::Document& document) {
  return run_sync(kkt.device.run(
      [&](kkt_session::OpenSession& session) { return write_registration_parameters(session, document); }));
}

TEST(Ffd2RegistrationData, TakesOverTheRegistrationFieldsAndNothingElse) {
  auto report = registered_report();
  // Fields set on top of the fixture, each expected to reach the registration data unchanged.
  report.dateTime = "2024-05-01T10:00:00";
  report.machineNumber = "A-17";
  report.operator_ = "Кассир";
  report.operatorInn = "770123456789";
  report.retailAddress = "Москва";
  report.retailPlace = "Магазин";
  report.fnsSiteUrl = "www.nalog.gov.ru";
  report.sellerEmail = "shop@example.ru";
  report.ofdInn = "7704211201";
  report.ofdName = "ОФД";
  report.kktVersion = "3.0.1";
  report.documentFdVersion = 2;
  report.printInMachineSign = true;
  report.bsoSign = false;
  report.encryptionSign = true;
  report.internetSign = false;
  report.exciseDutyProductSign = true;
  report.serviceSign = false;
  report.gamblingSign = true;
  report.lotterySign = false;

  transform::RegistrationData expected;
  expected.documentFormatVersion = 2;
  expected.dateTime = "2024-05-01T10:00:00";
  expected.fiscalDocumentNumber = 1;
  expected.fiscalDriveNumber = "9999078900001234";
  expected.user = "ИП Иванов";
  expected.userInn = "7701234567";
  expected.taxationTypes = {0, 2};
  expected.kktRegId = "0000000001012345";
  expected.machineNumber = "A-17";
  expected.paymentAgentTypes = {1};
  expected.kktNumber = "0012345";
  expected.operator_ = "Кассир";
  expected.operatorInn = "770123456789";
  expected.retailAddress = "Москва";
  expected.retailPlace = "Магазин";
  expected.fnsSiteUrl = "www.nalog.gov.ru";
  expected.sellerEmail = "shop@example.ru";
  expected.ofdInn = "7704211201";
  expected.ofdName = "ОФД";
  expected.kktVersion = "3.0.1";
  expected.documentKktVersion = 2;
  expected.documentFdVersion = 2;
  expected.offlineMode = false;
  expected.printInMachineSign = true;
  expected.bsoSign = false;
  expected.encryptionSign = true;
  expected.autoMode = true;
  expected.internetSign = false;
  expected.exciseDutyProductSign = true;
  expected.serviceSign = false;
  expected.gamblingSign = true;
  expected.lotterySign = false;
  expected.code = 1;  // whatever the report's own code
  // fiscalSign, fdKeyResource, fiscalReportsLeft, the marking, pawnshop and insurance signs, 1274
  // and 1275 stay absent.
  EXPECT_EQ(registration_data_of(report), expected);
  // The Document overload must give the same result as the report overload.
  EXPECT_EQ(registration_data_of(docs_parser::ffd2::Document(report)), expected);
}

TEST(Ffd2RegistrationData, AChangeReportGivesItsRegistrationFieldsWithoutReasonsOrCounters) {
  const auto report = registered_report();
  FiscalReportCorrection change;
  change.documentFormatVersion = report.documentFormatVersion;
  change.fiscalDocumentNumber = 5;
  change.user = report.user;
  change.taxationTypes = report.taxationTypes;
  change.autoMode = true;
  // Change reasons, drive sum reports and reports left are set to show that they are dropped.
  change.correctionReasonCode = 1;
  change.correctionReasonCodeEx = std::vector<std::uint32_t>{1, 3};
  change.fiscalDriveSumReports = docs_parser::ffd2::FiscalDriveSumReport{};
  change.fiscalReportsLeft = 10;

  transform::RegistrationData expected;
  // The code is 1 here too, whatever the report carries.
  expected.code = 1;
  expected.documentFormatVersion = 2;
  expected.fiscalDocumentNumber = 5;
  expected.user = report.user;
  expected.taxationTypes = {0, 2};
  expected.autoMode = true;
  EXPECT_EQ(registration_data_of(docs_parser::ffd2::Document(change)), expected);
}

TEST(Ffd2RegistrationParameters, ReplacesTheParameterWithOneWriteOfTheNewRecord) {
  kkt_emulator::State earlier;  // an FFD 1.2 registration's record: 1209 = 4
  earlier.parameters[0xF100] = {0x01, 0x00, 0x05, 0x00, 0xB9, 0x04, 0x01, 0x00, 0x04};
  TestDevice kkt(earlier);
  auto written = write(kkt, docs_parser::ffd2::Document(registered_report()));
  ASSERT_TRUE(written) << written.error();

  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kWriteParameter}) << "no empty write before it";
  ASSERT_EQ(kkt.payloads_of(kWriteParameter).size(), 1u);
  // The single payload must match the hand-laid layout byte for byte, so any change in field order
  // or width shows up here.
  EXPECT_EQ(util::to_hex(kkt.payloads_of(kWriteParameter)[0]), unspaced(std::string(kRegisteredReportWrite)));

  // What a later read gives back.
  auto stored = run_sync(read_registration_parameters(kkt.device));
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(*stored);
  auto written_data = registration_data_of(registered_report());
  written_data.code.reset();  // the parameter carries no code
  EXPECT_EQ(**stored, written_data) << "fixed-width texts come back trimmed";
}

TEST(Ffd2RegistrationParameters, ARefusedWriteIsReportedAndNotRepeated) {
  TestDevice kkt;
  // The emulator is set to refuse the parameter write.
  kkt.reply(0x04, 0x03);
  auto written = write(kkt, docs_parser::ffd2::Document(registered_report()));
  ASSERT_FALSE(written);
  const auto* command = written.error().get<kkt_commands::KktCommandError>();
  ASSERT_NE(command, nullptr) << written.error();
  // The refusal comes back as WriteConfigError with code 3, and the write is not retried.
  EXPECT_EQ(*command, kkt_commands::KktCommandError(kkt_commands::WriteConfigError{3}));
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kWriteParameter});
  // A refused write leaves no parameter stored.
  EXPECT_FALSE(kkt.state().parameters.contains(0xF100));
}

TEST(Ffd2RegistrationParameters, AFailedExchangeIsReported) {
  TestDevice kkt;
  // With no reply at all, the failed exchange is still reported as a command error.
  kkt.silence();
  auto written = write(kkt, docs_parser::ffd2::Document(registered_report()));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().get<kkt_commands::KktCommandError>(), nullptr) << written.error();
}

TEST(Ffd2RegistrationParameters, AnotherKindWritesNothingAndWarns) {
  TestDevice kkt;
  LogCapture log(util::log::Level::info);
  // A document that is not a registration report.
  auto written = write(kkt, docs_parser::ffd2::Document(docs_parser::ffd2::OpenShift{}));
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(kkt.commands().empty());
  const auto lines = log.lines();
  // The warning is logged exactly once, under the kkt_device::ffd2 target.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "warning [kkt_device::ffd2] cannot write last fiscal report"), 1);
}

}  // namespace
}  // namespace kkt_device::ffd2
