// FFD 1.05 report on the current state of settlements through the emulated register.

#include "kkt_device/ffd2/state_report.hpp"

#include <gtest/gtest.h>

#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"

namespace kkt_device::ffd2 {
namespace {

using testing::Bytes;
using testing::run_sync;
using testing::TestDevice;
namespace t = testing;

TEST(Ffd2StateReport, WithTheShiftOpenCarriesItsNumber) {
  // The report's shift number checked below is the 17 given to this emulated state, not the 3 set
  // in the request.
  TestDevice kkt(t::fiscal_state(2, true, 17, t::registration_with(false, std::nullopt), 50));
  std::vector<bool> heard;
  // The listener records the flag passed for each registered document; exactly one false is
  // expected at the end.
  kkt.device.set_document_listener([&](bool ffd12) { heard.push_back(ffd12); });
  docs_parser::ffd2::CurrentStateReport request;
  request.shiftNumber = 3;  // replaced by the drive's open shift
  request.retailAddress = "ул. Ленина, 1";

  // The trailing false asks for no printing, so the request needs no user, address or place.
  auto result = run_sync(current_state_report(kkt.device, request, false));
  ASSERT_TRUE(result) << result.error();
  // Status, shift state and a parameter read come before anything is written, then a second
  // status, the start, one data block, the finish and the read-back of the registered report.
  EXPECT_EQ(kkt.commands(),
            (std::vector<std::uint16_t>{t::kStatus, t::kShiftState, t::kReadParameter, t::kStatus, t::kStartStateReport,
                                        t::kDataBlock, t::kFinishStateReport, t::kReadBack}));
  // Only the data block carries a payload; both the start and the finish are sent empty.
  EXPECT_EQ(kkt.payloads_of(t::kStartStateReport), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(kkt.payloads_of(t::kFinishStateReport), std::vector<Bytes>{Bytes{}});
  // With the shift open the block is longer than the closed-shift block in the next test, which
  // holds just these first five bytes.
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{t::hex("B9 04 01 00 02  0E 04 04 00 11 00 00 00")});
  EXPECT_EQ(result->document_number, 51u);
  EXPECT_FALSE(result->follow_up_error);
  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<docs_parser::ffd2::CurrentStateReport>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fiscalDocumentNumber, 51u);
  EXPECT_EQ(report->shiftNumber, 17u);
  EXPECT_EQ(report->retailAddress, "ул. Ленина, 1") << "taken from the request";
  // The request gave no user, and none is expected back.
  EXPECT_FALSE(report->user);
  EXPECT_EQ(heard, std::vector<bool>{false});
}

// With the shift closed the report still registers, and the data block shrinks to the first five
// bytes alone.
TEST(Ffd2StateReport, WithTheShiftClosedWritesOnlyTheVersion) {
  TestDevice kkt(t::fiscal_state(2, false, 17));
  auto result = run_sync(current_state_report(kkt.device, {}, false));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{t::hex("B9 04 01 00 02")});
  EXPECT_EQ(result->document_number, 1u);
  EXPECT_TRUE(result->document);
}

// Printing makes the user name, settlement address and settlement place mandatory. For an empty
// request the refusal lists all three in that order and counts 3, and the report is never started;
// without printing the same empty request registers.
TEST(Ffd2StateReport, PrintedReportsNeedUserAddressAndPlace) {
  struct Case {
    bool print;
    std::string expected;
  };
  const Case cases[] = {
      {false, ""},
      {true,
       "Отсутствует обязательное поле 'Наименование пользователя'. "
       "Отсутствует обязательное поле 'Адрес расчетов'. "
       "Отсутствует обязательное поле 'Место расчетов'."},
  };
  for (const auto& c : cases) {
    TestDevice kkt(t::fiscal_state(2, true, 1));
    auto result = run_sync(current_state_report(kkt.device, {}, c.print));
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << result.error();
      continue;
    }
    ASSERT_FALSE(result);
    // The refusal must be a validation error, not a device-state error.
    const auto* refused = result.error().get<validation::ValidationError>();
    ASSERT_NE(refused, nullptr) << result.error();
    EXPECT_EQ(refused->count, 3u);
    EXPECT_EQ(refused->details, c.expected);
    // from_first yields the commands from the first start onward; empty means the report was never
    // started.
    EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartStateReport).empty());
  }
}

// Only the drive's phase decides. Phase 3 succeeds with the shift open or closed, phase 1 gets the
// not-fiscalised text, and phases 7 and 15 get the closed-drive text even with the shift open.
TEST(Ffd2StateReport, OnlyThePhaseRuleApplies) {
  struct Case {
    std::uint8_t phase;
    bool shift_open;
    std::string text;  // "" : registered
  };
  const Case cases[] = {
      {3, true, ""},
      {3, false, ""},
      {1, false, "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'."},
      {7, false, "ФН закрыт, формирование фискальных документов невозможно."},
      {15, true, "ФН закрыт, формирование фискальных документов невозможно."},
  };
  for (const auto& c : cases) {
    auto state = t::fiscal_state(2, c.shift_open, 2);
    // Only the life phase is overridden after the state is built.
    state.fs.life_phase = c.phase;
    TestDevice kkt(state);
    auto result = run_sync(current_state_report(kkt.device, {}, false));
    if (c.text.empty()) {
      EXPECT_TRUE(result) << result.error();
      continue;
    }
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<DeviceError::InvalidFiscalStorageStateError>();
    ASSERT_NE(refused, nullptr) << result.error();
    EXPECT_EQ(refused->text, c.text);
    EXPECT_TRUE(t::from_first(kkt.commands(), t::kStartStateReport).empty());
  }
}

// A shift-state reply of the wrong length ends the operation as a command error right after the
// shift-state command. The emulated drive's last document number stays 0, so nothing was
// registered.
TEST(Ffd2StateReport, AShiftStateAnswerOfTheWrongLengthRegistersNothing) {
  TestDevice kkt(t::fiscal_state(2, true, 2));
  kkt.pass(1);                                   // the status
  kkt.reply(0x00, 0x00, t::hex("01 02 00 01"));  // the shift state, one byte short
  auto result = run_sync(current_state_report(kkt.device, {}, false));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().get<kkt_commands::KktCommandError>(), nullptr) << result.error();
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{t::kStatus, t::kShiftState}));
  EXPECT_EQ(kkt.state().fs.last_document_number, 0u);
}

}  // namespace
}  // namespace kkt_device::ffd2
