// The archive reads through the device: commands and payloads, "no data" as an absent result,
// malformed answers ending in order, and the refresh of the stored registration data in one write.

#include "kkt_device/archive.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_commands/test_register.hpp"
#include "kkt_device/test_support.hpp"
#include "transform/ffd105_writer.hpp"
#include "transform/ffd12_writer.hpp"

namespace kkt_device {
namespace {

using kkt_commands::FiscalStorageError;
using kkt_commands::kkt::configs::kRegistrationDataParam;
using kkt_commands::KktError;
using kkt_commands::testing::hex;
using kkt_commands::WrongResponseLength;
using testing::Bytes;
using testing::Commands;
using testing::command_error;
using testing::count_of;
using testing::kValidity;
using testing::kWriteParameter;
using testing::run_sync;
using testing::stored_registration;
using testing::TestDevice;
namespace ffd2_docs = docs_parser::ffd2;
namespace ffd4_docs = docs_parser::ffd4;
namespace fs_docs = kkt_commands::fs::fs_docs;

// The command codes of the registration-report start (0x44) and of each following record read
// (0x47), in the form the test device logs them, with the same 02 suffix as the other drive
// commands here (0x4002, 0x4102, 0x5002).
constexpr std::uint16_t kParamsStart = 0x4402;
constexpr std::uint16_t kParamsNext = 0x4702;

// Runs a command-set step in an operation frame of the device.
template <class F>
auto on_link(TestDevice& kkt, F step) {
  // The step runs inside device.run, so all of its commands go out in one operation frame. lift
  // turns the command-set result into the frame's result type, and run_sync waits for the
  // awaitable to finish.
  return run_sync(kkt.device.run([&](kkt_session::OpenSession& link) { return lift(step(link)); }));
}

// Only the offline flag varies. The tests later compare the INN and the registration number
// against these fixed values.
ffd2_docs::FiscalReport report_ffd105(bool offline) {
  ffd2_docs::FiscalReport report;
  report.documentFormatVersion = 2;
  report.user = "ИП Иванов";
  report.userInn = "500100732259";
  report.kktRegId = "0000000001012345";
  report.taxationTypes = std::vector<std::uint32_t>{0, 2};
  report.offlineMode = offline;
  report.bsoSign = true;
  return report;
}

// The report is written into its begin, TLV and finish parts and sent with the last flag false;
// the FFD 1.2 test sends with true. Because this helper returns void, a failed ASSERT here leaves
// only the helper, and the calling test goes on.
void register_ffd105(TestDevice& kkt, bool offline = false) {
  const auto d = transform::write_registration_report_ffd105(report_ffd105(offline));
  auto registered = on_link(kkt, [&](kkt_session::OpenSession& link) {
    return fs_docs::send_registration(link, d.begin, d.tlv, d.finish, false);
  });
  ASSERT_TRUE(registered) << registered.error();
}

// The change carries a different registration number (…0002…) and taxation types {1}. Later tests
// use these to tell the latest registration from the first one, and the reason comes back as
// correctionReasonCode.
void reregister_ffd105(TestDevice& kkt, std::uint32_t reason) {
  ffd2_docs::FiscalReportCorrection report;
  report.documentFormatVersion = 2;
  report.userInn = "500100732259";
  report.kktRegId = "0000000002012345";
  report.taxationTypes = std::vector<std::uint32_t>{1};
  report.correctionReasonCode = reason;
  const auto d = transform::write_reregistration_report_ffd105(report);
  auto registered = on_link(kkt, [&](kkt_session::OpenSession& link) {
    return fs_docs::send_reregistration(link, d.begin, d.tlv, d.finish, false);
  });
  ASSERT_TRUE(registered) << registered.error();
}

// The register's store answers document 1 through 0x5001, with the number as four little-endian
// bytes (1 → 01 00 00 00). Number 9 was never written, so the whole fallback chain yields nothing.
TEST(ReadDocument, FromTheRegistersStoreOrNothing) {
  TestDevice kkt;
  register_ffd105(kkt);
  // The log is counted first so that only commands sent by the read itself are checked.
  const auto before = kkt.commands().size();
  auto read = run_sync(read_document(kkt.device, 1));
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(*read);
  const auto& document = std::get<ffd2_docs::Document>(**read);
  EXPECT_EQ(std::get<ffd2_docs::FiscalReport>(document).userInn, "500100732259");
  std::string json;
  document.serialize(json);
  EXPECT_TRUE(json.starts_with(R"({"fiscalReport":{)")) << json;
  EXPECT_NE(json.find(R"("userInn":"500100732259")"), std::string::npos) << json;
  EXPECT_EQ(kkt.commands().at(before), 0x5001);
  EXPECT_EQ(kkt.payloads_of(0x5001).back(), hex("01 00 00 00"));

  EXPECT_EQ(run_sync(read_document(kkt.device, 9)).value(), std::nullopt);
}

TEST(ReadDocument, AStartLongerThanItsDataFallsBackToTheDriveInOrder) {
  TestDevice kkt;
  // The start declares 20 bytes and brings 5, so the continuation 0x5101 asks for the 15 still
  // owed from offset 5 (05 00, 0F 00). When the register gives nothing more, the read falls back
  // to the drive's 0x4502.
  kkt.reply(0, 0, hex("01 00 10 00 AA"));  // declares 20 bytes, brings 5; the register has no rest
  auto read = run_sync(read_document(kkt.device, 9));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::nullopt);
  EXPECT_EQ(kkt.commands(), (Commands{0x5001, 0x5101, 0x4502}));
  EXPECT_EQ(kkt.payloads_of(0x5101), std::vector<Bytes>{hex("05 00 0F 00")});
}

// With auto_confirm the emulator acknowledges each document. The 0x40 answer then carries the
// acknowledgement flag, and 0x41 is read for document 1.
TEST(FindFiscalDocument, TheSummaryByTypeAndLength) {
  kkt_emulator::State state;
  state.ofd.auto_confirm = true;
  TestDevice kkt(state);
  register_ffd105(kkt);
  const auto before = kkt.commands().size();
  auto found = run_sync(find_fiscal_document(kkt.device, 1));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->kind, transform::FsArchiveKind::FiscalReport);
  EXPECT_EQ((*found)->code, 1u);
  EXPECT_EQ((*found)->userInn, "500100732259");
  ASSERT_TRUE((*found)->operatorConfirmation);
  EXPECT_EQ((*found)->operatorConfirmation->fiscalDocumentNumber, 1u);
  const auto commands = kkt.commands();
  EXPECT_EQ(Commands(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end()),
            (Commands{0x4002, 0x4102}));
  EXPECT_EQ(kkt.payloads_of(0x4102).back(), hex("01 00 00 00"));
}

// Each case gets a fresh device and ends after a single 0x4002 with nothing and no error. The
// codes 0x08 and 0x88 both mean no data, since the top bit is ignored. The cases also cover type 7
// at 21 bytes, type 1 at 50 bytes, and a lone byte, which is shorter than the two needed.
TEST(FindFiscalDocument, AnswersThatGiveNoDocument) {
  struct Case {
    const char* what;
    std::uint8_t code;
    Bytes answer;
  };
  // Byte 0 is the document type and byte 1 the acknowledgement flag. The rest is zero up to 21
  // bytes, the length that type 4 below is accepted with.
  Bytes type7{7, 0};
  type7.resize(21, 0);
  Bytes registration48{1, 0};
  registration48.resize(50, 0);
  const Case cases[] = {
      {"no data", 0x08, {}},
      {"no data, top bit set", 0x88, {}},
      {"type 7", 0, type7},
      {"type 1 with 48 bytes", 0, registration48},
      {"one byte", 0, {3}},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    kkt.reply(0, c.code, c.answer);
    auto found = run_sync(find_fiscal_document(kkt.device, 5));
    ASSERT_TRUE(found) << c.what << ": " << found.error();
    EXPECT_EQ(*found, std::nullopt) << c.what;
    EXPECT_EQ(kkt.commands(), Commands{0x4002}) << c.what;
    EXPECT_EQ(kkt.payloads_of(0x4002), std::vector<Bytes>{hex("05 00 00 00")});
  }
}

// A strict-reporting form is type 4, reported as a Receipt kind. The second queued reply answers
// the 0x4102 that flag 1 triggers; "no data" there keeps the summary and drops only the
// acknowledgement.
TEST(FindFiscalDocument, ReceiptKindsAndTheAcknowledgement) {
  Bytes bso{4, 1};  // a strict-reporting form, flagged as acknowledged
  bso.resize(21, 0);
  TestDevice kkt;
  kkt.reply(0, 0, bso);
  kkt.reply(0, 0x08);  // ... but the drive has no acknowledgement to give
  auto found = run_sync(find_fiscal_document(kkt.device, 5));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->kind, transform::FsArchiveKind::Receipt);
  EXPECT_EQ((*found)->code, 4u);
  EXPECT_FALSE((*found)->operatorConfirmation);

  bso[1] = 0;
  kkt.reply(0, 0, bso);
  ASSERT_TRUE(run_sync(find_fiscal_document(kkt.device, 5)).value());
  EXPECT_EQ(kkt.commands(), (Commands{0x4002, 0x4102, 0x4002})) << "flag 0: no acknowledgement read";

  bso[1] = 1;
  kkt.reply(0, 0, bso);
  // Reply class 4 on the acknowledgement read is an error, not "no data", so the whole lookup
  // fails even though 0x40 succeeded.
  kkt.reply(4, 0x21);
  auto failed = run_sync(find_fiscal_document(kkt.device, 5));
  ASSERT_FALSE(failed) << "a failed acknowledgement read fails the whole";
}

// One device is used for five reads, each sending 09 00 00 00. The reads cover the default "no
// data", raw bytes returned unchanged, 0x88 as no data, class 4 as a KktError even with code 0x08,
// and class 0 code 0x02 as a FiscalStorageError.
TEST(ReadArchiveEntry, TheRawAnswerOrNothing) {
  TestDevice kkt;
  EXPECT_EQ(run_sync(read_archive_entry(kkt.device, 9)).value(), std::nullopt);
  kkt.reply(0, 0, hex("01 02 03"));
  EXPECT_EQ(run_sync(read_archive_entry(kkt.device, 9)).value(), hex("01 02 03"));
  kkt.reply(0, 0x88);
  EXPECT_EQ(run_sync(read_archive_entry(kkt.device, 9)).value(), std::nullopt);
  kkt.reply(4, 0x08);
  EXPECT_EQ(command_error<KktError>(run_sync(read_archive_entry(kkt.device, 9)).error())->reply_class, 4);
  kkt.reply(0, 0x02);
  EXPECT_EQ(command_error<FiscalStorageError>(run_sync(read_archive_entry(kkt.device, 9)).error())->code, 0x02);
  EXPECT_EQ(kkt.payloads_of(0x5002), std::vector<Bytes>(5, hex("09 00 00 00")));
}

// Only exactly 27 bytes count as an acknowledgement. 26 and 28 bytes give nothing, document 2 has
// none, and a class 4 reply is an error.
TEST(GetOfdTicket, TwentySevenBytesOrNothing) {
  kkt_emulator::State state;
  state.ofd.auto_confirm = true;
  TestDevice kkt(state);
  register_ffd105(kkt);
  auto ticket = run_sync(get_ofd_ticket(kkt.device, 1));
  ASSERT_TRUE(ticket && *ticket);
  ASSERT_EQ((*ticket)->size(), 27u);
  // 5 date-time bytes plus 18 sign bytes put the document number at offset 23.
  EXPECT_EQ(Bytes((*ticket)->begin() + 23, (*ticket)->end()), hex("01 00 00 00")) << "the document number";

  for (std::size_t length : {26u, 28u}) {
    kkt.reply(0, 0, Bytes(length, 1));
    EXPECT_EQ(run_sync(get_ofd_ticket(kkt.device, 1)).value(), std::nullopt) << length;
  }
  EXPECT_EQ(run_sync(get_ofd_ticket(kkt.device, 2)).value(), std::nullopt) << "no data";
  kkt.reply(4, 0);
  EXPECT_FALSE(run_sync(get_ofd_ticket(kkt.device, 1)));
}

// Registration 0 goes out as FF FF alone, while a numbered one is prefixed with its number (3 → 03
// FF FF). The records returned equal the emulator's stored params.
TEST(ReadRegistrationReport, PayloadsAndTheContent) {
  TestDevice kkt;
  register_ffd105(kkt);
  auto content = run_sync(read_registration_report(kkt.device, 0));
  ASSERT_TRUE(content && *content);
  EXPECT_EQ(**content, kkt.state().archive.registrations.at(0).params);
  EXPECT_EQ(run_sync(read_registration_report(kkt.device, 3)).value(), std::nullopt);
  EXPECT_EQ(kkt.payloads_of(kParamsStart), (std::vector<Bytes>{hex("FF FF"), hex("03 FF FF")}));

  // A successful start followed by "no data" on the first 0x47 yields a present, empty vector,
  // unlike the absent result for an unknown registration.
  kkt.reply(0, 0);
  kkt.reply(0, 0x08);
  EXPECT_EQ(run_sync(read_registration_report(kkt.device, 1)).value(), Bytes{}) << "present and empty";

  // A record followed by code 0x02 fails the whole read, and the bytes already collected are not
  // returned.
  kkt.reply(0, 0);
  kkt.reply(0, 0, hex("01 02"));
  kkt.reply(0, 0x02);
  auto failed = run_sync(read_registration_report(kkt.device, 1));
  ASSERT_FALSE(failed);
  EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x02);
}

// With two registrations, number 1 reads back as the plain report with the first registration
// number and number 2 as the correction with reason 4. Number 3 does not exist and gives nothing.
TEST(ReadFiscalReport, ARegistrationOrAChangeOfEitherVersion) {
  TestDevice kkt;
  register_ffd105(kkt);
  reregister_ffd105(kkt, 4);
  auto first = run_sync(read_fiscal_report(kkt.device, 1));
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::get<ffd2_docs::FiscalReport>(std::get<ffd2_docs::Document>(**first)).kktRegId, "0000000001012345");
  auto second = run_sync(read_fiscal_report(kkt.device, 2));
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(std::get<ffd2_docs::FiscalReportCorrection>(std::get<ffd2_docs::Document>(**second)).correctionReasonCode,
            4u);
  EXPECT_EQ(run_sync(read_fiscal_report(kkt.device, 3)).value(), std::nullopt);

  // Sending with the FFD 1.2 flag makes the records carry version 4, so the report is rebuilt as
  // an ffd4 document.
  TestDevice ffd12;
  ffd4_docs::FiscalReport report;
  report.userInn = "7700000000";
  report.kktRegId = "1";
  const auto d = transform::write_registration_report_ffd12(report);
  ASSERT_TRUE(on_link(ffd12, [&](kkt_session::OpenSession& link) {
    return fs_docs::send_registration(link, d.begin, d.tlv, d.finish, true);
  }));
  auto read = run_sync(read_fiscal_report(ffd12.device, 1));
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(std::get<ffd4_docs::FiscalReport>(std::get<ffd4_docs::Document>(**read)).userInn, "7700000000");
}

// Tag B9 04 is 1209 and length 10 00 is 16, but only one byte (04) follows. Reading past the data
// would see version 4 and pick FFD 1.2. The result may be absent or an ffd2 report with no
// version, and the third command is the "no data" read that ends the loop.
TEST(ReadFiscalReport, ARecordLongerThanTheContentIsNotReadPast) {
  TestDevice kkt;
  kkt.reply(0, 0);
  kkt.reply(0, 0, hex("B9 04 10 00 04"));  // 1209 declaring 16 bytes, holding one
  kkt.reply(0, 0x08);
  auto read = run_sync(read_fiscal_report(kkt.device, 1));
  ASSERT_TRUE(read) << read.error();
  if (*read) {
    const auto* document = std::get_if<ffd2_docs::Document>(&**read);
    ASSERT_NE(document, nullptr) << "the cut version record must not select FFD 1.2";
    const auto* report = std::get_if<ffd2_docs::FiscalReport>(document);
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(report->documentFormatVersion) << "the cut record was not read";
  }
  EXPECT_EQ(kkt.commands(), (Commands{kParamsStart, kParamsNext, kParamsNext}));
}

// Without a registration only the validity command goes out, and the refresh still succeeds. In
// the second part the last byte of the validity answer counts one registration, so 0x44 is sent
// for registration 1 (01 FF FF); its "no data" leads to no write.
TEST(UpdateLastFiscalReport, NothingToDoWithoutARegistration) {
  TestDevice kkt;
  ASSERT_TRUE(run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device)));
  EXPECT_EQ(kkt.commands(), Commands{kValidity});

  kkt.reply(0, 0, hex("1E 0C 1F 1D 01"));  // one registration, but the drive has no report for it
  kkt.reply(0, 0x08);
  ASSERT_TRUE(run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device)));
  EXPECT_EQ(count_of(kkt.commands(), kWriteParameter), 0);
  EXPECT_EQ(kkt.payloads_of(kParamsStart), std::vector<Bytes>{hex("01 FF FF")});
}

// The old record has a different INN so that the refresh is seen to replace it. The latest
// registration is the change (number 2), which is why its registration number and taxation types
// must win.
TEST(UpdateLastFiscalReport, ReplacesTheStoredRecordInOneWrite) {
  kkt_emulator::State state;
  transform::RegistrationData old;
  old.userInn = "7700000000";
  state.parameters[kRegistrationDataParam] = kkt_commands::kkt::configs::registration_data_value(old);
  TestDevice kkt(state);
  register_ffd105(kkt, true);
  reregister_ffd105(kkt, 2);
  const auto before = kkt.commands().size();

  ASSERT_TRUE(run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device)));
  const auto commands = kkt.commands();
  const Commands sent(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end());
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent.front(), kValidity);
  EXPECT_EQ(sent.at(1), kParamsStart);
  EXPECT_EQ(sent.back(), kWriteParameter);
  EXPECT_EQ(count_of(sent, kWriteParameter), 1) << "no empty write before the record";
  EXPECT_EQ(kkt.payloads_of(kParamsStart), std::vector<Bytes>{hex("02 FF FF")}) << "the latest registration";

  const auto stored = stored_registration(kkt);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->userInn, "500100732259");
  EXPECT_EQ(stored->kktRegId, "0000000002012345") << "from the change, not the first registration";
  EXPECT_EQ(stored->taxationTypes, std::vector<std::uint32_t>{1});
  const auto value = kkt.state().parameters.at(kRegistrationDataParam);
  // The expected write payload is the parameter number 0xF100 little-endian (00 F1), the value
  // length as a little-endian u16 (a 300-byte value gives 2C 01), then the value itself.
  Bytes record{0x00, 0xF1, static_cast<std::uint8_t>(value.size()), static_cast<std::uint8_t>(value.size() >> 8)};
  record.insert(record.end(), value.begin(), value.end());
  EXPECT_EQ(kkt.payloads_of(kWriteParameter).back(), record) << "the one write carries the whole record";
}

// The replaced write handler answers class 4 code 5. The refresh surfaces this as a
// WriteConfigError with code 5 after its one write, and the stored parameter keeps the old value.
TEST(UpdateLastFiscalReport, AFailedReadOrWriteIsTheErrorAndTheStoredRecordStays) {
  kkt_emulator::State state;
  transform::RegistrationData old;
  old.userInn = "7700000000";
  state.parameters[kRegistrationDataParam] = kkt_commands::kkt::configs::registration_data_value(old);

  auto commands = kkt_emulator::CommandTable::standard();
  commands.add(kWriteParameter, [](kkt_emulator::CommandContext&) { return kkt_emulator::Reply{0x04, 0x05, {}}; });
  TestDevice kkt(state, commands);
  register_ffd105(kkt);

  auto refused = run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device));
  ASSERT_FALSE(refused) << "a refused write is never reported as success";
  const auto* write = command_error<kkt_commands::WriteConfigError>(refused.error());
  ASSERT_NE(write, nullptr) << refused.error();
  EXPECT_EQ(write->code, 0x05);
  EXPECT_EQ(count_of(kkt.commands(), kWriteParameter), 1);
  EXPECT_EQ(kkt.state().parameters.at(kRegistrationDataParam),
            kkt_commands::kkt::configs::registration_data_value(old));

  const auto before = kkt.commands().size();
  // A validity answer whose date does not parse fails as a drive error before any other command,
  // so the log grows by exactly one.
  kkt.reply(0, 0, hex("1E 0D 01 1D 01"));  // month 13
  auto no_date = run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device));
  ASSERT_FALSE(no_date);
  EXPECT_NE(command_error<FiscalStorageError>(no_date.error()), nullptr) << no_date.error();
  EXPECT_EQ(kkt.commands().size(), before + 1) << "nothing after the validity";

  kkt.reply(0, 0, hex("1E 0C"));
  auto short_answer = run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device));
  ASSERT_FALSE(short_answer);
  EXPECT_NE(command_error<WrongResponseLength>(short_answer.error()), nullptr);

  // pass(1) lets the validity read reach the emulator, so the scripted class 4 failure lands on
  // the 0x44 that follows. The write count stays at the one from the refused write above.
  kkt.pass(1);
  kkt.reply(4, 0x21);
  EXPECT_FALSE(run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device))) << "a failed report read";
  EXPECT_EQ(count_of(kkt.commands(), kWriteParameter), 1);
}

// 0x47 always answers 1024 bytes and never says "no data". The read stops with WrongResponseLength
// within 65 reads, and the refresh fails the same way without writing.
TEST(UpdateLastFiscalReport, ADriveThatNeverSaysNoMoreEndsInAnErrorWithoutAWrite) {
  auto commands = kkt_emulator::CommandTable::standard();
  commands.add(kParamsNext, [](kkt_emulator::CommandContext&) {
    return kkt_emulator::Reply{0x00, 0x00, Bytes(1024, 0x11)};
  });
  TestDevice kkt({}, commands);
  register_ffd105(kkt);

  auto content = run_sync(read_registration_report(kkt.device, 1));
  ASSERT_FALSE(content);
  EXPECT_NE(command_error<WrongResponseLength>(content.error()), nullptr) << content.error();
  const auto reads = count_of(kkt.commands(), kParamsNext);
  EXPECT_LE(reads, 65) << "no more than a registration's records can hold";

  auto update = run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device));
  ASSERT_FALSE(update);
  EXPECT_NE(command_error<WrongResponseLength>(update.error()), nullptr) << update.error();
  EXPECT_EQ(count_of(kkt.commands(), kWriteParameter), 0);
}

// Without a registration the answer is false after 0x32 alone. Afterwards 0x43 carries the latest
// registration number as one byte: 1 after the offline registration, then 2 after the online
// change.
TEST(IsAutonomousMode, TheWorkModeOfTheLatestRegistration) {
  TestDevice kkt;
  EXPECT_EQ(run_sync(is_autonomous_mode(kkt.device)).value(), false);
  EXPECT_EQ(kkt.commands(), Commands{kValidity});

  register_ffd105(kkt, true);
  EXPECT_EQ(run_sync(is_autonomous_mode(kkt.device)).value(), true);
  EXPECT_EQ(kkt.payloads_of(0x4302), std::vector<Bytes>{Bytes{1}});
  reregister_ffd105(kkt, 2);
  EXPECT_EQ(run_sync(is_autonomous_mode(kkt.device)).value(), false);
  EXPECT_EQ(kkt.payloads_of(0x4302).back(), Bytes{2});

  // pass(1) lets 0x32 through, so the 38-byte answer lands on 0x43 and fails as the wrong length.
  // Code 0x08 on 0x43 is an error here rather than "no data".
  kkt.pass(1);
  kkt.reply(0, 0, Bytes(38, 0xFF));
  EXPECT_NE(command_error<WrongResponseLength>(run_sync(is_autonomous_mode(kkt.device)).error()), nullptr);
  kkt.pass(1);
  kkt.reply(0, 0x08);
  EXPECT_EQ(command_error<FiscalStorageError>(run_sync(is_autonomous_mode(kkt.device)).error())->code, 0x08)
      << "no 'no data' case for the totals";
  // A two-byte validity answer is too short, and the check ends there.
  kkt.reply(0, 0, hex("1F 0C"));
  EXPECT_NE(command_error<WrongResponseLength>(run_sync(is_autonomous_mode(kkt.device)).error()), nullptr);
}

// The same flow runs over a session to the separate emulator program. The first lookup comes
// before any registration, so it finds nothing; the program's exit status 0 is checked at the end.
TEST(ArchiveOverPty, RegisterThenRefreshTheStoredRecordOnTheEmulatorProgram) {
  testing::EmulatorLink link;
  ASSERT_TRUE(link.ready());

  TestDevice kkt;
  run_sync(kkt.device.replace_session(link.session()));
  EXPECT_EQ(run_sync(find_fiscal_document(kkt.device, 1)).value(), std::nullopt);
  register_ffd105(kkt, true);

  ASSERT_TRUE(run_sync(update_last_fiscal_report_from_fiscal_storage(kkt.device)));
  const auto stored = stored_registration(kkt);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->kktRegId, "0000000001012345");
  EXPECT_EQ(stored->offlineMode, true);
  EXPECT_EQ(run_sync(is_autonomous_mode(kkt.device)).value(), true);
  auto found = run_sync(find_fiscal_document(kkt.device, 1));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->kind, transform::FsArchiveKind::FiscalReport);
  EXPECT_EQ(link.program().stop(), 0);
}

}  // namespace
}  // namespace kkt_device
