// FFD 1.2 closing of the fiscal drive through the emulated register, with the operator's
// confirmation of the last document.

#include "kkt_device/ffd4/close_fiscal_storage.hpp"

#include <gtest/gtest.h>

#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"

namespace kkt_device::ffd4 {
namespace {

using testing::Bytes;
using testing::run_sync;
using testing::TestDevice;
namespace t = testing;

// Kept as a literal rather than taken from kUnconfirmedDocuments, so any change to the header's
// text makes these tests fail.
const std::string kUnconfirmed =
    "Невозможно закрыть архив ФН, поскольку ещё не получены подтверждения оператора для всех фискальных документов.";

// A request that passes every field check; the tests below remove single fields from it to reach
// one rule at a time.
docs_parser::ffd4::CloseArchive valid_archive_closing() {
  docs_parser::ffd4::CloseArchive request;
  request.user = "Romashka";
  request.operator_ = "Ivanov";
  request.retailAddress = "Lenina 1";
  request.retailPlace = "Kassa 1";
  request.additionalProperty = "";  // no 1282
  request.additionalData = "AQID";  // 1283: 01 02 03
  request.kktRegId = "0000000001012345";
  return request;
}

TEST(Ffd4CloseFiscalStorage, ClosesTheArchiveOnceTheLastDocumentIsConfirmed) {
  TestDevice kkt(t::fiscal_state(4, false, 9, t::registration_with(false, false), 40, true));
  std::vector<bool> heard;
  kkt.device.set_document_listener([&](bool ffd12) { heard.push_back(ffd12); });
  auto request = valid_archive_closing();

  auto result = run_sync(close_fiscal_storage(kkt.device, request));
  ASSERT_TRUE(result) << result.error();
  // The OFD-receipt question comes after the parameter read and before the second status; then
  // come the start, one data block, the finish and the read-back.
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{t::kStatus, t::kReadParameter, t::kOfdReceipt, t::kStatus,
                                                        t::kStartClosingArchive, t::kDataBlock,
                                                        t::kFinishClosingArchive, t::kReadBack}));
  // The question carries a four-byte payload, the document number that check_confirmed asks about.
  EXPECT_EQ(kkt.payloads_of(t::kOfdReceipt), std::vector<Bytes>{t::hex("28 00 00 00")});
  EXPECT_EQ(kkt.payloads_of(t::kStartClosingArchive), std::vector<Bytes>{Bytes{}});
  // Unlike the start, the finish of the archive closing carries a payload.
  EXPECT_EQ(kkt.payloads_of(t::kFinishClosingArchive),
            std::vector<Bytes>{t::hex("30 30 30 30 30 30 30 30 30 31 30 31 32 33 34 35 20 20 20 20")});
  // The empty additional property adds no field of its own to the block.
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{t::hex("18 04 08 00 52 6F 6D 61 73 68 6B 61"
                                                                      "FD 03 06 00 49 76 61 6E 6F 76"
                                                                      "F1 03 08 00 4C 65 6E 69 6E 61 20 31"
                                                                      "A3 04 07 00 4B 61 73 73 61 20 31"
                                                                      "03 05 03 00 01 02 03")});
  EXPECT_EQ(request.documentFormatVersion, 4u) << "the caller's record is filled";
  EXPECT_EQ(result->document_number, 41u);
  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<docs_parser::ffd4::CloseArchive>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fiscalDocumentNumber, 41u);
  EXPECT_EQ(report->documentFormatVersion, 4u);
  EXPECT_EQ(report->retailPlace, "Kassa 1");
  // One listener call, with true, for the single registered document.
  EXPECT_EQ(heard, std::vector<bool>{true});
  // After closing, the emulated drive is in phase 7, the phase that the refused-state test below
  // maps to the closed-drive text.
  EXPECT_EQ(kkt.state().fs.life_phase, 7);
}

// An empty request with the shift open would fail both the field checks and the shift rule. Yet
// the refusal is the unconfirmed-documents text, because the confirmation is asked first.
TEST(Ffd4CloseFiscalStorage, AnUnconfirmedLastDocumentIsRefusedBeforeTheChecks) {
  TestDevice kkt(t::fiscal_state(4, true, 9, t::registration_with(false, std::nullopt), 40, false));
  docs_parser::ffd4::CloseArchive faulty;  // would fail every check, and the shift is open
  auto result = run_sync(close_fiscal_storage(kkt.device, faulty));
  ASSERT_FALSE(result);
  const auto* refused = result.error().get<DeviceError::InvalidFiscalStorageStateError>();
  ASSERT_NE(refused, nullptr) << result.error();
  EXPECT_EQ(refused->text, kUnconfirmed);
  // Traffic stops at the receipt question; nothing is started.
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{t::kStatus, t::kReadParameter, t::kOfdReceipt}));
}

// An offline flag set to true, or no registration data, skips the question. An offline flag that
// is false or absent still asks.
TEST(Ffd4CloseFiscalStorage, TheConfirmationIsAskedOnlyOfAnOnlineRegisteredRegister) {
  struct Case {
    const char* what;
    std::optional<transform::RegistrationData> registration;
    bool asked;
  };
  const Case cases[] = {
      {"offline", t::registration_with(std::nullopt, true), false},
      {"no registration data", std::nullopt, false},
      {"online", t::registration_with(std::nullopt, false), true},
      {"offline flag absent", t::registration_with(std::nullopt, std::nullopt), true},
  };
  for (const auto& c : cases) {
    // The last document is unconfirmed: a register that asks is refused, one that does not
    // goes on to the checks, which this request fails.
    TestDevice kkt(t::fiscal_state(4, false, 9, c.registration, 40, false));
    auto request = valid_archive_closing();
    // Removing the user makes every case fail, so the error text shows which step stopped it: the
    // confirmation or the field checks.
    request.user.reset();
    auto result = run_sync(close_fiscal_storage(kkt.device, request));
    ASSERT_FALSE(result) << c.what;
    // Exactly one receipt question when the register asks, none otherwise.
    EXPECT_EQ(kkt.payloads_of(t::kOfdReceipt).size(), c.asked ? 1u : 0u) << c.what;
    if (c.asked) {
      EXPECT_EQ(result.error().text(), kUnconfirmed) << c.what;
    } else {
      EXPECT_EQ(t::validation_details(result.error()), "Отсутствует обязательное поле 'Наименование пользователя'.")
          << c.what;
    }
  }
}

// The cashier is mandatory only when automatic mode is explicitly false. Each registration here is
// offline or absent, so no confirmation is asked, and the cases that need no cashier register.
TEST(Ffd4CloseFiscalStorage, CashierRequiredOnlyWhenAutomaticModeIsOff) {
  struct Case {
    std::optional<transform::RegistrationData> registration;
    bool required;
  };
  const Case cases[] = {
      {t::registration_with(false, true), true},
      {t::registration_with(true, true), false},
      {t::registration_with(std::nullopt, true), false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    TestDevice kkt(t::fiscal_state(4, false, 9, c.registration));
    auto request = valid_archive_closing();
    // Only the cashier is removed, so at most one message can appear.
    request.operator_.reset();
    auto result = run_sync(close_fiscal_storage(kkt.device, request));
    if (!c.required) {
      EXPECT_TRUE(result) << result.error();
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(t::validation_details(result.error()), "Отсутствует обязательное поле 'Кассир'.");
  }
}

// An empty request with a zero INN and oversized additional fields. The messages follow the order
// of check_request's calls: missing fields, then the INN, then the two additional checks.
TEST(Ffd4CloseFiscalStorage, FieldChecksInTheirOrder) {
  TestDevice kkt(t::fiscal_state(4, false, 9));
  docs_parser::ffd4::CloseArchive request;
  request.operatorInn = "000000000000";
  // 33 characters, one more than the 32 the message allows.
  request.additionalProperty = std::string(33, 'p');
  request.additionalData = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";  // 33 bytes
  auto result = run_sync(close_fiscal_storage(kkt.device, request));
  ASSERT_FALSE(result);
  EXPECT_EQ(t::validation_details(result.error()),
            "Отсутствует обязательное поле 'Наименование пользователя'. "
            "Отсутствует обязательное поле 'Адрес расчетов'. "
            "Отсутствует обязательное поле 'Место расчетов'. "
            "ИНН (поле 'ИНН кассира') не может начинаться с двух нулей. "
            "Длина поля 'Дополнительный реквизит ОЗФН' превышает максимальную (до 32 символов). "
            "Поле 'Дополнительные данные ОЗФН' должно содержать до 32 байт в формате BASE64.");
  // The field refusal comes before the archive closing is started.
  EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartClosingArchive).empty());
}

// Each refused drive state gives its own text. An open shift in phase 3 gets the shift-rule text,
// phase 1 the not-fiscalised text, and phase 7 the closed-drive text.
TEST(Ffd4CloseFiscalStorage, EachRefusedStateGivesItsText) {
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
    auto state = t::fiscal_state(4, c.shift_open, 4);
    state.fs.life_phase = c.phase;
    TestDevice kkt(state);
    auto request = valid_archive_closing();
    auto result = run_sync(close_fiscal_storage(kkt.device, request));
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<DeviceError::InvalidFiscalStorageStateError>();
    ASSERT_NE(refused, nullptr) << result.error();
    EXPECT_EQ(refused->text, c.text);
    EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartClosingArchive).empty());
  }
}

}  // namespace
}  // namespace kkt_device::ffd4
