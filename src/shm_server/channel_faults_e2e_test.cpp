// The v3 channel keeps its word when a peer dies, through the running service: the service
// in-process with the channel threads of its start-up list, the emulator program on its pty (a
// fiscalised FFD 1.2 drive, its shift open) with its control socket, and shm-peer processes as
// 1C's clients, killed with SIGKILL where a 1C process dies. The verdicts are on the register's
// documents (its "registered" events) and on the replies: a receipt reported answered was
// registered once and got its own document back; one reported refused, or whose client died
// before it was taken, never registers.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/document/missing.hpp"  // the test service's flag, before the header that uses it
#include "api/one_c_test_support.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "platform/shared_mapping.hpp"
#include "service_fixture/service_fixture.hpp"
#include "shared_memory/channel.hpp"
#include "shared_memory/channel_fixture.hpp"
#include "shared_memory/exchange_state.hpp"
#include "shm_server/channel_e2e_support.hpp"
#include "testing/child_program.hpp"

namespace tessel_service::shared_mem {
namespace detail_channel_faults_e2e_test {

using namespace std::chrono_literals;
using namespace e2e;
using service_fixture::Options;
using service_fixture::ScratchFolder;
using service_fixture::ServiceFixture;
using tessel_shared_memory::testing::first_line;
using tessel_shared_memory::testing::generous;
using tessel_shared_memory::testing::PeerRun;
using tessel_shared_memory::testing::run_peer;
using tessel_shared_memory::testing::start_peer;
namespace xs = tessel_shared_memory::v2::exchange_state;

constexpr std::string_view kReceiptReply = R"({"status":"ok","response":{"response_xml":")";

// A cash sale of 1.50 whose one position is named `marker`, not printed.
std::string receipt(std::string_view marker) {
  const std::string package =
      R"(<CheckPackage><Parameters CashierName="Кассир" OperationType="1" TaxationSystem="0" /><Positions>)"
      R"(<FiscalString Name=")" + std::string(marker) +
      R"(" Quantity="1" PriceWithDiscount="1.5" AmountWithDiscount="1.5" VATRate="20" VATAmount="0.25" )"
      R"(MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions><Payments Cash="1.5" />)"
      R"(</CheckPackage>)";
  std::string quoted;
  for (const char c : package) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return api::testing::command_text("processReceipt", R"({"device_id":")" + std::string(kDevice) +
                                                          R"(","no_print":true,"receipt_data_xml":")" + quoted + "\"}");
}

// The value of attribute `name` of the document's output parameters in a receipt's reply ("" when
// it has none): CheckNumber is the document's number, FiscalSign its fiscal sign.
std::string attribute(std::string_view reply, std::string_view name) {
  const std::string start = " " + std::string(name) + R"(=\")";
  const auto at = reply.find(start);
  if (at == std::string_view::npos) return {};
  const auto from = at + start.size();
  const auto end = reply.find(R"(\")", from);
  return end == std::string_view::npos ? std::string() : std::string(reply.substr(from, end - from));
}

// The numbers of the documents among the register's events, in order.
std::vector<std::string> registered(const std::vector<std::string>& events) {
  std::vector<std::string> numbers;
  for (const auto& line : events)
    if (line.starts_with("registered ")) numbers.push_back(line.substr(11));
  return numbers;
}

// Whether the service's dispatcher ran a request that carries `marker`.
bool ran(const std::string& log, std::string_view marker) {
  for (const auto& line : api::testing::lines_of(log))
    if (line.find("sh_mem_3: ") != std::string::npos && line.find(marker) != std::string::npos) return true;
  return false;
}

// The service over a fiscalised register of interface 3.4 with its shift open, its device opened
// through the v3 channel, and the register's event stream subscribed from then on.
class SharedMemoryChannelFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    Options options;
    options.register_state = backend::fiscal::testing::with_drive_registration(backend::fiscal::testing::register_state(4, true));
    options.register_state->kkt.identification_version = "002";  // a register interface 3.4 opens
    options.emulator_args = {"--control", (folder_.path() / "control").string()};
    service_ = std::make_unique<ServiceFixture>(std::move(options));
    ASSERT_TRUE(service_->ready()) << service_->failure();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists("/dev/shm/" + service_->name_space() + std::string(kV3)); }))
        << "the v3 channel never appeared";
    const auto open = run_peer(generous({"exchange", "--print", "--text", R"({"version":"v3004","command":"open"})"}));
    ASSERT_EQ(reply_of(open), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
    events_ = std::make_unique<EventStream>(folder_.path() / "control");
    ASSERT_TRUE(events_->subscribed());
    (void)events_->lines_so_far();
  }

  // One receipt through shm-peer with waits no loaded machine runs out of.
  static PeerRun send_receipt(std::string_view marker) {
    return run_peer(generous({"exchange", "--print", "--text", receipt(marker)}));
  }

  ScratchFolder folder_{"channel_faults"};
  std::unique_ptr<ServiceFixture> service_;
  std::unique_ptr<EventStream> events_;
};

// A 1C process killed while it held the reply lock (here shm-peer hold-lock, killed with SIGKILL)
// after receipt FIRST was answered. Receipt SECOND is then either answered with its own document
// — a new number and fiscal sign, registered once — or refused as never run and never
// registered; never answered with FIRST's reply while the register registers SECOND. The channel
// goes on: receipt THIRD is answered with its own document.
TEST_F(SharedMemoryChannelFaults, AReceiptAfterAReplyLockHolderDiedGetsItsOwnReplyOrNeverRuns) {
  const auto first = reply_of(send_receipt("first-receipt"));
  ASSERT_TRUE(first.starts_with(kReceiptReply)) << first;
  const auto first_number = attribute(first, "CheckNumber");
  const auto first_sign = attribute(first, "FiscalSign");
  ASSERT_FALSE(first_sign.empty()) << first;
  ASSERT_EQ(registered(events_->lines_so_far()), std::vector<std::string>{first_number});

  auto holder = start_peer({"hold-lock", std::to_string(tessel_shared_memory::v2::kReplyLock)});
  ASSERT_EQ(first_line(*holder), "held");
  holder->stop(SIGKILL);

  const auto second = send_receipt("second-receipt");
  const auto third = reply_of(send_receipt("third-receipt"));
  // THIRD's reply came after every register event before it.
  const auto documents = registered(events_->lines_so_far());
  const auto log = service_->log_text();

  ASSERT_FALSE(second.lines.empty());
  const auto& said = second.lines.front();
  std::vector<std::string> expected;
  if (said.starts_with("ok ")) {
    const auto reply = reply_of(second);
    EXPECT_TRUE(reply.starts_with(kReceiptReply)) << reply;
    EXPECT_NE(attribute(reply, "CheckNumber"), first_number) << "SECOND was answered with FIRST's document: " << reply;
    EXPECT_NE(attribute(reply, "FiscalSign"), first_sign) << "SECOND was answered with FIRST's fiscal sign: " << reply;
    expected.push_back(attribute(reply, "CheckNumber"));
  } else {
    // Refused: a call that never ran, so 1C may repeat it; not an unknown outcome.
    EXPECT_TRUE(said.starts_with("error ")) << said;
    EXPECT_FALSE(ran(log, "second-receipt")) << log;
  }
  EXPECT_TRUE(third.starts_with(kReceiptReply)) << third;
  EXPECT_NE(attribute(third, "CheckNumber"), first_number) << third;
  expected.push_back(attribute(third, "CheckNumber"));
  // Each answered receipt registered once, with the number its reply gives; nothing else did.
  EXPECT_EQ(documents, expected) << "SECOND: " << ::testing::PrintToString(second.lines);
  EXPECT_EQ(service_->stop(), 0);
}

// Client A's call is taken and held at the register lock, and A's client stops waiting at its
// ceiling (1 ms), so the client lock is free. Client B offers a receipt, waiting for the take as
// long as a minute; once the offer shows in the channel's state word, B is killed. When the
// service is free again B's receipt never runs (its client is gone: nobody would learn its
// outcome, and a 1C that repeats it would register twice), and the channel answers receipt C.
TEST_F(SharedMemoryChannelFaults, AnOfferWhoseClientWasKilledWhileTheServiceWasBusyNeverRuns) {
  auto context = service_->context();
  ASSERT_TRUE(context);
  // The state word of the channel, read as 1C's clients read it.
  auto config = tessel_shared_memory::v2::channel_config(kV3);
  ASSERT_TRUE(config) << config.error().display();
  auto mapping = platform::SharedMapping::open(*config);
  ASSERT_TRUE(mapping) << mapping.error().message;
  const auto state = mapping->header_word(xs::kStateWord);

  HeldRegister held(*context);
  ASSERT_TRUE(held.taken());
  // A shift opening while the shift is open: it needs the register lock, and the register
  // refuses it without a document.
  const std::string a = api::testing::command_text(
      "openShift", R"({"device_id":"ORMIX_KKT_0","request_xml":"<Parameters CashierName=\"Иванов\"/>"})");
  const auto first = run_peer({"exchange", "--text", a, "--chunk-ms", "60000", "--ceiling-ms", "1"});
  EXPECT_EQ(first.status, 1) << ::testing::PrintToString(first.lines);
  // A's call was taken: the channel thread runs it, and it waits for the register lock.
  ASSERT_TRUE(service_->wait_for_log("sh_mem_3: " + a, 60s));
  ASSERT_TRUE(eventually([&] { return context->service_object.kkt_lock->waiters() >= 1; }));

  const std::uint32_t before = state.load();
  auto b = start_peer({"exchange", "--print", "--text", receipt("receipt-of-a-killed-client"), "--chunk-ms", "60000"});
  ASSERT_TRUE(eventually([&] {
    const std::uint32_t word = state.load();
    return xs::phase(word) == xs::Phase::Offered && xs::ticket(word) != xs::ticket(before);
  })) << "B's offer never showed: state word " << state.load();
  const std::uint32_t offered = state.load();
  b->stop(SIGKILL);
  held.release();

  // Nobody but the service changes the word now: it has dealt with B's offer once the word moves
  // on. C only starts then, so that C's own start never decides B's fate.
  EXPECT_TRUE(eventually([&] { return state.load() != offered; }))
      << "the service left the offer of a killed client standing: state word " << offered;
  const auto c = reply_of(send_receipt("receipt-after-the-killed-client"));
  const auto documents = registered(events_->lines_so_far());
  const auto log = service_->log_text();

  EXPECT_TRUE(c.starts_with(kReceiptReply)) << c;
  // Had B's receipt run, it would have run before C's, whose reply came after every event before it.
  EXPECT_EQ(documents, std::vector<std::string>{attribute(c, "CheckNumber")}) << "the register registered B's receipt";
  EXPECT_FALSE(ran(log, "receipt-of-a-killed-client")) << log;
  EXPECT_TRUE(ran(log, "receipt-after-the-killed-client")) << log;
  EXPECT_EQ(service_->stop(), 0);
}

}  // namespace detail_channel_faults_e2e_test
}  // namespace tessel_service::shared_mem
