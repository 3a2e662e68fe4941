// FFD 1.2 report on the current state of settlements through the emulated register.

#include "kkt_device/ffd4/state_report.hpp"

#include <gtest/gtest.h>

#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"

namespace kkt_device::ffd4 {
namespace {

using testing::Bytes;
using testing::run_sync;
using testing::TestDevice;
namespace t = testing;

// The request asks for offline mode in every case, and only the registration data varies. The data
// block must carry an extra record ahead of the additional requisites only in the offline case.
// The report read back must keep the request's retail place.
TEST(Ffd4StateReport, TheOfflineFlagComesFromTheRegistrationAlone) {
  struct Case {
    const char* what;
    std::optional<transform::RegistrationData> registration;
    // The exact payload expected in the single data block sent for this case.
    Bytes body;
  };
  // The request asks for offline mode every time; only the registration decides. 1280 "ОТР"
  // (0x8E 0x92 0x90 in IBM866), 1281 the bytes of "AQID".
  const Bytes additional = t::hex("00 05 03 00 8E 92 90  01 05 03 00 01 02 03");
  // Appends the shared additional-requisite records after a case-specific head. The offline case
  // passes its extra record as the head; the other cases pass an empty head.
  auto with = [&](Bytes head) {
    head.insert(head.end(), additional.begin(), additional.end());
    return head;
  };
  const Case cases[] = {
      {"offline", t::registration_with(std::nullopt, true), with(t::hex("EA 03 01 00 01"))},
      {"online", t::registration_with(std::nullopt, false), with({})},
      {"flag absent", t::registration_with(true, std::nullopt), with({})},
      {"no registration data", std::nullopt, with({})},
  };
  for (const auto& c : cases) {
    TestDevice kkt(t::fiscal_state(4, true, 6, c.registration, 12));
    std::vector<bool> heard;
    // The listener records each document the device reports forming. Exactly one is expected per
    // run, flagged true.
    kkt.device.set_document_listener([&](bool ffd12) { heard.push_back(ffd12); });
    docs_parser::ffd4::CurrentStateReport request;
    request.offlineMode = true;
    request.additionalProperty = "ОТР";
    request.additionalData = "AQID";
    request.retailPlace = "Касса 1";

    auto result = run_sync(current_state_report(kkt.device, request, false));
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    // Two status reads, with a parameter read between them, come before the report starts. Data
    // goes in one block between start and finish, then the document is read back.
    EXPECT_EQ(kkt.commands(),
              (std::vector<std::uint16_t>{t::kStatus, t::kReadParameter, t::kStatus, t::kStartStateReport,
                                          t::kDataBlock, t::kFinishStateReport, t::kReadBack}))
        << c.what;
    // Start and finish carry empty payloads, so everything from the request travels in the data
    // block.
    EXPECT_EQ(kkt.payloads_of(t::kStartStateReport), std::vector<Bytes>{Bytes{}});
    EXPECT_EQ(kkt.payloads_of(t::kFinishStateReport), std::vector<Bytes>{Bytes{}});
    EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{c.body}) << c.what;
    EXPECT_EQ(result->document_number, 13u);
    ASSERT_TRUE(result->document) << c.what;
    const auto* report = std::get_if<docs_parser::ffd4::CurrentStateReport>(&*result->document);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->documentFormatVersion, 4u);
    EXPECT_EQ(report->fiscalDocumentNumber, 13u);
    EXPECT_EQ(report->retailPlace, "Касса 1") << "taken from the request";
    EXPECT_EQ(heard, std::vector<bool>{true});
  }
}

TEST(Ffd4StateReport, AdditionalRequisiteAndDataChecks) {
  struct Case {
    const char* what;
    std::optional<std::string> property;
    std::optional<std::string> data;
    // When empty, the case expects success rather than a validation message.
    std::string expected;  // "" : registered
    Bytes body;
  };
  const Case cases[] = {
      {"33 characters", std::string(33, 'p'), std::nullopt,
       "Длина поля 'Дополнительный реквизит ОТР' превышает максимальную (до 32 символов).", {}},
      {"empty requisite: no message, no record", "", std::nullopt, "", {}},
      {"not Base64", std::nullopt, "@@@", "Поле 'Дополнительные данные ОТР' должно содержать данные в формате BASE64.",
       {}},
  };
  for (const auto& c : cases) {
    TestDevice kkt(t::fiscal_state(4, false, 6));
    docs_parser::ffd4::CurrentStateReport request;
    request.additionalProperty = c.property;
    request.additionalData = c.data;
    auto result = run_sync(current_state_report(kkt.device, request, false));
    // An empty requisite is neither refused nor recorded. The body comes out empty, so no data
    // block is sent, yet the report still starts once.
    if (c.expected.empty()) {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{}) << c.what << ": an empty body sends no block";
      EXPECT_EQ(kkt.payloads_of(t::kStartStateReport).size(), 1u);
      continue;
    }
    ASSERT_FALSE(result) << c.what;
    // A refusal must be a validation error whose details match the expected message exactly.
    const auto* refused = result.error().get<validation::ValidationError>();
    ASSERT_NE(refused, nullptr) << result.error();
    EXPECT_EQ(refused->details, c.expected) << c.what;
    // Validation happens before the report starts, so no command from the start command onward may
    // reach the register.
    EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartStateReport).empty()) << c.what;
  }
}

// The read-back parses as FFD 1.05, so the document number is still returned while the parsed
// document is dropped. Dropping it is not reported as a follow-up error.
TEST(Ffd4StateReport, AReportReadBackAsFfd105IsDropped) {
  // A drive still working in FFD 1.05 adds no 1209 = 4: the read-back parses as FFD 1.05.
  TestDevice kkt(t::fiscal_state(2, true, 6, std::nullopt, 12));
  auto result = run_sync(current_state_report(kkt.device, {}, false));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 13u);
  EXPECT_FALSE(result->document);
  EXPECT_FALSE(result->follow_up_error);
}

TEST(Ffd4StateReport, RefusedStatesGiveThePhaseTexts) {
  // The expected text is chosen by phase < 2. Phases 0 and 1 give the not-fiscalised text, which
  // allows only a registration report; phases 7 and 15 give the closed-drive text.
  for (const std::uint8_t phase : {0, 1, 7, 15}) {
    auto state = t::fiscal_state(4, false, 6);
    state.fs.life_phase = phase;
    TestDevice kkt(state);
    auto result = run_sync(current_state_report(kkt.device, {}, false));
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<DeviceError::InvalidFiscalStorageStateError>();
    ASSERT_NE(refused, nullptr) << result.error();
    EXPECT_EQ(refused->text, phase < 2 ? "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'."
                                       : "ФН закрыт, формирование фискальных документов невозможно.");
  }
}

}  // namespace
}  // namespace kkt_device::ffd4
