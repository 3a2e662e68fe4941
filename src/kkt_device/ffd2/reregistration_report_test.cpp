// The FFD 1.05 report on changed registration parameters against the emulated register.

#include "kkt_device/ffd2/reregistration_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/commands.hpp"

namespace kkt_device::ffd2 {
namespace {

using docs_parser::ffd2::FiscalReportCorrection;
using namespace kkt_device::testing;

// "Shop Ltd" in Kazan on tax system 1, without encryption, selling excise goods; reason 3.
FiscalReportCorrection valid_reregistration() {
  // Starts from the shared registration request and overrides only the fields that the assertions
  // below look at, so the expected finish bytes and data block can be written out in full.
  auto r = registration_request<FiscalReportCorrection>();
  r.user = "Shop Ltd";
  r.taxationTypes = std::vector<std::uint32_t>{1};
  r.encryptionSign = false;
  r.exciseDutyProductSign = true;
  r.gamblingSign = false;
  r.lotterySign = false;
  r.retailAddress = "Kazan";
  // Reason 3 is the main reason here; the tests that need reason 1 (a replaced drive) change it
  // after building the request.
  r.correctionReasonCode = 3;
  return r;
}

// The main reason goes only into the finish command, while the further reasons go into the data
// block as 1101 records, each value once and in ascending order, with the main reason left out.
TEST(Ffd105ReregistrationReport, RegistersWithNormalisedReasonsAndCountsTheRegistrationsLeft) {
  // The second argument false gives a fiscalised drive with the shift closed; the open-shift case
  // below passes true and is refused.
  TestDevice kkt(fiscal_state(2, false));
  auto request = valid_reregistration();
  // The list holds a duplicate (4) and the main reason (3) out of order; after normalising, only 1
  // and 4 remain for the data block.
  request.correctionReasonCodeEx = std::vector<std::uint32_t>{4, 3, 4, 1};

  auto result = run_sync(reregistration_report(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->follow_up_error);
  EXPECT_EQ(result->document_number, 1u);

  // The first list is the registration itself, from identification through read-back; the second
  // holds the follow-up steps in order: the single parameter write, then the validity read.
  ASSERT_NO_FATAL_FAILURE(expect_road_with_read_back(
      kkt.commands(), {kKktInfo, kStatus, kStatus, kStartRegistration, kDataBlock, kFinishRegistration, kReadBack},
      {kWriteParameter, kValidity}));

  // Any reason other than 1 starts the report with type 0x02; the replaced-drive test below gets
  // 0x01.
  EXPECT_EQ(kkt.payloads_of(kStartRegistration), std::vector<Bytes>{Bytes{0x02}});
  // Tax system 1; no mode bit; then the main reason.
  const Bytes finish = ascii("7707083893  ") + ascii("0000000001054223    ") + Bytes{0x02, 0x00, 0x03};
  ASSERT_EQ(kkt.payloads_of(kFinishRegistration).size(), 1u);
  // 35 bytes = 12 for the padded INN + 20 for the registration number + 3 trailing bytes. Tax
  // system 1 becomes bitmask 0x02 (bit 1 set).
  EXPECT_EQ(kkt.payloads_of(kFinishRegistration)[0].size(), 35u);
  EXPECT_EQ(kkt.payloads_of(kFinishRegistration)[0], finish);
  // The further reasons once each, ascending, without the main one: 1 and 4.
  const Bytes body =
      record(1209, Bytes{0x02}) + record(1048, ascii("Shop Ltd")) + record(1221, Bytes{0x00}) +
      record(1207, Bytes{0x01}) + record(1193, Bytes{0x00}) + record(1126, Bytes{0x00}) +
      record(1013, ascii(kEmulatorSerial)) + record(1021, ascii("Ivanov")) + record(1009, ascii("Kazan")) +
      record(1187, ascii("Shop")) + record(1060, ascii("www.nalog.gov.ru")) + record(1117, ascii("shop@example.com")) +
      record(1017, ascii("7704358518  ")) + record(1046, ascii("OFD")) + record(1188, ascii(kEmulatorVersion)) +
      record(1189, Bytes{0x02}) + record(1101, Bytes{0x01}) + record(1101, Bytes{0x04});
  // The whole body goes to the drive as one data block. The two 1101 records at its end are the
  // normalised further reasons.
  EXPECT_EQ(kkt.payloads_of(kDataBlock), std::vector<Bytes>{body});

  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<FiscalReportCorrection>(&*result->document);
  ASSERT_NE(report, nullptr);
  // The count of registrations left is not in the data sent. The validity read after the
  // registration fills it into the returned report.
  EXPECT_EQ(report->fiscalReportsLeft, 29u) << "byte 3 of the validity answer";
  EXPECT_EQ(report->retailAddress, "Kazan");

  // The registration parameters are rewritten in exactly one write, not field by field.
  EXPECT_EQ(parameter_writes(kkt), 1);
  // Reads the stored registration parameters back through a session on the same device. This shows
  // the write took the address, the new document number 1 and the excise sign from the report.
  auto stored = run_sync(kkt.device.run([](kkt_session::OpenSession& link) {
    return lift(kkt_commands::kkt::configs::read_registration_data(link));
  }));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->retailAddress, "Kazan");
  EXPECT_EQ((*stored)->fiscalDocumentNumber, 1u);
  EXPECT_EQ((*stored)->exciseDutyProductSign, true);
}

// Reason 1 (a new drive replacing the old one) changes both commands: the start carries type 0x01
// and the finish drops the reason byte.
TEST(Ffd105ReregistrationReport, AReplacedDriveSendsReportTypeOneAndNoReasonByte) {
  TestDevice kkt(fiscal_state(2, false));
  auto request = valid_reregistration();
  request.correctionReasonCode = 1;
  auto result = run_sync(reregistration_report(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->follow_up_error);
  EXPECT_EQ(kkt.payloads_of(kStartRegistration), std::vector<Bytes>{Bytes{0x01}});
  ASSERT_EQ(kkt.payloads_of(kFinishRegistration).size(), 1u);
  // 34 bytes = 12 INN + 20 registration number + tax bitmask + mode byte, with no third trailing
  // byte.
  EXPECT_EQ(kkt.payloads_of(kFinishRegistration)[0].size(), 34u);
  EXPECT_EQ(kkt.payloads_of(kFinishRegistration)[0],
            (ascii("7707083893  ") + ascii("0000000001054223    ") + Bytes{0x02, 0x00}));
  ASSERT_TRUE(result->document);
  // The read-back report still carries reason 1, although the finish command did not send it.
  EXPECT_EQ(std::get<FiscalReportCorrection>(*result->document).correctionReasonCode, 1u);
}

// Each refusal is decided from the identification and one status read. It comes before any
// registration command, so the drive is never touched.
TEST(Ffd105ReregistrationReport, StateRulesDependOnTheReasonAndTheShift) {
  struct Case {
    std::string name;
    kkt_emulator::State state;
    std::uint32_t reason;
    std::string refusal;  // empty: the report goes to the drive
  };
  // A default emulator state is an unfiscalised drive, which is refused for reason 2. An open
  // shift is refused even for reason 1. Life phase 7 is refused as a closed drive.
  const std::vector<Case> cases = {
      {"new drive, other reason", kkt_emulator::State{}, 2,
       "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'."},
      {"open shift", fiscal_state(2, true), 1,
       "Формирование 'Отчёта об изменении параметров регистрации' допустимо только при закрытой смене."},
      {"closed drive", [] {
         auto s = fiscal_state(2, false);
         s.fs.life_phase = 7;
         return s;
       }(), 1, "ФН закрыт, формирование фискальных документов невозможно."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice kkt(c.state);
    auto request = valid_reregistration();
    request.correctionReasonCode = c.reason;
    auto result = run_sync(reregistration_report(kkt.device, request));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DeviceError::invalid_state(c.refusal));
    // Only the identification and one status read were sent before the refusal.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kKktInfo, kStatus}));
  }

  // A new drive that replaces the old one goes on: report type 1 and the 34 finish bytes without a
  // reason. (The emulated drive takes changes only in fiscal mode and refuses the start: a plain
  // error, nothing was registered.)
  TestDevice kkt;
  // Reason 1 on an unfiscalised drive passes the state rule. The start with type 0x01 is actually
  // sent and the emulated drive then refuses it.
  auto request = valid_reregistration();
  request.correctionReasonCode = 1;
  auto result = run_sync(reregistration_report(kkt.device, request));
  EXPECT_EQ(kkt.payloads_of(kStartRegistration), std::vector<Bytes>{Bytes{0x01}});
  ASSERT_FALSE(result);
  // The refusal comes back as a command error from the drive, not as a state refusal. No document
  // was registered, so there is no follow-up error.
  EXPECT_NE(result.error().get<kkt_commands::KktCommandError>(), nullptr) << result.error();
}

// All request errors are collected before anything is sent. One ValidationError carries their
// count and their texts in check order.
TEST(Ffd105ReregistrationReport, ChecksTheRequest) {
  struct Case {
    std::string name;
    std::function<void(FiscalReportCorrection&)> change;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"reason out of range", [](FiscalReportCorrection& r) { r.correctionReasonCode = 5; },
       {"Значение поля 'Код причины перерегистрации' должно быть в диапазоне от 1 до 4."}},
      {"no reason", [](FiscalReportCorrection& r) { r.correctionReasonCode.reset(); },
       {"Отсутствует обязательное поле 'Код причины перерегистрации'."}},
      {"further reason out of range",
       [](FiscalReportCorrection& r) { r.correctionReasonCodeEx = std::vector<std::uint32_t>{2, 0}; },
       {"Элементы массива поля 'Код причины перерегистрации' должны быть в диапазоне от 1 до 4."}},
      {"attended register without cashier and place",
       [](FiscalReportCorrection& r) {
         // Without autoMode the register counts as attended, so the cashier, the address and the
         // place are all required; the three messages appear in that order.
         r.operator_.reset();
         r.retailAddress.reset();
         r.retailPlace.reset();
       },
       {"Отсутствует обязательное поле 'Кассир'.", "Отсутствует обязательное поле 'Адрес расчетов'.",
        "Отсутствует обязательное поле 'Место расчетов'."}},
      {"no tax systems", [](FiscalReportCorrection& r) { r.taxationTypes = std::vector<std::uint32_t>{}; },
       {"Отсутствует обязательное поле 'Системы налогообложения'."}},
      {"signs of a change required",
       [](FiscalReportCorrection& r) {
         // The signs of the change are required even when false, so resetting them (not setting
         // them false) is what gets refused.
         r.exciseDutyProductSign.reset();
         r.lotterySign.reset();
       },
       {"Отсутствует обязательное поле 'Продажа подакцизного товара'.",
        "Отсутствует обязательное поле 'Признак проведения лотереи'."}},
      {"autonomous with encryption",
       [](FiscalReportCorrection& r) {
         // Offline mode combined with encryption is refused outright rather than having encryption
         // silently dropped.
         r.offlineMode = true;
         r.encryptionSign = true;
       },
       {"В автономном режиме не может быть включён признак шифрования."}},
      {"agent type out of range",
       [](FiscalReportCorrection& r) { r.paymentAgentTypes = std::vector<std::uint32_t>{7}; },
       {"Элементы массива поля 'Признак агента' должны быть в диапазоне от 0 до 6."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice kkt(fiscal_state(2, false));
    auto request = valid_reregistration();
    c.change(request);
    auto result = run_sync(reregistration_report(kkt.device, request));
    ASSERT_FALSE(result);
    std::string details;
    // Joins the expected texts with single spaces, e.g. three messages give "a b c" with count 3,
    // matching the error's layout.
    for (const auto& m : c.messages) details += (details.empty() ? "" : " ") + m;
    EXPECT_EQ(result.error(), DeviceError(validation::ValidationError{c.messages.size(), details}));
    // A request refused for its data never gets past the status read.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kKktInfo, kStatus}));
  }

  // An unattended register needs no cashier or place; an autonomous one keeps encryption as given
  // (off here) and sends the all-zero operator INN without the operator's name.
  TestDevice kkt(fiscal_state(2, false));
  auto request = valid_reregistration();
  // autoMode lifts the cashier, address and place requirement; offlineMode with encryption off and
  // no FNS site URL is still accepted.
  request.autoMode = true;
  request.operator_.reset();
  request.retailAddress.reset();
  request.retailPlace.reset();
  request.offlineMode = true;
  request.fnsSiteUrl.reset();
  auto result = run_sync(reregistration_report(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(kkt.payloads_of(kDataBlock).size(), 1u);
  const Bytes body = kkt.payloads_of(kDataBlock)[0];
  const Bytes zero_inn = record(1017, ascii("000000000000"));
  // std::search looks for the full 1017 record, tag and value, as one contiguous run anywhere in
  // the block; the 1046 operator-name record must not appear at all.
  EXPECT_NE(std::search(body.begin(), body.end(), zero_inn.begin(), zero_inn.end()), body.end());
  const Bytes ofd_name = record(1046, ascii("OFD"));
  EXPECT_EQ(std::search(body.begin(), body.end(), ofd_name.begin(), ofd_name.end()), body.end());
}

// Once the drive accepted the finish, later failures do not fail the call. The result keeps the
// document number and the read-back report and carries the error beside them.
TEST(Ffd105ReregistrationReport, FailuresAfterTheRegistrationAreFollowUpErrorsWithTheDocument) {
  {
    SCOPED_TRACE("parameter write refused");
    // Overrides only the parameter-write handler. Its refusal code 0x22 comes back wrapped as
    // WriteConfigError{0x22}.
    TestDevice kkt(fiscal_state(2, false), commands_with(kWriteParameter, [](kkt_emulator::CommandContext&) {
                     return kkt_emulator::Reply{kkt_emulator::kReplyFsLinkFailure, 0x22, {}};
                   }));
    auto result = run_sync(reregistration_report(kkt.device, valid_reregistration()));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->document_number, 1u);
    ASSERT_TRUE(result->document);
    // The count is still 29, so a refused parameter write does not stop the validity read that
    // follows it.
    EXPECT_EQ(std::get<FiscalReportCorrection>(*result->document).fiscalReportsLeft, 29u);
    ASSERT_TRUE(result->follow_up_error);
    EXPECT_EQ(*result->follow_up_error,
              DeviceError(kkt_commands::KktCommandError(kkt_commands::WriteConfigError{0x22})));
  }
  {
    SCOPED_TRACE("validity read refused");
    // Overrides only the validity read. Its reply cannot give the count, so the report keeps no
    // count and the failure surfaces as a fiscal storage error.
    TestDevice kkt(fiscal_state(2, false), commands_with(kValidity, [](kkt_emulator::CommandContext&) {
                     return kkt_emulator::Reply{kkt_emulator::kReplyOk, 0x02, {}};
                   }));
    auto result = run_sync(reregistration_report(kkt.device, valid_reregistration()));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->document_number, 1u);
    ASSERT_TRUE(result->document);
    EXPECT_FALSE(std::get<FiscalReportCorrection>(*result->document).fiscalReportsLeft);
    ASSERT_TRUE(result->follow_up_error);
    const auto* failed = result->follow_up_error->get<kkt_commands::KktCommandError>();
    ASSERT_NE(failed, nullptr);
    EXPECT_NE(failed->get<kkt_commands::FiscalStorageError>(), nullptr) << failed->debug_string();
  }
}

}  // namespace
}  // namespace kkt_device::ffd2
