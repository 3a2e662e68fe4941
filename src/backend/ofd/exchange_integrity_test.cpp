// The two tasks together, against peers that misbehave: whatever the operator and the marking
// system do (and a shut-down in the middle of an exchange), every document ends confirmed exactly
// once and every notification answered exactly once; and the register stays free for other
// callers while a message travels.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "backend/ofd/exchange_test_support.hpp"
#include "backend/ofd/ism_task.hpp"
#include "backend/ofd/ofd_task.hpp"
#include "backend/ofd/start.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_device/fs_state.hpp"

namespace backend::ofd::detail_exchange_integrity_test {

using namespace backend::ofd::testing;

constexpr int kCount = 12;

// Each misbehaviour of the fakes' repertoire, one connection after the other: a connection's first
// request is answered, its second meets the misbehaviour, and a third (after a misbehaviour the
// client survives) finds the connection closed. At most 10 receipts come back over these
// connections, so every one of them is used before the drive is drained.
const std::vector<fake_operator::Step> kMisbehaviours{
    {Behaviour::NeverAnswer},   {Behaviour::CloseAfterReading}, {Behaviour::HalfContainer},
    {Behaviour::ForeignKind},   {Behaviour::TwoContainers},     {Behaviour::DelayedAnswer, 50ms},
    {Behaviour::OtherDocument}, {Behaviour::NeverAnswer},
};

std::map<std::uint32_t, int> once_each(int count) {
  std::map<std::uint32_t, int> out;
  for (int i = 1; i <= count; ++i) out[static_cast<std::uint32_t>(i)] = 1;
  return out;
}

TEST(ExchangeIntegrity, NothingIsLostOrConfirmedTwiceWhateverThePeersDo) {
  FakeServer operator_fake(ContainerKind::Operator);
  FakeServer marking_fake(ContainerKind::MarkingSystem);
  // The first connection of each delays its answer past the shut-down that follows.
  operator_fake.script({{Behaviour::DelayedAnswer, 1500ms}});
  marking_fake.script({{Behaviour::DelayedAnswer, 1500ms}});
  for (const auto& step : kMisbehaviours) {
    const fake_operator::ConnectionScript script{{Behaviour::Answer}, step, {Behaviour::CloseAfterReading}};
    operator_fake.script(script);
    marking_fake.script(script);
  }
  auto state = drive_with_notifications(kCount);
  state.archive.documents = drive_with_documents(kCount, 4).archive.documents;
  point_ofd_at(state, operator_fake.port());
  point_ism_at(state, marking_fake.port());
  auto accepted = std::make_shared<AcceptedReceipts>();
  TestDevice kkt(state, counting_receipts(accepted));
  TestStorage db;
  db.add_drive();
  const auto options = quick_options(30ms, 200ms);

  {
    // Shut down while both peers hold a request unanswered.
    Runtime rt;
    rt.adopt(start(rt.executor(), rt.token, kkt.device, db.storage(), options));
    ASSERT_TRUE(operator_fake.wait_for_requests(1, 10s));
    ASSERT_TRUE(marking_fake.wait_for_requests(1, 10s));
    ASSERT_TRUE(rt.stop());
  }
  EXPECT_TRUE(accepted->documents_now().empty());
  EXPECT_TRUE(accepted->notifications_now().empty());

  Runtime rt;
  rt.adopt(start(rt.executor(), rt.token, kkt.device, db.storage(), options));
  const bool drained = eventually(
      [&] {
        const auto s = kkt.state();
        bool all_confirmed = true;
        for (const auto& [number, document] : s.archive.documents) all_confirmed = all_confirmed && document.confirmed;
        return all_confirmed && s.marking.notifications.empty();
      },
      30s);
  ASSERT_TRUE(rt.stop());
  ASSERT_TRUE(drained);

  EXPECT_EQ(accepted->documents_now(), once_each(kCount));
  EXPECT_EQ(accepted->notifications_now(), once_each(kCount));
  // Every misbehaviour was met: one connection each after the one cut short, then the drain.
  EXPECT_GE(operator_fake.connections(), kMisbehaviours.size() + 2);
  EXPECT_GE(marking_fake.connections(), kMisbehaviours.size() + 2);
  EXPECT_TRUE(operator_fake.violations().empty()) << operator_fake.violations().front();
  EXPECT_TRUE(marking_fake.violations().empty()) << marking_fake.violations().front();
}

struct Kind {
  const char* name;
  ContainerKind kind;
};

class RegisterDuringAnExchange : public ::testing::TestWithParam<Kind> {};

TEST_P(RegisterDuringAnExchange, AnotherOperationCompletesWhileThePeerDelays) {
  FakeServer fake(GetParam().kind);
  fake.script({{Behaviour::DelayedAnswer, 1s}});
  const bool marking = GetParam().kind == ContainerKind::MarkingSystem;
  auto state = marking ? drive_with_notifications(1) : drive_with_documents(1);
  marking ? point_ism_at(state, fake.port()) : point_ofd_at(state, fake.port());
  TestDevice kkt(state);
  TestStorage db;
  db.add_drive();
  const auto options = quick_options();

  auto pass = std::async(std::launch::async, [&] {
    util::CancellationToken token;
    return marking ? run_sync(ism_exchange_pass(token, kkt.device, db.storage(), options))
                   : run_sync(ofd_exchange_pass(token, kkt.device, options));
  });
  ASSERT_TRUE(fake.wait_for_requests(1, 5s));
  const auto asked = std::chrono::steady_clock::now();
  auto status = run_sync(kkt_device::fs_get_status(kkt.device));
  EXPECT_TRUE(status) << status.error();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
  EXPECT_EQ(pass.wait_for(0s), std::future_status::timeout);  // the exchange still waits

  EXPECT_TRUE(pass.get());
  const auto s = kkt.state();
  EXPECT_TRUE(marking ? s.marking.notifications.empty() : s.archive.documents.at(1).confirmed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegisterDuringAnExchange,
                         ::testing::Values(Kind{"Operator", ContainerKind::Operator},
                                           Kind{"MarkingSystem", ContainerKind::MarkingSystem}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace backend::ofd::detail_exchange_integrity_test
