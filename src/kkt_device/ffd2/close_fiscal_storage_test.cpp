// FFD 1.05 closing of the fiscal drive through the emulated register.

#include "kkt_device/ffd2/close_fiscal_storage.hpp"

#include <gtest/gtest.h>

#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"

namespace kkt_device::ffd2 {
namespace {

using testing::Bytes;
using testing::run_sync;
using testing::TestDevice;
namespace t = testing;

// Has user, operator, INN and registration number but no retail address or place, so it passes
// only when the registration is in automatic mode.
docs_parser::ffd2::CloseArchive valid_archive_closing() {
  docs_parser::ffd2::CloseArchive request;
  request.user = "Romashka";
  request.operator_ = "Ivanov";
  request.operatorInn = "500123456750";
  request.kktRegId = "0000000001012345";
  request.shiftNumber = 3;  // replaced by the drive's
  return request;
}

// Per the expectations, the shift is closed, the shift number is 17 and the next document number
// is 61. The registration is in automatic mode, so address and place are not needed.
TEST(Ffd2CloseFiscalStorage, ClosesTheArchiveWithTheShiftNumberAndTheRegistrationNumber) {
  TestDevice kkt(t::fiscal_state(2, false, 17, t::registration_with(true, std::nullopt), 60));
  std::vector<bool> heard;
  kkt.device.set_document_listener([&](bool ffd12) { heard.push_back(ffd12); });
  auto request = valid_archive_closing();

  auto result = run_sync(close_fiscal_storage(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  // The first three reads are the prepare step's status, shift state and registration reads, in
  // the code's order; the second status read follows them before the start.
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{t::kStatus, t::kShiftState, t::kReadParameter, t::kStatus,
                                                        t::kStartClosingArchive, t::kDataBlock,
                                                        t::kFinishClosingArchive, t::kReadBack}));
  // The start carries no payload; the finish carries the twenty-byte registration-number field.
  EXPECT_EQ(kkt.payloads_of(t::kStartClosingArchive), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(kkt.payloads_of(t::kFinishClosingArchive),
            std::vector<Bytes>{t::hex("30 30 30 30 30 30 30 30 30 31 30 31 32 33 34 35 20 20 20 20")});
  // The whole body fits into a single data block.
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{t::hex("B9 04 01 00 02"
                                                                      "18 04 08 00 52 6F 6D 61 73 68 6B 61"
                                                                      "FD 03 06 00 49 76 61 6E 6F 76"
                                                                      "B3 04 0C 00 35 30 30 31 32 33 34 35 36 37 35 30"
                                                                      "0E 04 04 00 11 00 00 00")});
  // The caller's record is filled.
  EXPECT_EQ(request.documentFormatVersion, 2u);
  // The 3 set by valid_archive_closing is replaced by the drive's shift number.
  EXPECT_EQ(request.shiftNumber, 17u);

  EXPECT_EQ(result->document_number, 61u);
  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<docs_parser::ffd2::CloseArchive>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fiscalDocumentNumber, 61u);
  EXPECT_EQ(report->shiftNumber, 17u);
  EXPECT_EQ(report->user, "Romashka");
  // The read-back is not completed from the request, so an address absent from the drive's report
  // stays absent.
  EXPECT_FALSE(report->retailAddress) << "returned as the drive gives it";
  EXPECT_EQ(heard, std::vector<bool>{false});

  // The archive is closed: every later document meets the closed-drive text.
  auto again = valid_archive_closing();
  auto refused = run_sync(close_fiscal_storage(kkt.device, again));
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().get<DeviceError::InvalidFiscalStorageStateError>(), nullptr) << refused.error();
  EXPECT_EQ(refused.error().text(), "ФН закрыт, формирование фискальных документов невозможно.");
}

// The finish always carries twenty bytes: a shorter number is padded with 0x20, a missing one
// gives twenty 0x20, and a 25-character one still gives twenty.
TEST(Ffd2CloseFiscalStorage, TheFinishCarriesTwentyBytesOfRegistrationNumber) {
  struct Case {
    std::optional<std::string> reg_id;
    Bytes finish;
  };
  const Case cases[] = {
      {"0000000001012345", t::hex("30 30 30 30 30 30 30 30 30 31 30 31 32 33 34 35 20 20 20 20")},
      {"1234567890123456789012345", t::hex("31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39 30")},
      {std::nullopt, Bytes(20, 0x20)},
  };
  for (const auto& c : cases) {
    TestDevice kkt(t::fiscal_state(2, false, 1, t::registration_with(true, std::nullopt)));
    auto request = valid_archive_closing();
    request.kktRegId = c.reg_id;
    ASSERT_TRUE(run_sync(close_fiscal_storage(kkt.device, request)));
    EXPECT_EQ(kkt.payloads_of(t::kFinishClosingArchive), std::vector<Bytes>{c.finish});
  }
}

// Only a registration explicitly in automatic mode avoids both required-field messages. A refused
// request sends no start command.
TEST(Ffd2CloseFiscalStorage, AddressAndPlaceAreRequiredUnlessInAutomaticMode) {
  const std::string both =
      "Отсутствует обязательное поле 'Адрес расчетов'. Отсутствует обязательное поле 'Место расчетов'.";
  struct Case {
    const char* what;
    std::optional<transform::RegistrationData> registration;
    std::string expected;
  };
  const Case cases[] = {
      {"automatic mode", t::registration_with(true, std::nullopt), ""},
      {"not automatic", t::registration_with(false, std::nullopt), both},
      {"mode absent", t::registration_with(std::nullopt, std::nullopt), both},
      {"no registration data", std::nullopt, both},
  };
  for (const auto& c : cases) {
    TestDevice kkt(t::fiscal_state(2, false, 1, c.registration));
    auto request = valid_archive_closing();
    auto result = run_sync(close_fiscal_storage(kkt.device, request));
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << result.error();
      continue;
    }
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(t::validation_details(result.error()), c.expected) << c.what;
    EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartClosingArchive).empty()) << c.what;
  }
}

// Each field fails one check. The expected sentences follow the order of the calls in
// check_request.
TEST(Ffd2CloseFiscalStorage, FieldChecksInTheirOrder) {
  TestDevice kkt(t::fiscal_state(2, false, 1));
  docs_parser::ffd2::CloseArchive request;
  request.operator_ = std::string(65, 'c');
  request.operatorInn = "000000000000";
  request.retailAddress = std::string(257, 'a');
  request.retailPlace = "";
  auto result = run_sync(close_fiscal_storage(kkt.device, request));
  ASSERT_FALSE(result);
  EXPECT_EQ(t::validation_details(result.error()),
            "Отсутствует обязательное поле 'Наименование пользователя'. "
            "Длина поля 'Кассир' превышает максимальную (до 64 символов). "
            "ИНН (поле 'ИНН кассира') не может начинаться с двух нулей. "
            "Длина поля 'Адрес расчетов' превышает максимальную (до 256 символов).");
}

// Each refused state gives its text before any start command. The second, faulty request on the
// same device gets the validation error instead, so field faults win over the drive state.
TEST(Ffd2CloseFiscalStorage, EachRefusedStateGivesItsText) {
  struct Case {
    std::uint8_t phase;
    bool shift_open;
    std::string text;
  };
  const Case cases[] = {
      {3, true, "Формирование 'Отчёта о закрытии фискального накопителя' допустимо только при закрытой смене."},
      {1, false, "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'."},
      {7, false, "ФН закрыт, формирование фискальных документов невозможно."},
  };
  for (const auto& c : cases) {
    // The life phase is overwritten after the state is built, so the rest of the state stays that
    // of a working drive.
    auto state = t::fiscal_state(2, c.shift_open, 4, t::registration_with(true, std::nullopt));
    state.fs.life_phase = c.phase;
    TestDevice kkt(state);
    auto request = valid_archive_closing();
    auto result = run_sync(close_fiscal_storage(kkt.device, request));
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<DeviceError::InvalidFiscalStorageStateError>();
    ASSERT_NE(refused, nullptr) << result.error();
    EXPECT_EQ(refused->text, c.text);
    EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartClosingArchive).empty());

    auto faulty = valid_archive_closing();
    faulty.user.reset();
    auto checked = run_sync(close_fiscal_storage(kkt.device, faulty));
    ASSERT_FALSE(checked);
    EXPECT_EQ(t::validation_details(checked.error()), "Отсутствует обязательное поле 'Наименование пользователя'.");
  }
}

}  // namespace
}  // namespace kkt_device::ffd2
