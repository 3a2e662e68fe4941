// FFD 1.2 shift opening and closing through the emulated register: the bytes the drive gets, the
// report read back, the additional requisite and data, the marking flags and the offline register.

#include "kkt_device/ffd4/shift.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"

namespace kkt_device::ffd4 {
namespace {

using testing::Bytes;
using testing::run_sync;
using testing::TestDevice;
namespace t = testing;

// The opening must leave 1276 out, send 01 02 03 as 1277, and put the register's own version into
// the report in place of the request's "9.9". The listener counts registered documents, and its
// flag says whether each was FFD 1.2.
TEST(Ffd4OpenShift, RegistersTheOpeningWithItsAdditionalDataAndNoVersionRecord) {
  TestDevice kkt(t::fiscal_state(4, false, 8, t::registration_with(true, false), 30));
  std::vector<bool> heard;
  kkt.device.set_document_listener([&](bool ffd12) { heard.push_back(ffd12); });
  docs_parser::ffd4::OpenShift request;
  request.operator_ = "Ivanov";
  request.additionalProperty = "";      // empty: no 1276
  request.additionalData = "AQID";      // 01 02 03 as 1277
  request.retailAddress = "ул. Ленина, 1";
  request.kktVersion = "9.9";

  auto result = run_sync(open_shift(kkt.device, request, false));
  ASSERT_TRUE(result) << result.error();
  // The register's identification, status and a parameter are read before the status is checked
  // again and the start, data block, finish and read-back follow. Any change in how open_shift
  // reads the register shows up here first.
  EXPECT_EQ(kkt.commands(),
            (std::vector<std::uint16_t>{t::kKktInfo, t::kStatus, t::kReadParameter, t::kStatus, t::kStartShiftOpening,
                                        t::kDataBlock, t::kFinishShiftOpening, t::kReadBack}));
  // The start and finish frames carry nothing; every requisite travels in the single data block
  // checked below.
  EXPECT_EQ(kkt.payloads_of(t::kStartShiftOpening), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(kkt.payloads_of(t::kFinishShiftOpening), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{t::hex("FD 03 06 00 49 76 61 6E 6F 76"
                                                                      "A4 04 06 00 33 2E 35 2E 33 30"
                                                                      "A5 04 01 00 04"
                                                                      "FD 04 03 00 01 02 03")});
  // The result and the report read back must agree on the document number; the shift number comes
  // from the drive, not from the request.
  EXPECT_EQ(result->document_number, 31u);
  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<docs_parser::ffd4::OpenShift>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->documentFormatVersion, 4u);
  EXPECT_EQ(report->shiftNumber, 9u);
  EXPECT_EQ(report->fiscalDocumentNumber, 31u);
  // The register's version wins over the request's "9.9", as shift.hpp says for 1188.
  EXPECT_EQ(report->kktVersion, "3.5.30");
  EXPECT_EQ(report->retailAddress, "ул. Ленина, 1");
  // Completion copies only what the request holds: the address came with the request and is kept,
  // the place did not and stays absent.
  EXPECT_FALSE(report->retailPlace);
  // Exactly one notification, flagged as FFD 1.2, for the one document registered.
  EXPECT_EQ(heard, std::vector<bool>{true});
}

// 2112 is written with the value 6 exactly as given, and 2113, left unset in the request, is
// neither written nor present in the report.
TEST(Ffd4CloseShift, WritesTheMarkingFlagsAsTheyCame) {
  TestDevice kkt(t::fiscal_state(4, true, 9));
  docs_parser::ffd4::CloseShift request;
  request.operatorInn = "500123456750";
  request.invalidMarkingCodeSigns = 6;
  request.additionalProperty = "ЗС";
  auto result = run_sync(close_shift(kkt.device, request, false));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(kkt.payloads_of(t::kStartShiftClosing), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(kkt.payloads_of(t::kFinishShiftClosing), std::vector<Bytes>{Bytes{}});
  // 1203; 2112 = 6, no 2113; 1278 "ЗС" in IBM866 (0x87 0x91).
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{t::hex("B3 04 0C 00 35 30 30 31 32 33 34 35 36 37 35 30"
                                                                      "40 08 01 00 06"
                                                                      "FE 04 02 00 87 91")});
  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<docs_parser::ffd4::CloseShift>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->shiftNumber, 9u);
  EXPECT_EQ(report->invalidMarkingCodeSigns, std::uint8_t{6});
  EXPECT_FALSE(report->invalidRequestOrNotificationSigns);
}

// The emulated drive does not count untransmitted documents in a shift closing: add the three
// records to the stored report before it is read back, as a drive with a backlog would give them.
kkt_emulator::CommandTable with_backlog_in_read_back() {
  // The standard read-back handler is copied out so that the wrapper can add to the stored
  // document and then hand the request over unchanged.
  auto table = kkt_emulator::CommandTable::standard();
  const auto standard = *table.find(t::kReadBack);
  // The set sits behind a shared pointer so that every copy of the handler the table makes shares
  // one record of the documents already extended.
  auto extended = std::make_shared<std::set<std::uint32_t>>();
  table.add(t::kReadBack, [standard, extended](kkt_emulator::CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    // The document number is the first four payload bytes, little-endian: 1F 00 00 00 gives 31.
    // The top byte is widened to 32 bits before the shift by 24, so it is not shifted as a plain
    // int.
    const std::uint32_t number = p.at(0) | p.at(1) << 8 | p.at(2) << 16 | static_cast<std::uint32_t>(p.at(3)) << 24;
    auto found = ctx.state.archive.documents.find(number);
    // insert().second is true only on the first read of a number, so a second read-back of the
    // same document does not append the backlog again.
    if (found != ctx.state.archive.documents.end() && extended->insert(number).second) {
      auto& tlv = found->second.tlv;
      const Bytes backlog = t::hex("49 04 04 00 03 00 00 00"    // 1097 = 3
                                   "4A 04 04 00 00 E1 F5 05"    // 1098
                                   "38 08 04 00 02 00 00 00");  // 2104 = 2
      tlv.insert(tlv.end(), backlog.begin(), backlog.end());
      // The stored length excludes the 4-byte header (2 tag bytes, 2 length bytes) and is
      // rewritten little-endian. A 40-byte record gives 36, so byte 2 is 0x24 and byte 3 is 0.
      const auto length = tlv.size() - 4;
      tlv[2] = static_cast<std::uint8_t>(length);
      tlv[3] = static_cast<std::uint8_t>(length >> 8);
    }
    return standard(ctx);
  });
  return table;
}

// Only a registration whose second flag is true drops the backlog. The same flag false, left
// unset, or no registration at all keeps the three records the drive reports.
TEST(Ffd4CloseShift, AnOfflineRegisterDropsTheBacklogFromTheReport) {
  struct Case {
    std::optional<transform::RegistrationData> registration;
    bool dropped;
  };
  const Case cases[] = {
      {t::registration_with(std::nullopt, true), true},
      {t::registration_with(std::nullopt, false), false},
      {t::registration_with(std::nullopt, std::nullopt), false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh register whose read-back carries the backlog, so whatever is missing
    // from the report was dropped by close_shift itself.
    TestDevice kkt(t::fiscal_state(4, true, 9, c.registration), with_backlog_in_read_back());
    docs_parser::ffd4::CloseShift request;
    request.user = "ООО Ромашка";
    auto result = run_sync(close_shift(kkt.device, request, false));
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->document);
    const auto* report = std::get_if<docs_parser::ffd4::CloseShift>(&*result->document);
    ASSERT_NE(report, nullptr);
    // The user is not among the requisites the drive stores here, so it can only have come back
    // through completion from the request.
    EXPECT_EQ(report->user, "ООО Ромашка") << "completed from the request";
    if (c.dropped) {
      EXPECT_FALSE(report->notTransmittedDocumentsQuantity);
      EXPECT_FALSE(report->notTransmittedDocumentDateTime);
      EXPECT_FALSE(report->notTransmittedNotificationsQuantity);
    } else {
      EXPECT_EQ(report->notTransmittedDocumentsQuantity, 3u);
      EXPECT_TRUE(report->notTransmittedDocumentDateTime);
      EXPECT_EQ(report->notTransmittedNotificationsQuantity, 2u);
    }
  }
}

// The limit is 32 characters for the requisite and 32 decoded bytes for the data. The 44 'A'
// characters are 11 Base64 groups of 3 bytes, 33 bytes in all, one over.
TEST(Ffd4ShiftChecks, AdditionalRequisiteAndDataAreCheckedAndNothingIsSent) {
  struct Case {
    const char* what;
    std::optional<std::string> property;
    std::optional<std::string> data;
    std::string expected;
  };
  const Case cases[] = {
      {"33 characters", std::string(33, 'p'), std::nullopt,
       "Длина поля 'Дополнительный реквизит ООС' превышает максимальную (до 32 символов)."},
      {"32 characters", std::string(32, 'p'), std::nullopt, ""},
      {"33 bytes of data", std::nullopt, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       "Поле 'Дополнительные данные ООС' должно содержать до 32 байт в формате BASE64."},
      {"not Base64", std::nullopt, "не base64", "Поле 'Дополнительные данные ООС' должно содержать данные в формате BASE64."},
  };
  for (const auto& c : cases) {
    TestDevice kkt(t::fiscal_state(4, false, 8));
    docs_parser::ffd4::OpenShift request;
    request.additionalProperty = c.property;
    request.additionalData = c.data;
    auto result = run_sync(open_shift(kkt.device, request, false));
    // An empty expected text marks a case that must pass, here the 32-character boundary.
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << result.error();
      continue;
    }
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(t::validation_details(result.error()), c.expected) << c.what;
    // A refused request must stop before the opening starts on the drive; the reads that come
    // earlier are allowed.
    EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartShiftOpening).empty()) << c.what;
  }

  // With print set and no user, address or place, every failure is collected into one error. The
  // order is the three print requisites, then the requisite's length, then the data, which "!"
  // fails as Base64.
  TestDevice kkt(t::fiscal_state(4, true, 8));
  docs_parser::ffd4::CloseShift closing;
  closing.additionalProperty = std::string(33, 'p');
  closing.additionalData = "!";
  auto result = run_sync(close_shift(kkt.device, closing, true));
  ASSERT_FALSE(result);
  EXPECT_EQ(t::validation_details(result.error()),
            "Отсутствует обязательное поле 'Наименование пользователя'. "
            "Отсутствует обязательное поле 'Адрес расчетов'. "
            "Отсутствует обязательное поле 'Место расчетов'. "
            "Длина поля 'Дополнительный реквизит ОЗС' превышает максимальную (до 32 символов). "
            "Поле 'Дополнительные данные ОЗС' должно содержать данные в формате BASE64.");
}

// Each life phase and shift state refused by the state check gives an
// InvalidFiscalStorageStateError with its own text, not a validation error.
TEST(Ffd4ShiftState, EachRefusedStateGivesItsText) {
  struct Case {
    bool opening;
    std::uint8_t phase;
    bool shift_open;
    std::string text;
  };
  const Case cases[] = {
      {true, 3, true, "Формирование 'Отчёта об открытии смены' допустимо только при закрытой смене."},
      {false, 3, false, "Формирование 'Отчёта о закрытии смены' допустимо только при открытой смене."},
      {true, 1, false, "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'."},
      {false, 7, true, "ФН закрыт, формирование фискальных документов невозможно."},
  };
  for (const auto& c : cases) {
    // Phase 3 with the wrong shift state refuses on the shift alone; phase 1 and phase 7 give
    // their own texts whatever the shift.
    auto state = t::fiscal_state(4, c.shift_open, 5);
    state.fs.life_phase = c.phase;
    TestDevice kkt(state);
    // An empty request is enough, since the state is refused before the request's fields would
    // matter.
    auto result = c.opening ? run_sync(open_shift(kkt.device, {}, false))
                            : run_sync(close_shift(kkt.device, {}, false));
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<DeviceError::InvalidFiscalStorageStateError>();
    ASSERT_NE(refused, nullptr) << result.error();
    EXPECT_EQ(refused->text, c.text);
    EXPECT_TRUE(t::from_first(kkt.commands(), c.opening ? t::kStartShiftOpening : t::kStartShiftClosing).empty());
  }
}

}  // namespace
}  // namespace kkt_device::ffd4
