// FFD 1.2 registration and re-registration reports against the emulated register: the commands and
// their bytes, the checks and state rules, the register's copy of its registration, and the
// failures after the registration that come back with the document number.

#include "kkt_device/ffd4/registration_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/loopback_transport.hpp"

namespace kkt_device::ffd4 {
namespace {

using docs_parser::ffd4::FiscalReport;
using docs_parser::ffd4::FiscalReportCorrection;
using namespace kkt_device::testing;

// Offering services and selling marked goods: the finish bytes below carry both bits.
template <class Report>
Report valid_registration() {
  // Starts from registration_request's base and turns on services and marking, so the finish's
  // flag bytes differ from those of a request with both off.
  auto r = registration_request<Report>();
  r.serviceSign = true;
  r.markingSign = true;
  return r;
}

// The 47 finish bytes of valid_registration(): INN and registration number space-padded, tax systems
// 0 and 2, encryption and services, marking, the operator's INN.
Bytes valid_finish() {
  // Lengths add up as 12 + 20 + 3 + 12 = 47, the finish size the first test asserts.
  return ascii("7707083893  ") + ascii("0000000001054223    ") + Bytes{0x05, 0x09, 0x10} + ascii("7704358518  ");
}

// Its TLV body, with the register's serial number and version and FFD 1.2.
Bytes valid_body() {
  // The autonomous test's body below lacks exactly the 1060, 1117 and 1046 records, which only a
  // register that is not autonomous sends.
  return record(1048, kUserCp866) + record(1013, ascii(kEmulatorSerial)) + record(1021, ascii("Ivanov")) +
         record(1009, ascii("Moscow")) + record(1187, ascii("Shop")) + record(1060, ascii("www.nalog.gov.ru")) +
         record(1117, ascii("shop@example.com")) + record(1046, ascii("OFD")) + record(1188, ascii(kEmulatorVersion)) +
         record(1189, Bytes{0x04});
}

// The default emulator state lets the registration report through, so the report becomes document
// 1 on the drive.
TEST(Ffd12RegistrationReport, RegistersWithTheRegistersIdentityAndStoresTheParametersOnce) {
  TestDevice kkt;
  auto request = valid_registration<FiscalReport>();
  request.kktNumber = "999";  // the register's own values win
  request.kktVersion = "9.9";
  // Both versions are overwritten to FFD 1.2, which the returned and stored documents show as 4.
  request.documentFormatVersion = 2;
  request.documentKktVersion = 2;

  auto result = run_sync(registration_report(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->follow_up_error);
  EXPECT_EQ(result->document_number, 1u);

  ASSERT_NO_FATAL_FAILURE(expect_road_with_read_back(
      kkt.commands(),
      {kKktInfo, kStatus, kStatus, kStartFfd12Registration, kDataBlock, kFinishFfd12Registration, kReadBack},
      {kWriteParameter}));

  // The first byte of the start payload is 0x00 here, against 0x02 and 0x01 in the re-registration
  // tests; the second byte stays 0x04 throughout.
  EXPECT_EQ(kkt.payloads_of(kStartFfd12Registration), std::vector<Bytes>{Bytes({0x00, 0x04})});
  EXPECT_EQ(kkt.payloads_of(kDataBlock), std::vector<Bytes>{valid_body()});
  ASSERT_EQ(kkt.payloads_of(kFinishFfd12Registration).size(), 1u);
  EXPECT_EQ(kkt.payloads_of(kFinishFfd12Registration)[0].size(), 47u);
  EXPECT_EQ(kkt.payloads_of(kFinishFfd12Registration)[0], valid_finish());

  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<FiscalReport>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fiscalDocumentNumber, 1u);
  EXPECT_EQ(report->documentFormatVersion, 4u);
  EXPECT_EQ(report->user, "Ромашка");
  EXPECT_EQ(report->kktNumber, std::string(kEmulatorSerial));
  EXPECT_EQ(report->kktVersion, std::string(kEmulatorVersion));
  EXPECT_EQ(report->kktRegId, std::string(kFittingRegId));

  EXPECT_EQ(parameter_writes(kkt), 1) << "one write of the new record, no empty one first";
  // The stored record follows the document read back, so its document number and drive number are
  // the drive's values, not the request's.
  auto stored = stored_registration(kkt);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fiscalDocumentNumber, 1u);
  EXPECT_EQ(stored->documentFormatVersion, 4u);
  EXPECT_EQ(stored->user, "Ромашка");
  EXPECT_EQ(stored->userInn, "7707083893");
  EXPECT_EQ(stored->kktRegId, std::string(kFittingRegId));
  EXPECT_EQ(stored->kktNumber, std::string(kEmulatorSerial));
  EXPECT_EQ(stored->ofdInn, "7704358518");
  EXPECT_EQ(stored->taxationTypes, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(stored->encryptionSign, true);
  EXPECT_EQ(stored->offlineMode, false);
  EXPECT_EQ(stored->fiscalDriveNumber, report->fiscalDriveNumber);
}

// The request asks for encryption, but autonomous mode forces it off and drops the operator INN.
// In the finish, the middle bytes become 0x05, 0x02, 0x00 instead of 0x05, 0x09, 0x10, and twelve
// zeros stand in the INN place.
TEST(Ffd12RegistrationReport, AnAutonomousRegisterSendsTheZeroOperatorInnWithoutEncryption) {
  TestDevice kkt;
  auto request = valid_registration<FiscalReport>();
  request.offlineMode = true;
  request.encryptionSign = true;
  request.serviceSign = false;
  request.markingSign = false;
  // Autonomous mode makes these optional, so removing them raises no message.
  request.fnsSiteUrl.reset();
  request.sellerEmail.reset();
  request.ofdName = "OFD";  // an autonomous register names no operator

  auto result = run_sync(registration_report(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  const Bytes finish = ascii("7707083893  ") + ascii("0000000001054223    ") + Bytes{0x05, 0x02, 0x00} +
                       ascii("000000000000");
  EXPECT_EQ(kkt.payloads_of(kFinishFfd12Registration), std::vector<Bytes>{finish});
  // The same body as valid_body() minus the three operator-only records.
  const Bytes body = record(1048, kUserCp866) + record(1013, ascii(kEmulatorSerial)) + record(1021, ascii("Ivanov")) +
                     record(1009, ascii("Moscow")) + record(1187, ascii("Shop")) +
                     record(1188, ascii(kEmulatorVersion)) + record(1189, Bytes{0x04});
  EXPECT_EQ(kkt.payloads_of(kDataBlock), std::vector<Bytes>{body});
}

// Faulty requests: refused with every message, in order, and nothing goes to the drive after the
// two reads.
TEST(Ffd12RegistrationReport, ChecksTheRequestAndSendsNothingWhenItFails) {
  // Each case changes a valid request in one way and lists every expected message, in order.
  struct Case {
    std::string name;
    std::function<void(FiscalReport&)> change;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"no operator name", [](FiscalReport& r) { r.ofdName.reset(); },
       {"Отсутствует обязательное поле 'Наименование ОФД'."}},
      {"machine number without automatic mode", [](FiscalReport& r) { r.machineNumber = "12"; },
       {"Номер автомата должен указываться только при включении признака автоматического режима."}},
      {"automatic mode without machine number", [](FiscalReport& r) { r.autoMode = true; },
       {"Отсутствует обязательное поле 'Номер автомата'."}},
      {"three sign rules of BSO",
       [](FiscalReport& r) {
         r.bsoSign = true;
         r.serviceSign.reset();
         r.exciseDutyProductSign = true;
         r.markingSign = true;
       },
       {"При включении признака АС БСО требуется включение признака расчетов за услуги.",
        "При включении признака АС БСО не может быть включён признак продажи подакцизного товара.",
        "При включении признака АС БСО не может быть включён признак торговли маркированными товарами."}},
      {"no user and a short INN",
       [](FiscalReport& r) {
         r.user.reset();
         r.userInn = "77070838931";
         r.kktRegId = "0000000001029735";  // its check sum fits this INN: only the INN is wrong
       },
       {"Отсутствует обязательное поле 'Наименование пользователя'.",
        "ИНН (поле 'ИНН пользователя') должен содержать 10 или 12 цифр."}},
      {"internet sign in autonomous mode",
       [](FiscalReport& r) {
         r.offlineMode = true;
         r.internetSign = true;
       },
       {"В автономном режиме не может быть включён признак \"ККТ для Интернет\"."}},
      {"additional data that is no Base64", [](FiscalReport& r) { r.additionalData = "***"; },
       {"Поле 'Дополнительные данные ОР' должно содержать данные в формате BASE64."}},
  };
  // Each case gets a fresh device, so the command log holds only that case's exchanges.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice kkt;
    auto request = valid_registration<FiscalReport>();
    c.change(request);
    auto result = run_sync(registration_report(kkt.device, request));
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<validation::ValidationError>();
    ASSERT_NE(refused, nullptr) << result.error();
    std::string details;
    // The expected details are the messages joined by single spaces, and count equals their
    // number.
    for (const auto& m : c.messages) details += (details.empty() ? "" : " ") + m;
    EXPECT_EQ(refused->count, c.messages.size());
    EXPECT_EQ(refused->details, details);
    // Only identification and status were read; nothing went to the drive.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kKktInfo, kStatus}));
  }
  // An empty machine number is no machine number.
  TestDevice kkt;
  // check_report complains only about a non-empty machine number without automatic mode, so ""
  // passes.
  auto request = valid_registration<FiscalReport>();
  request.machineNumber = "";
  EXPECT_TRUE(run_sync(registration_report(kkt.device, request)));
}

TEST(Ffd12RegistrationReport, RefusesAFiscalisedOrClosedDriveAfterTheChecks) {
  struct Case {
    std::uint8_t phase;
    bool faulty;
    std::string text;  // empty: a ValidationError
  };
  // The last case shows the order: on a fiscalised drive, a faulty request still gets the
  // ValidationError, because the checks run before the state rule.
  const Case cases[] = {
      {3, false, "ФН фискализирован; для изменения параметров регистрации сформируйте 'Отчёт об изменении параметров регистрации'."},
      {7, false, "ФН закрыт, формирование фискальных документов невозможно."},
      {15, false, "ФН закрыт, формирование фискальных документов невозможно."},
      {3, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    // A default state with only the drive's phase changed.
    kkt_emulator::State state;
    state.fs.life_phase = c.phase;
    TestDevice kkt(state);
    auto request = valid_registration<FiscalReport>();
    if (c.faulty) request.user.reset();
    auto result = run_sync(registration_report(kkt.device, request));
    ASSERT_FALSE(result);
    if (c.text.empty()) {
      EXPECT_NE(result.error().get<validation::ValidationError>(), nullptr) << result.error();
    } else {
      EXPECT_EQ(result.error(), DeviceError::invalid_state(c.text));
    }
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kKktInfo, kStatus}));
  }
}

TEST(Ffd12ReregistrationReport, SendsTheReasonsAsAMaskAndStoresTheNewParameters) {
  // A fiscalised drive whose shift is closed, since the report goes through the re-registration
  // state check.
  TestDevice kkt(fiscal_state(4, false));
  auto request = valid_registration<FiscalReportCorrection>();
  // Codes 5 and 3 become a mask with bits 3 and 5 set: 0x08 + 0x20 = 0x28.
  request.correctionReasonCodes = std::vector<std::uint32_t>{5, 3};
  request.retailAddress = "Kazan";

  auto result = run_sync(reregistration_report(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->follow_up_error);
  EXPECT_EQ(kkt.payloads_of(kStartFfd12Registration), std::vector<Bytes>{Bytes({0x02, 0x04})});
  ASSERT_EQ(kkt.payloads_of(kFinishFfd12Registration).size(), 1u);
  // valid_finish() followed by the four-byte reason mask, low byte first: 0x28, 0x00, 0x00, 0x00.
  EXPECT_EQ(kkt.payloads_of(kFinishFfd12Registration)[0], (valid_finish() + Bytes{0x28, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(result->document);
  EXPECT_NE(std::get_if<FiscalReportCorrection>(&*result->document), nullptr);
  EXPECT_EQ(parameter_writes(kkt), 1);
  auto stored = stored_registration(kkt);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->retailAddress, "Kazan");
  // The stored copy takes its number from the document read back, so it matches the result's
  // number.
  EXPECT_EQ(stored->fiscalDocumentNumber, result->document_number);
}

TEST(Ffd12ReregistrationReport, StateRulesDependOnTheReasonsAndTheShift) {
  struct Case {
    std::string name;
    kkt_emulator::State state;
    std::vector<std::uint32_t> codes;
    std::string refusal;  // empty: the report goes to the drive
  };
  // A default state: a drive not yet fiscalised, where only a drive replacement is allowed.
  kkt_emulator::State fresh;
  const std::vector<Case> cases = {
      {"new drive, drive replaced", fresh, {0, 5}, ""},
      {"new drive, other reasons", fresh, {5},
       "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'."},
      {"open shift, drive replaced", fiscal_state(4, true), {0},
       "Формирование 'Отчёта об изменении параметров регистрации' допустимо только при закрытой смене."},
      {"open shift", fiscal_state(4, true), {2},
       "Формирование 'Отчёта об изменении параметров регистрации' допустимо только при закрытой смене."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice kkt(c.state);
    auto request = valid_registration<FiscalReportCorrection>();
    request.correctionReasonCodes = c.codes;
    auto result = run_sync(reregistration_report(kkt.device, request));
    // A refused case must stop after the two reads, with the exact state text.
    if (!c.refusal.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), DeviceError::invalid_state(c.refusal));
      EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kKktInfo, kStatus}));
      continue;
    }
    // Report type 1: the fiscal drive is replaced; the mask holds reasons 0 and 5.
    EXPECT_EQ(kkt.payloads_of(kStartFfd12Registration), std::vector<Bytes>{Bytes({0x01, 0x04})});
  }
}

// 32 lies one above the allowed 0..31; missing codes trip the require. Either fault yields exactly
// one message.
TEST(Ffd12ReregistrationReport, ChecksTheReasonCodes) {
  struct Case {
    std::optional<std::vector<std::uint32_t>> codes;
    std::string message;
  };
  const Case cases[] = {
      {std::vector<std::uint32_t>{3, 32},
       "Элементы массива поля 'Коды причин изменения сведений о ККТ' должны быть в диапазоне от 0 до 31."},
      {std::nullopt, "Отсутствует обязательное поле 'Коды причин изменения сведений о ККТ'."},
  };
  for (const auto& c : cases) {
    TestDevice kkt(fiscal_state(4, false));
    auto request = valid_registration<FiscalReportCorrection>();
    request.correctionReasonCodes = c.codes;
    auto result = run_sync(reregistration_report(kkt.device, request));
    ASSERT_FALSE(result);
    // The error is compared as a whole ValidationError, so both the count 1 and the exact text
    // must match.
    EXPECT_EQ(result.error(), DeviceError(validation::ValidationError{1, c.message}));
  }
}

// After the drive accepted the finish nothing turns into a plain failure.
TEST(Ffd12RegistrationReport, AFailedParameterWriteIsAFollowUpErrorWithTheDocument) {
  // A standard table whose parameter write fails; its code 0x21 must come back unchanged inside
  // WriteConfigError.
  auto commands = kkt_emulator::CommandTable::standard();
  commands.add(kWriteParameter, [](kkt_emulator::CommandContext&) {
    return kkt_emulator::Reply{kkt_emulator::kReplyFsLinkFailure, 0x21, {}};
  });
  TestDevice kkt({}, commands);
  auto result = run_sync(registration_report(kkt.device, valid_registration<FiscalReport>()));
  // The registration itself succeeds: the drive holds document 1, and the failed write travels
  // only as the follow-up error.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 1u);
  EXPECT_TRUE(result->document);
  ASSERT_TRUE(result->follow_up_error);
  EXPECT_EQ(*result->follow_up_error, DeviceError(kkt_commands::KktCommandError(kkt_commands::WriteConfigError{0x21})));
  // Exactly one write was attempted.
  EXPECT_EQ(parameter_writes(kkt), 1);
}

TEST(Ffd12RegistrationReport, AFailedReopenDuringTheReadBackIsAFollowUpErrorWithTheNumber) {
  // The register falls silent at the first read-back request and its port cannot be opened again.
  kkt_emulator::LoopbackTransport* line = nullptr;
  auto commands = kkt_emulator::CommandTable::standard();
  commands.add(kReadBack, [&line](kkt_emulator::CommandContext&) {
    line->fail_opens(1000);
    return kkt_emulator::Reply{.silent = true};
  });
  TestDevice kkt({}, commands);
  auto transport = std::make_unique<kkt_emulator::LoopbackTransport>(kkt.emulator, kkt.clock);
  line = transport.get();
  // The device's session is replaced with one on this transport, so the handler's fail_opens
  // reaches the line the device actually uses.
  run_sync(kkt.device.replace_session(kkt_session::Session(std::move(transport), kkt.clock)));

  auto result = run_sync(registration_report(kkt.device, valid_registration<FiscalReport>()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 1u);
  // No document came back, yet the number is still reported because the drive accepted the finish.
  EXPECT_FALSE(result->document);
  ASSERT_TRUE(result->follow_up_error);
  const auto* failed = result->follow_up_error->get<kkt_commands::KktCommandError>();
  ASSERT_NE(failed, nullptr) << *result->follow_up_error;
  EXPECT_NE(failed->get<kkt_session::SessionError>(), nullptr) << failed->debug_string();
  EXPECT_EQ(parameter_writes(kkt), 0) << "nothing read back, nothing to store";
  EXPECT_EQ(kkt.state().fs.life_phase, 3) << "the drive holds the registration";
}

TEST(Ffd12RegistrationParameters, CarryTheReportsFieldsAndSignsButNotItsChangeOrCounters) {
  // Every optional field is set, so the assertions show which ones registration_data_of carries
  // and which it drops.
  FiscalReportCorrection report = valid_registration<FiscalReportCorrection>();
  report.fiscalDocumentNumber = 7;
  report.dateTime = "2026-01-02T03:04:05";
  report.documentFdVersion = 4;
  report.additionalProperty = "AP";
  report.additionalData = "AQI=";
  report.lombardSign = true;
  report.insuranceSign = false;
  report.signsOfUsage = std::vector<std::uint32_t>{1, 2};
  report.correctionReasonCodes = std::vector<std::uint32_t>{3};
  report.disableMarkingEncryption = true;

  const auto data = registration_data_of(report);
  EXPECT_EQ(data.fiscalDocumentNumber, 7u);
  EXPECT_EQ(data.dateTime, "2026-01-02T03:04:05");
  EXPECT_EQ(data.documentFdVersion, 4u);
  EXPECT_EQ(data.user, "Ромашка");
  EXPECT_EQ(data.ofdInn, "7704358518");
  EXPECT_EQ(data.additionalProperty, "AP");
  EXPECT_EQ(data.additionalData, "AQI=");
  EXPECT_EQ(data.markingSign, true);
  EXPECT_EQ(data.lombardSign, true);
  EXPECT_EQ(data.insuranceSign, false);
  EXPECT_EQ(data.serviceSign, true);
  // Agent types stay empty and the counters stay unset, even though the report itself carries
  // change reasons and usage signs.
  EXPECT_TRUE(data.paymentAgentTypes.empty());
  EXPECT_FALSE(data.fiscalReportsLeft);
  EXPECT_EQ(data.code, 1);

  // A document of another kind writes nothing and is no failure.
  TestDevice kkt;
  // An opening of a shift is no registration report: it yields no data, and writing it succeeds
  // without any parameter write.
  const docs_parser::ffd4::Document shift = docs_parser::ffd4::OpenShift{};
  EXPECT_FALSE(registration_data_of(shift));
  auto written = run_sync(kkt.device.run(
      [&](kkt_session::OpenSession& link) { return write_registration_parameters(link, shift); }));
  EXPECT_TRUE(written) << written.error();
  EXPECT_EQ(parameter_writes(kkt), 0);
}

}  // namespace
}  // namespace kkt_device::ffd4
