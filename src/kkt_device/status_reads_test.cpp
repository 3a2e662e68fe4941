// The current-status reads in one frame: the same values and commands as the separate reads, the
// archive phase reading the status only, the first failure ending the frame with its own error,
// and the port opened and closed once per frame.

#include "kkt_device/status_reads.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "kkt_device/test_support.hpp"
#include "kkt_emulator/loopback_transport.hpp"
#include "util/time.hpp"

namespace kkt_device {
namespace {

using kkt_commands::FiscalStorageError;
using testing::Commands;
using testing::command_error;
using testing::fs_command;
using testing::kCancel;
using testing::kShiftState;
using testing::kStatus;
using testing::run_sync;
using testing::TestDevice;

constexpr std::uint16_t kExchangeRead = fs_command(0x20);
constexpr std::uint16_t kShiftProbe = fs_command(0x15);

// A drive in `phase` with shift 7 (receipt 4) opened `hours_ago` hours ago, or closed when
// `hours_ago` is negative; documents 5 and 6 wait for the operator.
kkt_emulator::State drive_for_status(std::uint8_t phase, int hours_ago) {
  kkt_emulator::State state;
  state.fs.life_phase = phase;
  state.fs.shift_open = hours_ago >= 0;
  state.fs.shift_number = 7;
  state.fs.receipt_number = 4;
  state.fs.last_document_number = 6;
  state.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix() - hours_ago * 3600);
  for (std::uint32_t number : {5u, 6u}) {
    auto& document = state.archive.documents[number];
    document.type = 3;
    document.date_time = 1710487800 + number * 60;
  }
  return state;
}

// A device over the emulated register whose transport counts the port's opens and closes.
struct CountedDevice {
  explicit CountedDevice(kkt_emulator::State state) : kkt(std::move(state)) {
    auto link = std::make_unique<kkt_emulator::LoopbackTransport>(kkt.emulator, kkt.clock);
    transport = link.get();
    run_sync(kkt.device.replace_session(kkt_session::Session(std::move(link), kkt.clock)));
  }

  TestDevice kkt;
  kkt_emulator::LoopbackTransport* transport = nullptr;  // owned by the device's session
};

// What the separate operations read, one frame each, in the combined read's order.
StatusReads separate_reads(const Device& device, ExchangeRead exchange) {
  StatusReads reads;
  reads.status = run_sync(fs_get_status(device)).value();
  if (reads.archive()) return reads;
  if (exchange == ExchangeRead::before_shift) reads.exchange = run_sync(ofd::get_exchange_status(device)).value();
  const auto parameters = run_sync(fs_get_shift_parameters(device)).value();
  reads.shift = StatusReads::Shift{parameters, run_sync(fs_get_shift_state(device)).value()};
  return reads;
}

TEST(ReadCurrentStatus, OneFrameGivesWhatTheSeparateReadsGive) {
  struct Case {
    const char* what;
    kkt_emulator::State state;
    ExchangeRead exchange;
    Commands commands;
    std::optional<ShiftState> shift_state;
  };
  const Case cases[] = {
      {"open shift, exchange",
       drive_for_status(3, 2),
       ExchangeRead::before_shift,
       {kStatus, kExchangeRead, kShiftState, kStatus, kShiftProbe, kCancel},
       ShiftState::Opened},
      {"open shift, no exchange",
       drive_for_status(3, 2),
       ExchangeRead::skip,
       {kStatus, kShiftState, kStatus, kShiftProbe, kCancel},
       ShiftState::Opened},
      {"expired shift",
       drive_for_status(3, 25),
       ExchangeRead::before_shift,
       {kStatus, kExchangeRead, kShiftState, kStatus, kShiftProbe, kCancel},
       ShiftState::Expired},
      {"closed shift", drive_for_status(3, -1), ExchangeRead::before_shift,
       {kStatus, kExchangeRead, kShiftState, kStatus}, ShiftState::Closed},
      {"archive phase", drive_for_status(kArchivePhase, -1), ExchangeRead::before_shift, {kStatus}, std::nullopt},
  };
  for (const auto& c : cases) {
    CountedDevice counted(c.state);
    auto& kkt = counted.kkt;
    auto reads = run_sync(read_current_status(kkt.device, c.exchange));
    ASSERT_TRUE(reads) << c.what << ": " << reads.error();
    EXPECT_EQ(kkt.commands(), c.commands) << c.what;
    EXPECT_EQ(counted.transport->opens(), 1) << c.what;
    EXPECT_EQ(counted.transport->closes(), 1) << c.what;
    EXPECT_EQ(reads->status.last_document_number, 6u) << c.what;
    EXPECT_EQ(reads->shift ? std::optional(reads->shift->state) : std::nullopt, c.shift_state) << c.what;
    const bool exchange_read = c.exchange == ExchangeRead::before_shift && c.shift_state;
    ASSERT_EQ(reads->exchange.has_value(), exchange_read) << c.what;
    if (exchange_read) {
      EXPECT_EQ(reads->exchange->message_count, 2) << c.what;
      EXPECT_EQ(reads->exchange->first_document_number, 5u) << c.what;
    }
    if (reads->shift) {
      EXPECT_EQ(reads->shift->parameters, (ShiftParameters{c.state.fs.shift_open, 7, 4})) << c.what;
    }
    EXPECT_EQ(kkt.state().fs.current_document, 0) << c.what << ": the probe leaves no document open";

    const auto separate = separate_reads(kkt.device, c.exchange);
    EXPECT_EQ(*reads, separate) << c.what;
    Commands twice = c.commands;
    twice.insert(twice.end(), c.commands.begin(), c.commands.end());
    EXPECT_EQ(kkt.commands(), twice) << c.what << ": the separate reads send the same commands";
  }
}

// A refusal of the n-th command of an open shift's frame is that read's error; nothing after it
// is sent, the port is closed and the next operation runs.
TEST(ReadCurrentStatus, TheFirstFailureEndsTheFrameWithItsError) {
  const Commands all = {kStatus, kExchangeRead, kShiftState, kStatus, kShiftProbe, kCancel};
  struct Case {
    const char* what;
    int passed;  // commands answered before the refusal
    Commands sent;
  };
  const Case cases[] = {
      {"the drive's status", 0, {kStatus}},
      {"the exchange status", 1, {kStatus, kExchangeRead}},
      {"the shift parameters", 2, {kStatus, kExchangeRead, kShiftState}},
      {"the shift check's status", 3, {kStatus, kExchangeRead, kShiftState, kStatus}},
      {"the shift probe, cancelled still", 4, all},
  };
  for (const auto& c : cases) {
    CountedDevice counted(drive_for_status(3, 2));
    auto& kkt = counted.kkt;
    kkt.pass(c.passed);
    kkt.reply(0, 0x02);
    auto failed = run_sync(read_current_status(kkt.device, ExchangeRead::before_shift));
    ASSERT_FALSE(failed) << c.what;
    const auto* refusal = command_error<FiscalStorageError>(failed.error());
    ASSERT_NE(refusal, nullptr) << c.what << ": " << failed.error();
    EXPECT_EQ(refusal->code, 0x02) << c.what;
    EXPECT_EQ(kkt.commands(), c.sent) << c.what;
    EXPECT_EQ(counted.transport->opens(), 1) << c.what;
    EXPECT_EQ(counted.transport->closes(), 1) << c.what;
    EXPECT_TRUE(run_sync(read_current_status(kkt.device, ExchangeRead::before_shift))) << c.what;
  }
}

TEST(ReadCurrentStatus, NoConnectionSendsNothing) {
  TestDevice kkt(drive_for_status(3, 2));
  kkt.disconnect();
  auto failed = run_sync(read_current_status(kkt.device, ExchangeRead::before_shift));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), DeviceError::no_connection());
  EXPECT_TRUE(kkt.commands().empty());
}

}  // namespace
}  // namespace kkt_device
