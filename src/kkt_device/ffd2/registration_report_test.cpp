// The FFD 1.05 registration report against the emulated register: commands and bytes, the checks
// and the phase rule, the stored registration parameters and the count of registrations left, and
// the failures after the registration that come back with the document number.

#include "kkt_device/ffd2/registration_report.hpp"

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

namespace kkt_device::ffd2 {
namespace {

using docs_parser::ffd2::FiscalReport;
using namespace kkt_device::testing;

// In automatic mode: the finish bytes the tests expect carry its bit.
FiscalReport valid_registration() {
  // Starts from the shared valid request, so each test changes only the fields it exercises.
  auto r = ffd105_registration_request();
  // Automatic mode is set so that the finish bytes match the test's expected values.
  r.autoMode = true;
  return r;
}

// The full successful path: the commands and their bytes, the read-back report, the stored
// parameters, and the count taken from the validity read.
TEST(Ffd105RegistrationReport, RegistersStoresTheParametersAndCountsTheRegistrationsLeft) {
  TestDevice kkt;
  auto request = valid_registration();
  request.kktNumber = "999";
  request.kktVersion = "9.9";
  // kktNumber, kktVersion and documentFormatVersion are set to values the code must overwrite;
  // record 1209 then carries 0x02 rather than 4.
  request.documentFormatVersion = 4;

  // run_sync drives the coroutine to completion on the test's clock, so the emulator's command log
  // is complete when the assertions run.
  auto result = run_sync(registration_report(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->follow_up_error);
  EXPECT_EQ(result->document_number, 1u);

  // The registration path runs from info and status to the finish and read-back. The parameter
  // write and then the validity read follow it, in the order after_registration uses.
  ASSERT_NO_FATAL_FAILURE(expect_road_with_read_back(
      kkt.commands(), {kKktInfo, kStatus, kStatus, kStartRegistration, kDataBlock, kFinishRegistration, kReadBack},
      {kWriteParameter, kValidity}));

  EXPECT_EQ(kkt.payloads_of(kStartRegistration), std::vector<Bytes>{Bytes{0x00}});
  // INN and registration number space-padded; tax systems 0 and 2; encryption and automatic mode.
  const Bytes finish = ascii("7707083893  ") + ascii("0000000001054223    ") + Bytes{0x05, 0x05};
  ASSERT_EQ(kkt.payloads_of(kFinishRegistration).size(), 1u);
  EXPECT_EQ(kkt.payloads_of(kFinishRegistration)[0].size(), 34u);
  EXPECT_EQ(kkt.payloads_of(kFinishRegistration)[0], finish);
  // With offline mode off, the OFD records 1060, 1117, 1017 and 1046 are all present. The
  // register's serial number and version in 1013 and 1188 come from the emulator, not from the
  // request.
  const Bytes body = record(1209, Bytes{0x02}) + record(1048, kUserCp866) + record(1221, Bytes{0x00}) +
                     record(1013, ascii(kEmulatorSerial)) + record(1021, ascii("Ivanov")) +
                     record(1009, ascii("Moscow")) + record(1187, ascii("Shop")) +
                     record(1060, ascii("www.nalog.gov.ru")) + record(1117, ascii("shop@example.com")) +
                     record(1017, ascii("7704358518  ")) + record(1046, ascii("OFD")) +
                     record(1188, ascii(kEmulatorVersion)) + record(1189, Bytes{0x02});
  EXPECT_EQ(kkt.payloads_of(kDataBlock), std::vector<Bytes>{body});

  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<FiscalReport>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fiscalDocumentNumber, 1u);
  EXPECT_EQ(report->user, "Ромашка");
  EXPECT_EQ(report->kktNumber, std::string(kEmulatorSerial));
  // The validity read sets this count after the read-back, so it reflects the drive after the
  // registration.
  EXPECT_EQ(report->fiscalReportsLeft, 29u) << "the drive started with 30 and took one";

  // Exactly one parameter write, and the stored copy matches the read-back, including the caller's
  // taxation types and automatic mode.
  EXPECT_EQ(parameter_writes(kkt), 1);
  auto stored = stored_registration(kkt);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fiscalDocumentNumber, 1u);
  EXPECT_EQ(stored->documentFormatVersion, 2u);
  EXPECT_EQ(stored->user, "Ромашка");
  EXPECT_EQ(stored->kktRegId, std::string(kFittingRegId));
  EXPECT_EQ(stored->autoMode, true);
  EXPECT_EQ(stored->taxationTypes, (std::vector<std::uint32_t>{0, 2}));
}

// Offline mode drops the OFD INN, name, site and email requirements; the caller's OFD INN is
// discarded before the value checks.
TEST(Ffd105RegistrationReport, AnAutonomousRegisterSendsTheZeroOperatorInnAndNoOperatorName) {
  TestDevice kkt;
  auto request = valid_registration();
  request.offlineMode = true;
  request.encryptionSign = false;
  request.autoMode = false;
  request.ofdInn = "123";  // dropped unchecked
  request.ofdName.reset();
  request.fnsSiteUrl.reset();
  // An empty string still counts as present, so no message is produced, yet the body below has no
  // record 1117 for it.
  request.sellerEmail = "";  // present: no message, and no record

  auto result = run_sync(registration_report(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(kkt.payloads_of(kFinishRegistration),
            (std::vector<Bytes>{ascii("7707083893  ") + ascii("0000000001054223    ") + Bytes{0x05, 0x02}}));
  // No 1060, 1117 or 1046 records, and 1017 holds twelve zero characters in place of the discarded
  // "123".
  const Bytes body = record(1209, Bytes{0x02}) + record(1048, kUserCp866) + record(1221, Bytes{0x00}) +
                     record(1013, ascii(kEmulatorSerial)) + record(1021, ascii("Ivanov")) +
                     record(1009, ascii("Moscow")) + record(1187, ascii("Shop")) + record(1017, ascii("000000000000")) +
                     record(1188, ascii(kEmulatorVersion)) + record(1189, Bytes{0x02});
  EXPECT_EQ(kkt.payloads_of(kDataBlock), std::vector<Bytes>{body});
}

// Each case changes one valid request and expects its messages in order. The combined error joins
// them with single spaces and records how many there are.
TEST(Ffd105RegistrationReport, ChecksTheRequestAndSendsNothingWhenItFails) {
  struct Case {
    std::string name;
    std::function<void(FiscalReport&)> change;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"autonomous with internet and encryption",
       [](FiscalReport& r) {
         r.offlineMode = true;
         r.internetSign = true;
       },
       {"В автономном режиме не может быть включён признак \"ККТ для Интернет\".",
        "В автономном режиме не может быть включён признак шифрования."}},
      {"autonomous mode not said",
       [](FiscalReport& r) {
         // Removing offline mode turns on the OFD requirements, so the missing OFD name is
         // reported as well.
         r.offlineMode.reset();
         r.ofdName.reset();
       },
       {"Отсутствует обязательное поле 'Признак автономного режима'.",
        "Отсутствует обязательное поле 'Наименование ОФД'."}},
      {"attended register without cashier",
       [](FiscalReport& r) {
         r.autoMode = false;
         r.operator_.reset();
       },
       {"Отсутствует обязательное поле 'Кассир'."}},
      {"automatic mode not said", [](FiscalReport& r) {
         // With automatic mode unset, the missing cashier and place produce no message; only
         // automatic mode itself is reported.
         r.autoMode.reset();
         r.operator_.reset();
         r.retailPlace.reset();
       },
       {"Отсутствует обязательное поле 'Признак автоматического режима'."}},
      {"no tax systems", [](FiscalReport& r) { r.taxationTypes = std::vector<std::uint32_t>{}; },
       {"Отсутствует обязательное поле 'Системы налогообложения'."}},
      {"tax system out of range", [](FiscalReport& r) { r.taxationTypes = std::vector<std::uint32_t>{0, 6}; },
       {"Элементы массива поля 'Системы налогообложения' должны быть в диапазоне от 0 до 5."}},
      {"user name too long", [](FiscalReport& r) { r.user = std::string(257, 'a'); },
       {"Длина поля 'Наименование пользователя' превышает максимальную (до 256 символов)."}},
      {"agent type out of range", [](FiscalReport& r) { r.paymentAgentTypes = std::vector<std::uint32_t>{7}; },
       {"Элементы массива поля 'Признак агента' должны быть в диапазоне от 0 до 6."}},
      {"three failures in step order",
       [](FiscalReport& r) {
         // A presence failure, a length failure and a conflict together show the order: required,
         // then value checks, then offline conflicts.
         r.bsoSign.reset();
         r.machineNumber = std::string(21, '1');
         r.offlineMode = true;
         r.encryptionSign = true;
       },
       {"Отсутствует обязательное поле 'Признак АС БСО'.",
        "Длина поля 'Номер автомата' превышает максимальную (до 20 символов).",
        "В автономном режиме не может быть включён признак шифрования."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice kkt;
    auto request = valid_registration();
    c.change(request);
    auto result = run_sync(registration_report(kkt.device, request));
    ASSERT_FALSE(result);
    std::string details;
    // Rebuilds the expected detail text: for the three-message case it is the three texts joined
    // by two spaces.
    for (const auto& m : c.messages) details += (details.empty() ? "" : " ") + m;
    EXPECT_EQ(result.error(), DeviceError(validation::ValidationError{c.messages.size(), details}));
    // A failed check stops the flow after the info and status reads, so no registration command
    // reaches the drive.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kKktInfo, kStatus}));
  }
  // Accepted edges: 256 characters, the all-zero operator INN.
  TestDevice kkt;
  auto request = valid_registration();
  request.user = std::string(256, 'a');
  // The all-zero OFD INN is accepted even on an online register.
  request.ofdInn = "000000000000";
  EXPECT_TRUE(run_sync(registration_report(kkt.device, request)));
  request = valid_registration();
  // The same all-zero value is refused for the user's INN.
  request.userInn = "000000000000";
  auto refused = run_sync(registration_report(kkt.device, request));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<validation::ValidationError>(), nullptr);
}

// Phases 2 and 3 get the fiscalised text, phases 7 and 15 the closed one. The command log shows
// the state refusal also sends nothing after the status read.
TEST(Ffd105RegistrationReport, RefusesAFiscalisedOrClosedDriveAfterTheChecks) {
  struct Case {
    std::uint8_t phase;
    std::string text;
  };
  const Case cases[] = {
      {2, "ФН фискализирован; для изменения параметров регистрации сформируйте 'Отчёт об изменении параметров регистрации'."},
      {3, "ФН фискализирован; для изменения параметров регистрации сформируйте 'Отчёт об изменении параметров регистрации'."},
      {7, "ФН закрыт, формирование фискальных документов невозможно."},
      {15, "ФН закрыт, формирование фискальных документов невозможно."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    kkt_emulator::State state;
    state.fs.life_phase = c.phase;
    TestDevice kkt(state);
    auto result = run_sync(registration_report(kkt.device, valid_registration()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DeviceError::invalid_state(c.text));
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kKktInfo, kStatus}));

    // On the same refusing drive, a request missing the user name fails validation instead,
    // because the checks run before the phase rule.
    auto faulty = valid_registration();
    faulty.user.reset();
    auto refused = run_sync(registration_report(kkt.device, faulty));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().get<validation::ValidationError>(), nullptr) << "the checks come first";
  }
}

// ---- After the drive accepted the finish: never a plain failure.

TEST(Ffd105RegistrationReport, NothingReadBackIsAFollowUpErrorAndSkipsTheLaterSteps) {
  // The register knows no document under the number: four requests, then the drive's "no data".
  TestDevice kkt({}, commands_with(kReadBack, [](kkt_emulator::CommandContext&) {
                   return kkt_emulator::Reply{kkt_emulator::kReplyFsLinkFailure, 0x50, {}};
                 }));
  // The result is still a success carrying document number 1, because the drive accepted the
  // finish.
  auto result = run_sync(registration_report(kkt.device, valid_registration()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 1u);
  EXPECT_FALSE(result->document);
  ASSERT_TRUE(result->follow_up_error);
  const auto* failed = result->follow_up_error->get<kkt_commands::KktCommandError>();
  ASSERT_NE(failed, nullptr) << *result->follow_up_error;
  ASSERT_NE(failed->get<kkt_commands::FiscalStorageError>(), nullptr) << failed->debug_string();
  EXPECT_EQ(failed->get<kkt_commands::FiscalStorageError>()->code, 0x08);
  // Neither the parameter write nor the validity read runs without a read-back document.
  EXPECT_EQ(count_of(kkt.commands(), kReadBack), 4);
  EXPECT_EQ(count_of(kkt.commands(), kWriteParameter), 0);
  EXPECT_EQ(count_of(kkt.commands(), kValidity), 0);
}

TEST(Ffd105RegistrationReport, AFailedReopenDuringTheReadBackIsAFollowUpError) {
  kkt_emulator::LoopbackTransport* line = nullptr;
  // The read-back handler stays silent and makes the next 1000 reopens fail, so the read-back ends
  // with a session error.
  TestDevice kkt({}, commands_with(kReadBack, [&line](kkt_emulator::CommandContext&) {
                   line->fail_opens(1000);
                   return kkt_emulator::Reply{.silent = true};
                 }));
  auto transport = std::make_unique<kkt_emulator::LoopbackTransport>(kkt.emulator, kkt.clock);
  // The handler reaches the transport through this pointer, which is set before the report runs.
  line = transport.get();
  run_sync(kkt.device.replace_session(kkt_session::Session(std::move(transport), kkt.clock)));

  auto result = run_sync(registration_report(kkt.device, valid_registration()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 1u);
  EXPECT_FALSE(result->document);
  ASSERT_TRUE(result->follow_up_error);
  const auto* failed = result->follow_up_error->get<kkt_commands::KktCommandError>();
  ASSERT_NE(failed, nullptr) << *result->follow_up_error;
  EXPECT_NE(failed->get<kkt_session::SessionError>(), nullptr) << failed->debug_string();
  // The emulated drive's phase shows the registration itself went through.
  EXPECT_EQ(kkt.state().fs.life_phase, 3);
}

TEST(Ffd105RegistrationReport, AFailedParameterWriteIsAFollowUpErrorAndTheCountIsStillRead) {
  // The parameter write is refused with 0x21, which comes back as a WriteConfigError follow-up
  // error.
  TestDevice kkt({}, commands_with(kWriteParameter, [](kkt_emulator::CommandContext&) {
                   return kkt_emulator::Reply{kkt_emulator::kReplyFsLinkFailure, 0x21, {}};
                 }));
  auto result = run_sync(registration_report(kkt.device, valid_registration()));
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->follow_up_error);
  EXPECT_EQ(*result->follow_up_error, DeviceError(kkt_commands::KktCommandError(kkt_commands::WriteConfigError{0x21})));
  ASSERT_TRUE(result->document);
  // The count is still read after the failed write, giving 29.
  EXPECT_EQ(std::get<FiscalReport>(*result->document).fiscalReportsLeft, 29u);
}

TEST(Ffd105RegistrationReport, AFailedValidityReadIsAFollowUpErrorWithTheDocument) {
  TestDevice kkt({}, commands_with(kValidity, [](kkt_emulator::CommandContext&) {
                   // The validity read fails with 0x02, so it becomes the follow-up error, since
                   // the parameter write succeeded.
                   return kkt_emulator::Reply{kkt_emulator::kReplyOk, 0x02, {}};
                 }));
  auto result = run_sync(registration_report(kkt.device, valid_registration()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 1u);
  ASSERT_TRUE(result->document);
  // fiscalReportsLeft stays empty because the count is stored only on a successful validity read.
  EXPECT_FALSE(std::get<FiscalReport>(*result->document).fiscalReportsLeft);
  ASSERT_TRUE(result->follow_up_error);
  const auto* failed = result->follow_up_error->get<kkt_commands::KktCommandError>();
  ASSERT_NE(failed, nullptr);
  ASSERT_NE(failed->get<kkt_commands::FiscalStorageError>(), nullptr) << failed->debug_string();
  EXPECT_EQ(failed->get<kkt_commands::FiscalStorageError>()->code, 0x02);
  // The parameters were stored before the validity read failed.
  EXPECT_TRUE(stored_registration(kkt)) << "the parameters were written before the validity read";
}

}  // namespace
}  // namespace kkt_device::ffd2
