// The drive's steps of the operator exchange: the exchange status, and reading out a message on
// the caller's session with the status bits deciding the commands before the read.

#include "kkt_device/ofd_exchange.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/test_register.hpp"
#include "kkt_device/test_support.hpp"
#include "ofd_bodies/bodies.hpp"
#include "util/log_capture.hpp"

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

// Command codes as the test register logs them; the high byte of each is the command number listed
// in the header.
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
  // With document 7 stored and last_document_number 7, the exchange status reports count 1 and
  // first number 7, as DecodesTheThirteenBytes checks.
  kkt_emulator::State state;
  state.fs.life_phase = 3;
  kkt_emulator::StoredDocument document;
  document.type = 3;
  document.date_time = kDocumentTime;
  // message_size must be at least 8, because the TLV is the size less the 8-byte head; size 100
  // gives 92 bytes of 0xA5.
  document.tlv = Bytes(message_size - 8, 0xA5);
  state.archive.documents[7] = document;
  state.fs.last_document_number = 7;
  return state;
}

// The message the emulator builds for document 7 of unsent_document.
Bytes message_of(std::size_t message_size) {
  // resize pads to message_size with the same 0xA5 filler as unsent_document's TLV, so a size-100
  // message is the 8 head bytes plus 92 filler bytes.
  Bytes message{'O', 'F', 'D', 0x01, 7, 0, 0, 0};
  message.resize(message_size, 0xA5);
  return message;
}

// The drive's next message through its register step.
Result<std::optional<FsOfdMessage>> next_message(TestDevice& kkt) { return run_sync(read_message(kkt.device)); }

// The first status comes from the emulator's own state. The later ones are scripted answers that
// reply feeds to the next command: a fully set answer, all-zero bytes, and a reading byte other
// than 1.
TEST(OfdExchangeStatus, DecodesTheThirteenBytes) {
  TestDevice kkt(unsent_document(100));
  auto status = run_sync(get_exchange_status(kkt.device));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, (ExchangeStatus{0x02, false, 1, 7, kDocumentTime}));
  EXPECT_EQ(kkt.commands(), Commands{kExchangeStatus});

  // The expected record on the next line pairs each field with its bytes; status 0x05 sets both
  // the connected bit and the waiting bit.
  kkt.reply(0, 0, hex("05 01 03 00 2A 00 00 00 18 03 0F 0A 1E"));
  EXPECT_EQ(run_sync(get_exchange_status(kkt.device)).value(), (ExchangeStatus{0x05, true, 3, 42, kDocumentTime}));
  kkt.reply(0, 0, hex("00 00 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(run_sync(get_exchange_status(kkt.device)).value(), (ExchangeStatus{}));
  kkt.reply(0, 0, hex("00 02 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_FALSE(run_sync(get_exchange_status(kkt.device)).value().reading) << "only 1 means reading";
}

TEST(OfdExchangeStatus, MalformedAnswersAreErrors) {
  TestDevice kkt;
  // Lengths one below and one above 13 both give WrongResponseLength.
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
  // The date failure leaves neither the lock nor the session behind: the next, unscripted call
  // reaches the emulator and succeeds.
  EXPECT_TRUE(run_sync(get_exchange_status(kkt.device))) << "the next operation runs";
}

// The expected 0x23 payloads are compared byte for byte; 100 and 1024 bytes each take one block,
// and 1025 bytes take two.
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
    auto message = next_message(kkt);
    ASSERT_TRUE(message) << message.error();
    ASSERT_TRUE(*message);
    EXPECT_EQ((*message)->data, message_of(c.size));
    EXPECT_FALSE((*message)->ffd12) << "the drive works in FFD 1.05";
    // The expected list is built per case: status, transport, begin, one 0x23 per block, then end
    // and versions; for example, 1025 bytes give seven commands.
    Commands expected{kExchangeStatus, kTransport, kBegin};
    expected.insert(expected.end(), c.blocks.size(), kBlock);
    expected.insert(expected.end(), {kEnd, kVersions});
    EXPECT_EQ(kkt.commands(), expected) << c.size;
    // A fresh drive starts disconnected, so the transport command goes out once, with 1.
    EXPECT_EQ(kkt.payloads_of(kTransport), std::vector<Bytes>{Bytes{1}});
    EXPECT_EQ(kkt.payloads_of(kBlock), c.blocks);
    // After a completed read the emulator waits for the operator's answer, the state that the next
    // read_ofd_message has to leave first.
    EXPECT_TRUE(kkt.state().ofd.waiting_answer) << "the read was finished";
  }
}

TEST(ReadOfdMessage, TheFormatVersionSaysFfd12) {
  struct Case {
    std::uint8_t klass, code;
    Bytes versions;
    bool ffd12;
  };
  // Only the first row expects FFD 1.2. The rows without a version payload give false instead of
  // an error: a success with nothing in it, a refusal in class 4, and a refusal with code 0x01.
  const Case cases[] = {
      {0, 0, {4, 4}, true}, {0, 0, {2, 4}, false}, {0, 0, {0, 4}, false},
      {0, 0, {}, false},    {0, 0x01, {}, false},  {4, 0, {}, false},
  };
  for (const auto& c : cases) {
    TestDevice kkt(unsent_document(50));
    // pass lets the five listed commands reach the emulator, so only the 0x3A answer is scripted.
    kkt.pass(5);  // status, transport, begin, block, end
    kkt.reply(c.klass, c.code, c.versions);
    auto message = next_message(kkt);
    ASSERT_TRUE(message && *message) << (message ? "none" : message.error().text());
    EXPECT_EQ((*message)->ffd12, c.ffd12);
  }
  // Without scripting, the emulator's own 0x3A answer reports ffd_current 4, which gives true.
  auto state = unsent_document(50);
  state.fs_docs.ffd_current = 4;
  TestDevice kkt(state);
  EXPECT_TRUE(next_message(kkt).value()->ffd12);

  TestDevice refused(unsent_document(50));
  refused.pass(5);
  // Code 0x02 to 0x3A, by contrast, fails the whole read even though the message bytes were
  // already read.
  refused.reply(0, 0x02);
  auto failed = next_message(refused);
  ASSERT_FALSE(failed) << "a refusal other than 'unknown command' drops the message";
  EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x02);
}

TEST(ReadOfdMessage, TheStatusDecidesTheCommandsBeforeTheRead) {
  {  // nothing to send: the status alone
    TestDevice kkt;
    EXPECT_EQ(next_message(kkt).value(), std::nullopt);
    EXPECT_EQ(kkt.commands(), Commands{kExchangeStatus});
  }
  {  // an answer still due, then nothing: 0x21 with 0 and the status again
    TestDevice kkt;
    // Status 0x05 carries the waiting bit. The 0x21 that follows is let through, and the second
    // status is scripted empty, so the read stops at the count.
    kkt.reply(0, 0, hex("05 00 01 00 07 00 00 00 18 03 0F 0A 1E"));
    kkt.pass(1);
    kkt.reply(0, 0, hex("00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(next_message(kkt).value(), std::nullopt);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kExchangeStatus}));
    EXPECT_EQ(kkt.payloads_of(kTransport), std::vector<Bytes>{Bytes{0}});
  }
  {  // a read left unfinished is cancelled first; a connected drive gets no 0x21
    // transport_connected and read_in_progress in the emulator become the status bits that skip
    // 0x21 and add 0x24.
    auto state = unsent_document(20);
    state.ofd.transport_connected = true;
    state.ofd.read_in_progress = true;
    TestDevice kkt(state);
    auto message = next_message(kkt);
    ASSERT_TRUE(message && *message) << (message ? "none" : message.error().text());
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kCancelRead, kBegin, kBlock, kEnd, kVersions}));
  }
  {  // the emulator's own answer due: reported down, then read again
    // Being connected does not spare the disconnect: the waiting bit forces 0x21 with 0, which
    // clears the connection, so 0x21 with 1 follows the second status.
    auto state = unsent_document(20);
    state.ofd.transport_connected = true;
    state.ofd.waiting_answer = true;
    TestDevice kkt(state);
    auto message = next_message(kkt);
    ASSERT_TRUE(message && *message) << (message ? "none" : message.error().text());
    EXPECT_EQ(kkt.commands(),
              (Commands{kExchangeStatus, kTransport, kExchangeStatus, kTransport, kBegin, kBlock, kEnd, kVersions}));
    EXPECT_EQ(kkt.payloads_of(kTransport), (std::vector<Bytes>{Bytes{0}, Bytes{1}}));
  }
}

TEST(ReadOfdMessage, EmptyMessagesAndFailedSteps) {
  {  // length 0: no block, the read still finished, no versions asked
    TestDevice kkt(unsent_document(20));
    // Status and transport pass; the begin answer is scripted as two zero bytes, and the end gets
    // a plain success.
    kkt.pass(2);
    kkt.reply(0, 0, hex("00 00"));
    kkt.reply(0, 0);  // the end of the read
    EXPECT_EQ(next_message(kkt).value(), std::nullopt);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kBegin, kEnd}));
  }
  {  // a 3-byte length answer: wrong length, no cancel
    TestDevice kkt(unsent_document(20));
    kkt.pass(2);
    kkt.reply(0, 0, hex("14 00 00"));
    auto failed = next_message(kkt);
    ASSERT_FALSE(failed);
    EXPECT_NE(command_error<WrongResponseLength>(failed.error()), nullptr);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kBegin}));
  }
  {  // the second block fails: one cancel, whose own failure changes nothing
    // 1500 bytes need two blocks. pass(4) lets status, transport, begin and the first block
    // through. The second block gets code 0x03 and the cancel gets code 0x02, yet the error is
    // still the block's 0x03.
    TestDevice kkt(unsent_document(1500));
    kkt.pass(4);
    kkt.reply(0, 0x03);
    kkt.reply(0, 0x02);
    auto failed = next_message(kkt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x03);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kBegin, kBlock, kBlock, kCancelRead}));
  }
  {  // the end of the read fails: no cancel
    TestDevice kkt(unsent_document(20));
    // pass(4) covers the only block, so the refusal lands on 0x25.
    kkt.pass(4);
    kkt.reply(0, 0x02);
    auto failed = next_message(kkt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport, kBegin, kBlock, kEnd}));
  }
  {  // a refused 0x21 ends it
    TestDevice kkt(unsent_document(20));
    // Only the status passes; the refused 0x21 is the last command sent.
    kkt.pass(1);
    kkt.reply(0, 0x02);
    ASSERT_FALSE(next_message(kkt));
    EXPECT_EQ(kkt.commands(), (Commands{kExchangeStatus, kTransport}));
  }
}

// Runs against the emulator program over a pseudo-terminal. A drive with no documents gives an
// all-zero status and no message, and stopping the program must return 0.
TEST(ReadOfdMessageOverPty, TheEmulatorProgramsDriveWithNothingToSend) {
  testing::EmulatorLink link;
  ASSERT_TRUE(link.ready());

  TestDevice kkt;
  run_sync(kkt.device.replace_session(link.session()));
  auto status = run_sync(get_exchange_status(kkt.device));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, ExchangeStatus{});
  auto message = next_message(kkt);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, std::nullopt);
  EXPECT_EQ(link.program().stop(), 0);
}

// The register steps of the exchange: read_message, send_receipt and set_transport_disconnected,
// each one operation frame of its own.

constexpr std::uint16_t kReceipt = 0x2602;

// A drive in FFD 1.2 holding unacknowledged receipts 7, 8, ... of 30-byte messages.
kkt_emulator::State unsent_documents(int count) {
  auto state = unsent_document(30);
  state.fs_docs.ffd_current = 4;
  // Copies document 7 under numbers 8 up to 6 + count and moves the last number along with them:
  // count 2 adds only 8, and count 1 adds none.
  for (std::uint32_t number = 8; number < 7u + static_cast<std::uint32_t>(count); ++number) {
    state.archive.documents[number] = state.archive.documents.at(7);
    state.fs.last_document_number = number;
  }
  return state;
}

// The commands the register received from the `from`th on.
Commands commands_from(const TestDevice& kkt, std::size_t from) {
  const auto all = kkt.commands();
  // min clamps the start, so a from past the log's end gives an empty list rather than an iterator
  // beyond end.
  return Commands(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

// A result without its value.
template <class T>
Result<void> dropped(Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

class OfdSteps : public ::testing::Test {
 protected:
  // Captures at debug level so the session's open and close lines are recorded; opened and closed
  // count them to show that each step uses a frame of its own.
  util::log::LogCapture log{util::log::Level::debug};

  int opened() const { return testing::count_ending(log.lines(), "[kkt_session] Session::open()"); }
  int closed() const { return testing::count_ending(log.lines(), "[kkt_session] Session::close()"); }
};

TEST_F(OfdSteps, ReadMessageOnAnEmptyDriveGivesNoneInItsOwnFrame) {
  TestDevice kkt;
  EXPECT_EQ(run_sync(read_message(kkt.device)).value(), std::nullopt);
  EXPECT_EQ(kkt.commands(), Commands{kExchangeStatus});
  // One open and one close: the status read and the early return share a single frame.
  EXPECT_EQ(opened(), 1);
  EXPECT_EQ(closed(), 1);
  EXPECT_TRUE(run_sync(get_exchange_status(kkt.device))) << "the lock was released";
}

TEST_F(OfdSteps, EachReceiptConfirmsItsDocumentAndBringsTheNextMessage) {
  TestDevice kkt(unsent_documents(2));
  auto first = run_sync(read_message(kkt.device));
  ASSERT_TRUE(first && *first) << (first ? "none" : first.error().text());
  // The first message is document 7's, and the state's ffd_current of 4 marks it FFD 1.2.
  EXPECT_EQ(ofd_bodies::parse_operator_message((*first)->data)->document, 7u);
  EXPECT_TRUE((*first)->ffd12);

  // seen marks where the receipt's frame begins in the command log.
  std::size_t seen = kkt.commands().size();
  auto second = run_sync(send_receipt(kkt.device, ofd_bodies::operator_receipt(7)));
  ASSERT_TRUE(second && *second) << (second ? "none" : second.error().text());
  EXPECT_EQ(ofd_bodies::parse_operator_message((*second)->data)->document, 8u);
  EXPECT_EQ(commands_from(kkt, seen), (Commands{kReceipt, kExchangeStatus, kBegin, kBlock, kEnd, kVersions}))
      << "the transport is up already: no 0x21";
  EXPECT_EQ(kkt.payloads_of(kReceipt), std::vector<Bytes>{ofd_bodies::operator_receipt(7)});
  EXPECT_EQ(opened(), 2) << "one frame for the receipt and the next read";
  EXPECT_EQ(closed(), 2);

  seen = kkt.commands().size();
  auto last = run_sync(send_receipt(kkt.device, ofd_bodies::operator_receipt(8)));
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(*last, std::nullopt) << "a receipt followed by an empty drive";
  // After receipt 8 the count is 0, so the read stops at the status, yet the frame still closes,
  // which makes three closes.
  EXPECT_EQ(commands_from(kkt, seen), (Commands{kReceipt, kExchangeStatus}));
  EXPECT_TRUE(kkt.state().archive.documents.at(7).confirmed);
  EXPECT_TRUE(kkt.state().archive.documents.at(8).confirmed);
  EXPECT_EQ(closed(), 3);
}

TEST_F(OfdSteps, AReceiptTheDriveDoesNotTakeReadsNoMessage) {
  struct Case {
    const char* name;
    std::optional<kkt_emulator::Fault> fault;  // the answer to 0x26; none: the drive's own
    Bytes receipt;
    std::function<bool(const DeviceError&)> error;
  };
  auto reply = [](std::uint8_t code, Bytes payload) {
    return kkt_emulator::Fault{kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0, code, std::move(payload)}};
  };
  auto fs_code = [](std::uint8_t code) {
    return [code](const DeviceError& e) {
      const auto* fs = command_error<FiscalStorageError>(e);
      return fs && fs->code == code;
    };
  };
  // The first case sends receipt 8 while 7 is the first unsent document and leaves the refusal to
  // the emulator; the other two replace the 0x26 answer with an injected fault.
  const Case cases[] = {
      {"a receipt for another document", std::nullopt, ofd_bodies::operator_receipt(8), fs_code(0x09)},
      {"an error code", reply(0x14, {}), ofd_bodies::operator_receipt(7), fs_code(0x14)},
      {"an empty answer", reply(0x00, {}), ofd_bodies::operator_receipt(7),
       [](const DeviceError& e) {
         return command_error<WrongResponseLength>(e) && e.text() == "Ответ ККТ имеет неожиданный размер";
       }},
  };
  for (const auto& c : cases) {
    TestDevice kkt(unsent_documents(2));
    ASSERT_TRUE(run_sync(read_message(kkt.device)));
    const auto seen = kkt.commands().size();
    const int closes = closed();
    // The fault is injected only after the first read, so it hits the 0x26 of send_receipt.
    if (c.fault) kkt.emulator.inject_for(kReceipt, *c.fault);
    auto result = run_sync(send_receipt(kkt.device, c.receipt));
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(c.error(result.error())) << c.name << ": " << result.error();
    EXPECT_EQ(commands_from(kkt, seen), Commands{kReceipt}) << c.name << ": the next message is not read";
    // A failed receipt still closes its frame: one more close per case.
    EXPECT_EQ(closed(), closes + 1) << c.name;
  }
  TestDevice kkt(unsent_documents(2));
  ASSERT_TRUE(run_sync(read_message(kkt.device)));
  // Outside the loop the foreign receipt is checked against the archive as well, not only by its
  // answer.
  EXPECT_FALSE(run_sync(send_receipt(kkt.device, ofd_bodies::operator_receipt(8))));
  EXPECT_FALSE(kkt.state().archive.documents.at(7).confirmed) << "a foreign receipt confirms nothing";
}

TEST_F(OfdSteps, AnAcceptedReceiptWhoseNextReadFailsIsTheReadsError) {
  TestDevice kkt(unsent_documents(2));
  ASSERT_TRUE(run_sync(read_message(kkt.device)));
  // The injected 12-byte status answer makes the read after an accepted receipt fail with
  // WrongResponseLength.
  kkt.emulator.inject_for(kExchangeStatus, {kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0, 0, Bytes(12, 0)}});
  auto result = run_sync(send_receipt(kkt.device, ofd_bodies::operator_receipt(7)));
  ASSERT_FALSE(result);
  EXPECT_NE(command_error<WrongResponseLength>(result.error()), nullptr) << result.error();
  EXPECT_TRUE(kkt.state().archive.documents.at(7).confirmed) << "the receipt itself was taken";
  // Every open was matched by a close despite the failure inside the frame.
  EXPECT_EQ(opened(), closed());
}

TEST_F(OfdSteps, SetTransportDisconnectedSendsOne0x21With0InItsOwnFrame) {
  // Starting connected shows that the command takes effect: the emulator's flag turns false.
  auto state = unsent_document(20);
  state.ofd.transport_connected = true;
  TestDevice kkt(state);
  ASSERT_TRUE(run_sync(set_transport_disconnected(kkt.device)));
  EXPECT_EQ(kkt.commands(), Commands{kTransport});
  EXPECT_EQ(kkt.payloads_of(kTransport), std::vector<Bytes>{Bytes{0}});
  EXPECT_FALSE(kkt.state().ofd.transport_connected);
  EXPECT_EQ(opened(), 1);
  EXPECT_EQ(closed(), 1);

  // A scripted refusal comes back as the drive's error, and the frame still closes.
  kkt.reply(0, 0x02);
  auto refused = run_sync(set_transport_disconnected(kkt.device));
  ASSERT_FALSE(refused);
  EXPECT_EQ(command_error<FiscalStorageError>(refused.error())->code, 0x02);
  EXPECT_EQ(closed(), 2);
}

TEST_F(OfdSteps, WithoutAConnectionOrWithAnUnopenablePortNothingIsSent) {
  TestDevice kkt(unsent_documents(1));
  // Without a session the device answers no_connection for all three steps.
  kkt.disconnect();
  const Result<void> results[] = {
      dropped(run_sync(read_message(kkt.device))),
      dropped(run_sync(send_receipt(kkt.device, ofd_bodies::operator_receipt(7)))),
      run_sync(set_transport_disconnected(kkt.device)),
  };
  for (const auto& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DeviceError::no_connection());
    EXPECT_EQ(result.error().text(), "Требуется настройка подключения к ККТ.");
  }

  // A serial session on a path that does not exist fails to open, which gives a SessionError for
  // all three steps.
  run_sync(kkt.device.replace_session(kkt_session::Session::new_serial("/nonexistent/port")));
  const Result<void> unopened[] = {
      dropped(run_sync(read_message(kkt.device))),
      dropped(run_sync(send_receipt(kkt.device, ofd_bodies::operator_receipt(7)))),
      run_sync(set_transport_disconnected(kkt.device)),
  };
  for (const auto& result : unopened) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().get<kkt_session::SessionError>(), nullptr) << result.error();
  }
  // Neither case sent a command, and a session that never opened was never closed.
  EXPECT_TRUE(kkt.commands().empty());
  EXPECT_EQ(closed(), 0);
}

}  // namespace
}  // namespace kkt_device::ofd
