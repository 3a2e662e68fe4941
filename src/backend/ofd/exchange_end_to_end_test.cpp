// The two tasks started as the service starts them, over the real serial link: the kkt-emulator
// program on its pty pointed at the fake-operator program's operator and marking system. FFD 1.2
// receipts with marked goods, registered by the document builders, wake both tasks, which carry
// every document to the operator and every notification to the marking system.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend/ofd/exchange_test_support.hpp"
#include "backend/ofd/start.hpp"
#include "fake_operator/program.hpp"
#include "kkt_device/ffd4/receipt_itemwise.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_device/marking.hpp"
#include "kkt_device/ofd_exchange.hpp"

namespace backend::ofd::detail_exchange_end_to_end_test {

using namespace backend::ofd::testing;
namespace ffd4 = kkt_device::ffd4;

// Whether the drive holds neither a message for the operator nor a notification.
bool drained(const kkt_device::Device& device) {
  auto messages = run_sync(kkt_device::ofd::get_exchange_status(device));
  auto notifications = run_sync(kkt_device::marking::get_marking_status(device));
  return messages && notifications && messages->message_count == 0 && notifications->pending_count == 0;
}

TEST(ExchangeEndToEnd, MarkedReceiptsReachTheOperatorAndTheMarkingSystem) {
  fake_operator::testing::FakeOperatorProgram peers("0,1");
  ASSERT_EQ(peers.ports().size(), 2u);
  kkt_device::testing::EmulatorLink link(
      {"--ofd-address", "127.0.0.1:" + std::to_string(peers.ports().at(0)), "--ism-address",
       "127.0.0.1:" + std::to_string(peers.ports().at(1))},
      kkt_emulator::State{});
  ASSERT_TRUE(link.ready());

  kkt_device::Device device(
      std::make_shared<kkt_config::ConfigStore>(link.dir() / "resources", std::vector<std::string>{}));
  run_sync(device.replace_session(link.session()));
  auto report = kkt_device::testing::shop_registration_report();
  report.offlineMode = false;  // works with the operator
  ASSERT_TRUE(run_sync(kkt_device::testing::register_and_open_shift(device, report,
                                                                  kkt_device::testing::marking_registration())));
  TestStorage db;
  db.add_drive();

  Runtime rt;
  auto tasks = start(rt.executor(), rt.token, device, db.storage(), quick_options());
  const auto ofd_notify = tasks.ofd_notify;
  const auto ism_notify = tasks.ism_notify;
  rt.adopt(std::move(tasks));

  constexpr int kReceipts = 3;
  for (int i = 0; i < kReceipts; ++i) {
    SCOPED_TRACE(i);
    // Both tasks wait between passes: the receipt's wake-up reaches them.
    ASSERT_TRUE(eventually([&] { return ofd_notify.waiters() == 1 && ism_notify.waiters() == 1; }));
    auto sale = kkt_device::testing::cash_sale<docs_parser::ffd4::Receipt>(
        250, {kkt_device::testing::goods("Milk", 100), kkt_device::testing::goods("Bread", 150)});
    const ffd4::ItemMarkingData milk{{0x30, 0x31, static_cast<std::uint8_t>(0x30 + i)}, "P1", 1, 1, 15};
    auto registered = run_sync(
        ffd4::make_receipt_itemwise(device, sale, ffd4::ReceiptMarkingRequisites::of(sale), {milk, std::nullopt}, false));
    ASSERT_TRUE(registered) << registered.error();
    ASSERT_TRUE(eventually([&] { return drained(device); }, 20s));
  }
  ASSERT_TRUE(rt.stop());

  auto state = kkt_emulator::load_state(link.state_file());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->archive.documents.size(), 2u + kReceipts);
  for (const auto& [number, document] : state->archive.documents) EXPECT_TRUE(document.confirmed) << number;
  EXPECT_TRUE(state->marking.notifications.empty());
  EXPECT_EQ(state->marking.next_notification, 1u + kReceipts);
}

}  // namespace backend::ofd::detail_exchange_end_to_end_test
