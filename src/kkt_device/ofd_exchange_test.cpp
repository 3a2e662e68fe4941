// The drive's steps of the operator exchange: the exchange status, and reading out a message on
// the caller's session with the status bits deciding the commands before the read.

#include "kkt_device/ofd_exchange.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/test_register.hpp"
#include "kkt_device/test_support.hpp"

namespace kkt_device::ofd {
namespace {

using kkt_commands::FiscalStorageError;
using kkt_commands::WrongResponseLength;
using kkt_commands::testing::hex;
using testing::Bytes;
using testing::Commands;
using testing::command_error;
using testing::run_sync;
using testing::TestDevice;

constexpr std::uint16_t kExchangeStatus = 0x2002;
constexpr std::uint16_t kTransport = 0x2102;
constexpr std::uint16_t kBegin = 0x2202;
constexpr std::uint16_t kBlock = 0x2302;
constexpr std::uint16_t kCancelRead = 0x2402;
constexpr std::uint16_t kEnd = 0x2502;
constexpr std::uint16_t kVersions = 0x3A02;

constexpr std::uint32_t kDocumentTime = 1710487800;  // 2024-03-15 10:30 Moscow

// A drive holding one unacknowledged receipt whose message (the emulator's 8-byte head and the
// document's bytes) is `message_size` bytes long.
kkt_emulator::State unsent_document(std::size_t message_size) {
  kkt_emulator::State state;
  state.fs.life_phase = 3;
  kkt_emulator::StoredDocument document;
  document.type = 3;
  document.date_time = kDocumentTime;
  document.tlv = Bytes(message_size - 8, 0xA5);
  state.archive.documents[7] = document;
  state.fs.last_document_number = 7;
  return state;
}

// The message the emulator builds for document 7 of unsent_document.
Bytes message_of(std::size_t message_size) {
  Bytes message{'O', 'F', 'D', 0x01, 7, 0, 0, 0};
  message.resize(message_size, 0xA5);
  return message;
}

// read_ofd_message on a session opened as the exchange task opens it.
Result<std::optional<FsOfdMessage>> read_message(TestDevice& kkt) {
  return run_sync(kkt.device.run([](kkt_session::OpenSession& link) { return read_ofd_message(link); }));
}

TEST(OfdExchangeStatus, DecodesTheThirteenBytes) {
  TestDevice kkt(unsent_document(100));
  auto status = run_sync(get_exchange_status(kkt.device));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, (ExchangeStatus{0x02, false, 1, 7, kDocumentTime}));
  EXPECT_EQ(kkt.commands(), Commands{kExchangeStatus});

  kkt.reply(0, 0, hex("05 01 03 00 2A 00 00 00 18 03 0F 0A 1E"));
  EXPECT_EQ(run_sync(get_exchange_status(kkt.device)).value(), (ExchangeStatus{0x05, true, 3, 42, kDocumentTime}));
  kkt.reply(0, 0, hex("00 00 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(run_sync(get_exchange_status(kkt.device)).value(), (ExchangeStatus{}));
  kkt.reply(0, 0, hex("00 02 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_FALSE(run_sync(get_exchange_status(kkt.device)).value().reading) << "only 1 means reading";
}

TEST(OfdExchangeStatus, MalformedAnswersAreErrors) {
  TestDevice kkt;
  for (std::size_t length : {12u, 14u}) {
    kkt.reply(0, 0, Bytes(length, 0));
    auto wrong = run_sync(get_exchange_status(kkt.device));
    ASSERT_FALSE(wrong);
    EXPECT_NE(command_error<WrongResponseLength>(wrong.error()), nullptr) << length;
  }
  kkt.reply(0, 0, hex("00 00 01 00 01 00 00 00 18 0D 0F 0A 1E"));  // month 13
  auto no_date = run_sync(get_exchange_status(kkt.device));
  ASSERT_FALSE(no_date);
  EXPECT_EQ(command_error<FiscalStorageError>(no_date.error())->code, 0x07);
  EXPECT_TRUE(run_sync(get_exchange_status(kkt.device))) << "the next operation runs";
}

TEST(ReadOfdMessage, ReadsTheMessageInBlocksOfUpTo1024Bytes) {
  struct Case {
    std::size_t size;
    std::vector<Bytes> blocks;
  };
  const Case cases[] = {
      {100, {hex("00 00 64 00")}},
      {1024, {hex("00 00 00 04")}},
      {1025, {hex("00 00 00 04"), hex("00 04 01 00")}},
  };
  for (const auto& c : cases) {
    TestDevice kkt(unsent_document(c.size));
    auto message = read_message(kkt);
    ASSERT_TRUE(message) << message.error();
    ASSERT_TRUE(*message);
    EXPECT_EQ((*message)->data, message_of(c.size));
    EXPECT_FALSE((*message)->ffd12) << "the drive works in FFD 1.05";
    Commands expected{kExchangeStatus, kTransport, kBegin};
    expected.insert(expected.end(), c.blocks.size(), kBlock);
    expected.insert(expected.end(), {kEnd, kVersions});
    EXPECT_EQ(kkt.commands(), expected) << c.size;
    EXPECT_EQ(kkt.payloads_of(kTransport), std::vector<Bytes>{Bytes{1}});
    EXPECT_EQ(kkt.payloads_of(kBlock), c.blocks);
    EXPECT_TRUE(kkt.state().ofd.waiting_answer) << "the read was finished";
  }
}

TEST(ReadOfdMessage, TheFormatVersionSaysFfd12) {
  struct Case {
    std::uint8_t klass, code;
    Bytes versions;
    bool ffd12;
  };
  const Case cases[] = {
      {0, 0, {4, 4}, true}, {0, 0, {2, 4}, false}, {0, 0, {0, 4}, false},
      {0, 0, {}, false},    {0, 0x01, {}, false},  {4, 0, {}, false},
  };
  for (const auto& c : cases) {
    TestDevice kkt(unsent_document(50));
    kkt.pass(5);  // status, transport, begin, block, end
    kkt.reply(c.klass, c.code, c.versions);
    auto message = read_message(kkt);
    ASSERT_TRUE(message && *message) << (message ? "none" : message.error().text());
    EXPECT_EQ((*message)->ffd12, c.ffd12);
  }
  auto state = unsent_document(50);
  state.fs_docs.ffd_current = 4;
  TestDevice kkt(state);
  EXPECT_TRUE(read_message(kkt).value()->ffd12);

  TestDevice refused(unsent_document(50));
  refused.pass(5);
  refused.reply(0, 0x02);
  auto failed = read_message(refused);
  ASSERT_FALSE(failed) << "a refusal other than 'unknown command' drops the message";
  EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x02);
}

TEST(ReadOfdMessage, TheStatusDecidesTheCommandsBeforeTheRead) {
  {  // nothing to send: the status alone
    TestDevice kkt;
    EXPECT_EQ(read_message(kkt).value(), std::nullopt);
    EXPECT_EQ(kkt.commands(), Commands{kExchangeStatus});
  }
  {  // an answer still due, then nothing: 0x21 with 0 and the status again
    TestDevice kkt;
    kkt.reply(0, 0, hex("05 00 01 00 07 00 00 00 18 03 0F 0A 1E"));
    kkt.pass(1);
    kkt.reply(0, 0, hex("00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(read_message(kkt).value(), std::nullopt);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kExchangeStatus}));
    EXPECT_EQ(kkt.payloads_of(kTransport), std::vector<Bytes>{Bytes{0}});
  }
  {  // a read left unfinished is cancelled first; a connected drive gets no 0x21
    auto state = unsent_document(20);
    state.ofd.transport_connected = true;
    state.ofd.read_in_progress = true;
    TestDevice kkt(state);
    auto message = read_message(kkt);
    ASSERT_TRUE(message && *message) << (message ? "none" : message.error().text());
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kCancelRead, kBegin, kBlock, kEnd, kVersions}));
  }
  {  // the emulator's own answer due: reported down, then read again
    auto state = unsent_document(20);
    state.ofd.transport_connected = true;
    state.ofd.waiting_answer = true;
    TestDevice kkt(state);
    auto message = read_message(kkt);
    ASSERT_TRUE(message && *message) << (message ? "none" : message.error().text());
    EXPECT_EQ(kkt.commands(),
              (Commands{kExchangeStatus, kTransport, kExchangeStatus, kTransport, kBegin, kBlock, kEnd, kVersions}));
    EXPECT_EQ(kkt.payloads_of(kTransport), (std::vector<Bytes>{Bytes{0}, Bytes{1}}));
  }
}

TEST(ReadOfdMessage, EmptyMessagesAndFailedSteps) {
  {  // length 0: no block, the read still finished, no versions asked
    TestDevice kkt(unsent_document(20));
    kkt.pass(2);
    kkt.reply(0, 0, hex("00 00"));
    kkt.reply(0, 0);  // the end of the read
    EXPECT_EQ(read_message(kkt).value(), std::nullopt);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kBegin, kEnd}));
  }
  {  // a 3-byte length answer: wrong length, no cancel
    TestDevice kkt(unsent_document(20));
    kkt.pass(2);
    kkt.reply(0, 0, hex("14 00 00"));
    auto failed = read_message(kkt);
    ASSERT_FALSE(failed);
    EXPECT_NE(command_error<WrongResponseLength>(failed.error()), nullptr);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kBegin}));
  }
  {  // the second block fails: one cancel, whose own failure changes nothing
    TestDevice kkt(unsent_document(1500));
    kkt.pass(4);
    kkt.reply(0, 0x03);
    kkt.reply(0, 0x02);
    auto failed = read_message(kkt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x03);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kBegin, kBlock, kBlock, kCancelRead}));
  }
  {  // the end of the read fails: no cancel
    TestDevice kkt(unsent_document(20));
    kkt.pass(4);
    kkt.reply(0, 0x02);
    auto failed = read_message(kkt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kBegin, kBlock, kEnd}));
  }
  {  // a refused 0x21 ends it
    TestDevice kkt(unsent_document(20));
    kkt.pass(1);
    kkt.reply(0, 0x02);
    ASSERT_FALSE(read_message(kkt));
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport}));
  }
}

TEST(ReadOfdMessageOverPty, TheEmulatorProgramsDriveWithNothingToSend) {
  testing::EmulatorLink link;
  ASSERT_TRUE(link.ready());

  TestDevice kkt;
  run_sync(kkt.device.replace_session(link.session()));
  auto status = run_sync(get_exchange_status(kkt.device));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, ExchangeStatus{});
  auto message = read_message(kkt);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, std::nullopt);
  EXPECT_EQ(link.program().stop(), 0);
}

}  // namespace
}  // namespace kkt_device::ofd
