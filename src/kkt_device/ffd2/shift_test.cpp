// FFD 1.05 shift opening and closing through the emulated register: the command order, the bytes
// the drive gets, the report read back and completed, the checks and the state rules.

#include "kkt_device/ffd2/shift.hpp"

#include <gtest/gtest.h>

#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"

namespace kkt_device::ffd2 {
namespace {

using testing::Bytes;
using testing::run_sync;
using testing::TestDevice;
namespace t = testing;

// The three version values are deliberately wrong, so the assertions can show that the operation
// overwrites them.
docs_parser::ffd2::OpenShift opening_request() {
  docs_parser::ffd2::OpenShift request;
  request.user = "ООО Ромашка";
  request.retailAddress = "ул. Ленина, 1";
  request.retailPlace = "Касса 1";
  request.operator_ = "Ivanov";
  request.operatorInn = "500123456750";
  request.kktVersion = "0.0.1";       // replaced by the register's
  request.documentKktVersion = 9;     // replaced by 2
  request.documentFormatVersion = 3;  // replaced by 2
  return request;
}

TEST(Ffd2OpenShift, RegistersTheOpeningAndCompletesTheReportReadBack) {
  // A closed shift numbered 4, with the last document 10 and automatic mode off, so a cashier is
  // required. The opening is expected to become shift 5 and document 11.
  TestDevice kkt(t::fiscal_state(2, false, 4, t::registration_with(false, std::nullopt), 10));
  std::vector<bool> heard;
  // The listener is called once for each registered document, with false for one registered as FFD
  // 1.05.
  kkt.device.set_document_listener([&](bool ffd12) { heard.push_back(ffd12); });

  auto result = run_sync(open_shift(kkt.device, opening_request(), false));
  ASSERT_TRUE(result) << result.error();

  // The registration parameters are read between the two status reads. The start and finish carry
  // no data: everything goes in the one data block.
  EXPECT_EQ(kkt.commands(),
            (std::vector<std::uint16_t>{t::kKktInfo, t::kStatus, t::kReadParameter, t::kStatus, t::kStartShiftOpening,
                                        t::kDataBlock, t::kFinishShiftOpening, t::kReadBack}));
  EXPECT_EQ(kkt.payloads_of(t::kStartShiftOpening), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(kkt.payloads_of(t::kFinishShiftOpening), std::vector<Bytes>{Bytes{}});
  // 1209 = 2; 1021 "Ivanov"; 1203 the INN in 12 characters; 1188 the register's version; 1189 = 2.
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{t::hex("B9 04 01 00 02"
                                                                      "FD 03 06 00 49 76 61 6E 6F 76"
                                                                      "B3 04 0C 00 35 30 30 31 32 33 34 35 36 37 35 30"
                                                                      "A4 04 06 00 33 2E 35 2E 33 30"
                                                                      "A5 04 01 00 02")});

  EXPECT_EQ(result->document_number, 11u);
  EXPECT_FALSE(result->follow_up_error);
  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<docs_parser::ffd2::OpenShift>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fiscalDocumentNumber, 11u);
  EXPECT_EQ(report->shiftNumber, 5u);
  EXPECT_EQ(report->documentFormatVersion, 2u);
  EXPECT_EQ(report->operator_, "Ivanov");
  // The version comes from the register's identification, not from the request's "0.0.1".
  EXPECT_EQ(report->kktVersion, "3.5.30");
  EXPECT_EQ(report->documentKktVersion, 2u);
  // The drive keeps no user, address or place of a shift report: they come from the request.
  EXPECT_EQ(report->user, "ООО Ромашка");
  EXPECT_EQ(report->retailAddress, "ул. Ленина, 1");
  EXPECT_EQ(report->retailPlace, "Касса 1");
  EXPECT_EQ(heard, std::vector<bool>{false});
  // The emulated drive itself now has an open shift, not only the returned report.
  EXPECT_TRUE(kkt.state().fs.shift_open);
}

TEST(Ffd2CloseShift, RegistersTheClosingWithItsRecords) {
  // An open shift 5 with no stored registration parameters, so no cashier rule applies. The last
  // document 20 makes this report document 21.
  TestDevice kkt(t::fiscal_state(2, true, 5, std::nullopt, 20));
  auto request = docs_parser::ffd2::CloseShift{};
  request.operator_ = "Petrov";
  request.operatorInn = "5001234561";  // 10 digits, padded with two spaces
  request.retailPlace = "Касса 2";

  auto result = run_sync(close_shift(kkt.device, request, false));
  ASSERT_TRUE(result) << result.error();
  // No identification read: closing starts straight from the status.
  EXPECT_EQ(kkt.commands(),
            (std::vector<std::uint16_t>{t::kStatus, t::kReadParameter, t::kStatus, t::kStartShiftClosing, t::kDataBlock,
                                        t::kFinishShiftClosing, t::kReadBack}));
  EXPECT_EQ(kkt.payloads_of(t::kStartShiftClosing), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(kkt.payloads_of(t::kFinishShiftClosing), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{t::hex("B9 04 01 00 02"
                                                                      "FD 03 06 00 50 65 74 72 6F 76"
                                                                      "B3 04 0C 00 35 30 30 31 32 33 34 35 36 31 20 20")});
  EXPECT_EQ(result->document_number, 21u);
  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<docs_parser::ffd2::CloseShift>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->shiftNumber, 5u);
  EXPECT_EQ(report->retailPlace, "Касса 2");
  // The request named no user, so the completion has nothing to fill in and the report has none.
  EXPECT_FALSE(report->user);
  EXPECT_FALSE(kkt.state().fs.shift_open);
}

// With printing on, the messages come in a fixed order: user, address, place, then the cashier
// rules. They are joined by single spaces.
TEST(Ffd2ShiftChecks, MessagesInTheirOrder) {
  const std::string user = "Отсутствует обязательное поле 'Наименование пользователя'.";
  const std::string address = "Отсутствует обязательное поле 'Адрес расчетов'.";
  const std::string place = "Отсутствует обязательное поле 'Место расчетов'.";
  const std::string cashier = "Отсутствует обязательное поле 'Кассир'.";
  const std::string long_user = "Длина поля 'Наименование пользователя' превышает максимальную (до 256 символов).";
  const std::string long_cashier = "Длина поля 'Кассир' превышает максимальную (до 64 символов).";
  const std::string zeros = "ИНН (поле 'ИНН кассира') не может начинаться с двух нулей.";

  struct Case {
    const char* what;
    bool print;
    std::optional<transform::RegistrationData> registration;
    std::function<void(docs_parser::ffd2::CloseShift&)> change;
    std::string expected;  // "" : accepted
  };
  auto none = [](docs_parser::ffd2::CloseShift&) {};
  // Resets the request to all fields unset, overwriting the defaults set in the loop.
  auto bare = [](docs_parser::ffd2::CloseShift& r) { r = {}; };
  const Case cases[] = {
      {"not printed: user, address, place not looked at", false, std::nullopt,
       [](auto& r) {
         r = {};
         r.user = std::string(300, 'u');
       },
       ""},
      {"printed: all three required", true, std::nullopt, bare, user + " " + address + " " + place},
      {"printed: the over-long user", true, std::nullopt, [](auto& r) { r.user = std::string(257, 'u'); }, long_user},
      {"printed: 256 characters pass", true, std::nullopt, [](auto& r) { r.user = std::string(256, 'u'); }, ""},
      {"automatic mode off: cashier required", false, t::registration_with(false, std::nullopt),
       [](auto& r) { r.operator_.reset(); }, cashier},
      {"automatic mode on", false, t::registration_with(true, std::nullopt), [](auto& r) { r.operator_.reset(); }, ""},
      {"automatic mode absent", false, t::registration_with(std::nullopt, std::nullopt),
       [](auto& r) { r.operator_.reset(); }, ""},
      {"no registration data", false, std::nullopt, [](auto& r) { r.operator_.reset(); }, ""},
      {"cashier of 65 characters", false, std::nullopt, [](auto& r) { r.operator_ = std::string(65, 'c'); },
       long_cashier},
      {"all-zero cashier INN", false, std::nullopt, [](auto& r) { r.operatorInn = "000000000000"; }, zeros},
      {"valid", true, t::registration_with(false, std::nullopt), none, ""},
  };
  for (const auto& c : cases) {
    // A fresh device for each case, so one case's registration cannot affect the next.
    TestDevice kkt(t::fiscal_state(2, true, 5, c.registration));
    docs_parser::ffd2::CloseShift request;
    request.user = "ООО Ромашка";
    request.retailAddress = "ул. Ленина, 1";
    request.retailPlace = "Касса 1";
    request.operator_ = "Ivanov";
    c.change(request);
    auto result = run_sync(close_shift(kkt.device, request, c.print));
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(t::validation_details(result.error()), c.expected) << c.what;
      // from_first returns the commands from the first closing start onwards; an empty result
      // means nothing was sent to the drive.
      EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartShiftClosing).empty()) << c.what << ": nothing sent";
    }
  }
}

TEST(Ffd2ShiftState, EachRefusedStateGivesItsTextAndSendsNothing) {
  const std::string not_fiscalised = "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'.";
  const std::string closed = "ФН закрыт, формирование фискальных документов невозможно.";
  struct Case {
    bool opening;
    std::uint8_t phase;
    bool shift_open;
    std::string text;
  };
  // Phase 3 with the wrong shift state gives the operation's own shift text. Phase 1 gives the
  // not-fiscalised text for both operations, and phases 7 and 15 give the closed-drive text.
  const Case cases[] = {
      {true, 3, true, "Формирование 'Отчёта об открытии смены' допустимо только при закрытой смене."},
      {false, 3, false, "Формирование 'Отчёта о закрытии смены' допустимо только при открытой смене."},
      {true, 1, false, not_fiscalised},
      {false, 1, true, not_fiscalised},
      {true, 7, false, closed},
      {false, 15, true, closed},
  };
  for (const auto& c : cases) {
    auto state = t::fiscal_state(2, c.shift_open, 5);
    state.fs.life_phase = c.phase;
    TestDevice kkt(state);
    // The opening is run with print on; its request names the user, address and place, so only the
    // state can refuse it.
    Result<Ffd2Registration> result = c.opening
                                          ? run_sync(open_shift(kkt.device, opening_request(), true))
                                          : run_sync(close_shift(kkt.device, docs_parser::ffd2::CloseShift{}, false));
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<DeviceError::InvalidFiscalStorageStateError>();
    ASSERT_NE(refused, nullptr) << result.error();
    EXPECT_EQ(refused->text, c.text);
    EXPECT_TRUE(t::from_first(kkt.commands(), c.opening ? t::kStartShiftOpening : t::kStartShiftClosing).empty());

    // A faulty request on the same drive is refused for its data first.
    auto faulty = opening_request();
    // Asked again on the same refused drive, a request with an invalid cashier INN gets a
    // ValidationError, not the state text.
    faulty.operatorInn = "000000000000";
    auto refused_data = run_sync(open_shift(kkt.device, faulty, false));
    ASSERT_FALSE(refused_data);
    EXPECT_NE(refused_data.error().get<validation::ValidationError>(), nullptr) << refused_data.error();
  }
}

TEST(Ffd2OpenShift, AnIdentificationOfTheWrongLengthFailsBeforeTheStatus) {
  TestDevice kkt(t::fiscal_state(2, false, 4));
  // Replaces the identification answer with 20 bytes, a wrong length that fails the identification
  // command itself.
  kkt.reply(0x00, 0x00, Bytes(20, 0x20));
  auto result = run_sync(open_shift(kkt.device, opening_request(), false));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().get<kkt_commands::KktCommandError>(), nullptr) << result.error();
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{t::kKktInfo});
}

// With the last document 2 the registration is document 3, but the report parsed as FFD 1.2 is not
// returned.
TEST(Ffd2Shift, AReportReadBackAsFfd12IsDropped) {
  // A drive working in FFD 1.2 registers the FFD 1.05 request under 1209 = 4 and the read-back
  // parses as FFD 1.2: the FFD 1.05 operation returns the registration without a document.
  TestDevice kkt(t::fiscal_state(4, true, 5, std::nullopt, 2));
  auto result = run_sync(close_shift(kkt.device, docs_parser::ffd2::CloseShift{}, false));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 3u);
  EXPECT_FALSE(result->document);
}

}  // namespace
}  // namespace kkt_device::ffd2
