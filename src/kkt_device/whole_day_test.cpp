// A whole working day of an FFD 1.2 register, as the service drives it, against the kkt-emulator
// program over its pty (the real serial transport and link session): registration, shift
// opening, receipts with and without marked goods, a correction, the settlement-state report,
// shift closing and the closing of the fiscal drive. The emulated operator confirms every
// document at once, as an operator that answers does, so the drive may be closed at the end.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kkt_commands/fs/service.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/ffd4/close_fiscal_storage.hpp"
#include "kkt_device/ffd4/correction.hpp"
#include "kkt_device/ffd4/receipt.hpp"
#include "kkt_device/ffd4/receipt_itemwise.hpp"
#include "kkt_device/ffd4/receipt_test_support.hpp"
#include "kkt_device/ffd4/registration_report.hpp"
#include "kkt_device/ffd4/shift.hpp"
#include "kkt_device/ffd4/state_report.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_session/session.hpp"

namespace kkt_device {
namespace {

namespace doc = docs_parser::ffd4;
using testing::goods;
using testing::run_sync;

// The registration of the day: "Shop" in its store selling marked goods, attended, with an
// operator, without encryption, on the general tax system alone.
doc::FiscalReport day_registration() {
  auto r = testing::registration_request<doc::FiscalReport>();
  r.user = "Shop";
  r.retailPlace = "Store";
  r.taxationTypes = std::vector<std::uint32_t>{0};
  r.encryptionSign = false;
  r.serviceSign = true;
  r.markingSign = true;
  return r;
}

template <class Doc>
const Doc& document_of(const Ffd4Registration& registration) {
  EXPECT_TRUE(registration.document);
  return std::get<Doc>(*registration.document);
}

// What a registered step must give: its number, its document read back, no problem afterwards.
void expect_registered(const Result<Ffd4Registration>& result, std::uint32_t number) {
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, number);
  EXPECT_TRUE(result->document) << "document " << number << " read back";
  EXPECT_FALSE(result->follow_up_error) << *result->follow_up_error;
}

TEST(WholeDay, AnFfd12RegisterFromRegistrationToTheClosedFiscalDrive) {
  testing::EmulatorLink link({"--auto-confirm"});
  ASSERT_TRUE(link.ready());

  Device device(std::make_shared<kkt_config::ConfigStore>(link.dir() / "resources", std::vector<std::string>{}));
  run_sync(device.replace_session(link.session()));
  std::vector<bool> notified;
  device.set_document_listener([&](bool ffd12) { notified.push_back(ffd12); });

  auto registered = run_sync(ffd4::registration_report(device, day_registration()));
  expect_registered(registered, 1);
  EXPECT_EQ(document_of<doc::FiscalReport>(*registered).markingSign, true);

  doc::OpenShift opening;
  opening.operator_ = "Ivanov";
  opening.operatorInn = "500100732259";
  auto opened = run_sync(ffd4::open_shift(device, opening, false));
  expect_registered(opened, 2);
  EXPECT_EQ(document_of<doc::OpenShift>(*opened).shiftNumber, 1u);

  auto tea = testing::cash_sale<doc::Receipt>(150, {goods("Tea", 150)});
  auto receipt = run_sync(ffd4::make_receipt(device, tea, false));
  expect_registered(receipt, 3);
  EXPECT_EQ(document_of<doc::Receipt>(*receipt).totalSum, 150u);

  // Marked milk beside unmarked bread: the milk goes with its checked code.
  auto marked = testing::cash_sale<doc::Receipt>(250, {goods("Milk", 100), goods("Bread", 150)});
  const ffd4::ItemMarkingData milk_code{{0x30, 0x31, 0x32}, "P1", 1, 1, 15};
  auto with_marking = run_sync(ffd4::make_receipt_itemwise(device, marked, ffd4::ReceiptMarkingRequisites::of(marked),
                                                           {milk_code, std::nullopt}, false));
  expect_registered(with_marking, 4);
  EXPECT_EQ(document_of<doc::Receipt>(*with_marking).checkMarkingCodeResult, std::vector<std::uint8_t>{0});

  auto correction = testing::cash_sale<doc::ReceiptCorrection>(150, {goods("Tea", 150)});
  correction.correctionType = 0;
  correction.correctionBase = doc::CorrectionBase{std::nullopt, "PR-1"};
  auto corrected = run_sync(ffd4::make_correction_receipt(device, correction, false));
  expect_registered(corrected, 5);

  auto state = run_sync(ffd4::current_state_report(device, doc::CurrentStateReport{}, false));
  expect_registered(state, 6);

  doc::CloseShift closing;
  closing.operator_ = "Ivanov";
  closing.invalidMarkingCodeSigns = 0;
  closing.invalidRequestOrNotificationSigns = 0;
  auto closed = run_sync(ffd4::close_shift(device, closing, false));
  expect_registered(closed, 7);

  // Every document was confirmed by the operator: the drive may be closed.
  doc::CloseArchive archive;
  archive.user = "Shop";
  archive.operator_ = "Ivanov";
  archive.retailAddress = "Moscow";
  archive.retailPlace = "Store";
  archive.kktRegId = "0000000001054223";
  auto drive_closed = run_sync(ffd4::close_fiscal_storage(device, archive));
  expect_registered(drive_closed, 8);

  auto status = run_sync(device.run([](kkt_session::OpenSession& open) {
    return lift(kkt_commands::fs::service::get_fs_status(open));
  }));
  ASSERT_TRUE(status) << status.error();
  EXPECT_GT(status->life_phase, 3) << "the drive is closed";
  EXPECT_FALSE(status->shift_is_opened);
  EXPECT_EQ(status->last_document_number, 8u);
  EXPECT_EQ(notified, std::vector<bool>(8, true)) << "every document told to the listener as FFD 1.2";
  EXPECT_EQ(link.program().stop(), 0);
}

}  // namespace
}  // namespace kkt_device
