// The marked-goods sales report built end to end against the register emulator: the file of one
// notification byte by byte, the checksums the notifications are confirmed with, the endings
// (their texts, no file where the run ends before it), the progress at every register command,
// and the report lock after each run.

#include "backend/reports/marking.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/test_support.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/wire.hpp"
#include "storage/test_support.hpp"
#include "util/cp866.hpp"
#include "util/crc.hpp"
#include "util/log_capture.hpp"

namespace backend::reports::marking::report_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kkt_device::testing::fs_command;
using kkt_emulator::CommandContext;
using kkt_emulator::MarkingNotification;
using kkt_emulator::Reply;

// The register commands the observer watches: the parameter read that fetches the registration
// data, and the export's begin, read and confirm commands.
constexpr std::uint16_t kReadParameter = kkt_device::testing::kReadParameter;
constexpr std::uint16_t kBegin = fs_command(0xD3);
constexpr std::uint16_t kRead = fs_command(0xD4);
// 0xD6 carries both the query for the notification to confirm (payload 00) and the confirmation
// itself (01, the number and the checksum), so its payload list holds both.
constexpr std::uint16_t kConfirm = fs_command(0xD6);

// Sixteen characters; the file pads this to 20 with spaces, as the byte-by-byte test checks.
constexpr std::string_view kRegistrationNumber = "0000000001012345";
constexpr std::string_view kDriveNumber = "9999078900012345";

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The registration records; each can be left out.
struct RegistrationRecords {
  bool registration_number = true;
  bool drive_number = true;
  bool ffd_version = true;
  // A value of 1 is autonomous; 0 makes a register in data-transfer mode, and nullopt leaves the
  // record out.
  std::optional<std::uint8_t> offline = 1;
};

// The register's registration parameter: container tag 1 around the records.
Bytes registration(const RegistrationRecords& r) {
  namespace wire = kkt_emulator::wire;
  Bytes records;
  if (r.registration_number) wire::record(records, 1037, text_bytes(kRegistrationNumber));
  if (r.drive_number) wire::record(records, 1041, text_bytes(kDriveNumber));
  // The version value 4 is what the byte-by-byte test expects at file byte 358.
  if (r.ffd_version) wire::record_u8(records, 1209, 4);
  if (r.offline) wire::record_u8(records, 1002, *r.offline);
  Bytes out;
  // Container tag 1 and the records' total length, both as u16, then the records themselves.
  wire::u16(out, 1);
  wire::u16(out, static_cast<std::uint16_t>(records.size()));
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  // Byte i is i*13 + seed, wrapped to a byte, so notifications of the same size but with different
  // numbers differ.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

// An autonomous register (unless `records` says otherwise) whose drive keeps notifications of
// these sizes for export, numbered from `first`.
kkt_emulator::State drive(std::vector<std::size_t> sizes, RegistrationRecords records = {}, std::uint32_t first = 7) {
  kkt_emulator::State state;
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] = registration(records);
  std::uint32_t number = first;
  for (const auto size : sizes) {
    // Each notification's seed is the low byte of its number, and numbers rise by one from
    // `first`.
    state.marking.stored.push_back({number, 1710487800, pattern(size, static_cast<std::uint8_t>(number))});
    ++number;
  }
  return state;
}

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  // Little-endian; the top byte is cast before the 24-bit shift so the shift stays unsigned.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The 0xD6 payload confirming `number` with the checksum of `checked` (the bytes the checksum
// covers, put together by the test).
Bytes confirmation(std::uint32_t number, const Bytes& checked) {
  // The caller passes the covered bytes already joined, so this is a plain CRC over them,
  // independent of notification_checksum.
  const std::uint16_t sum = util::crc16_ccitt_false(checked);
  // A leading 0x01 tells a confirmation from the 0x00 query.
  Bytes p{0x01};
  kkt_emulator::wire::u32(p, number);
  kkt_emulator::wire::u16(p, sum);
  return p;
}

// The progress as it stood when the register got each command.
struct Observer {
  struct Seen {
    std::uint16_t command;
    Bytes payload;
    ReportProgress state;
  };
  // Guards `seen` between the wrapped command handlers and of().
  std::mutex mutex;
  // Set by Rig after the service is made; until then commands pass through without being recorded.
  std::shared_ptr<ReportProgressCell> cell;
  std::vector<Seen> seen;

  // Returns the states seen at each arrival of `command`, in arrival order.
  std::vector<ReportProgress> of(std::uint16_t command) {
    std::lock_guard lock(mutex);
    std::vector<ReportProgress> out;
    for (const auto& s : seen) {
      if (s.command == command) out.push_back(s.state);
    }
    return out;
  }
};

using Overrides = std::map<std::uint16_t, kkt_emulator::CommandHandler>;

kkt_emulator::CommandTable observing(const std::shared_ptr<Observer>& observer, const Overrides& overrides) {
  auto table = kkt_emulator::CommandTable::standard();
  // Overrides go in first, so the observing wrapper below wraps them as well.
  for (const auto& [command, handler] : overrides) table.add(command, handler);
  for (const std::uint16_t command : {kReadParameter, kBegin, kRead, kConfirm}) {
    // Whatever handler is in the table now, standard or overridden, becomes the inner one.
    kkt_emulator::CommandHandler inner = *table.find(command);
    table.add(command, [observer, inner, command](CommandContext& ctx) {
      {
        std::lock_guard lock(observer->mutex);
        // The progress is read before the handler runs, so each entry is the state the task had
        // set when it sent the command.
        if (observer->cell) observer->seen.push_back({command, ctx.request.payload, observer->cell->get()});
      }
      return inner(ctx);
    });
  }
  return table;
}

class Rig {
 public:
  explicit Rig(kkt_emulator::State state, const Overrides& overrides = {})
      : observer(std::make_shared<Observer>()), service(std::move(state), observing(observer, overrides)) {
    observer->cell = service.backend.marking_report;
  }

  std::shared_ptr<Observer> observer;
  backend::testing::TestBackend service;
  // Each rig has its own temporary folder, and path() names marking_report.bin inside it.
  storage::test::TempDir folder;

  const Backend& backend() const { return service.backend; }
  std::string path() const { return (folder.path() / "marking_report.bin").string(); }
  ReportProgress state() const { return backend().marking_report->get(); }
  std::deque<MarkingNotification> stored() const { return service.kkt.state().marking.stored; }

  // As the report command starts a build: the report lock tried, the progress set to starting,
  // the task run to its end; the lock is free again afterwards.
  void build(ReportOptions options = {}) {
    // try_lock gives an empty optional while a build still holds the lock.
    auto guard = backend().report_lock->try_lock();
    ASSERT_TRUE(guard) << "the report lock is free before a build";
    backend().marking_report->set(ReportProgress::starting());
    // Runs the task to its end on the test's service.
    backend::testing::TestBackend::run(build_report(backend(), std::move(*guard), path(), options));
    // The guard obtained here is a temporary dropped at once, so this only checks that the lock is
    // free.
    EXPECT_TRUE(backend().report_lock->try_lock()) << "the report lock is free after the build";
  }
};

TEST(MarkingReportProgress, JsonForms) {
  const std::pair<ReportProgress, std::string> cases[] = {
      {ReportProgress::starting(), R"({"state":"starting"})"},
      {ReportProgress::exporting(1, 3), R"({"state":"exporting","current":1,"total":3})"},
      {ReportProgress::writing_to_file(), R"({"state":"writingToFile"})"},
      {ReportProgress::checking(0, 3), R"({"state":"checking","current":0,"total":3})"},
      {ReportProgress::error("Все уведомления выгружены."),
       R"({"state":"error","description":"Все уведомления выгружены."})"},
      {ReportProgress::done(), R"({"state":"done"})"},
  };
  for (const auto& [state, json] : cases) {
    std::string out;
    state.serialize(out);
    EXPECT_EQ(out, json);
  }
  backend::testing::TestBackend service;
  // The default kind is Done, so a fresh service already shows done.
  EXPECT_EQ(service.backend.marking_report->get(), ReportProgress::done()) << "a fresh service";
}

TEST(MarkingReport, OneTenByteNotificationGivesA389ByteFile) {
  Rig rig(drive({10}));
  // Copied before the build, because the confirmation removes it from the drive.
  const Bytes notification = rig.stored().front().bytes;
  rig.build();
  EXPECT_EQ(rig.state(), ReportProgress::done());

  const Bytes file = read_file(rig.path());
  // 375 header bytes, the 4-byte record head and 10 notification bytes.
  ASSERT_EQ(file.size(), 389u);
  const auto text_at = [&](std::size_t at, std::size_t n) {
    return util::cp866::decode(std::string_view(reinterpret_cast<const char*>(file.data()) + at, n));
  };
  // The title is padded with spaces to its 66-byte width and stored in CP866.
  EXPECT_EQ(text_at(0, 66), "Отчет о реализации маркированного товара" + std::string(26, ' '));
  const std::string program =
      "Утилита формирования \"Отчета о реализации маркированного товара\" ОРМИКС-01-Ф М, версия 1.0";
  // The padding is counted in CP866-encoded bytes, not in UTF-8 bytes of the source string.
  EXPECT_EQ(text_at(66, 256), program + std::string(256 - util::cp866::encode(program).size(), ' '));
  EXPECT_EQ(text_at(322, 20), "0000000001012345    ");
  EXPECT_EQ(text_at(342, 16), "9999078900012345");
  EXPECT_EQ(file[358], 4) << "FFD version";
  // The first and last are both 7, the default first number, and the count is 1.
  EXPECT_EQ(u32_at(file, 359), 7u) << "first";
  EXPECT_EQ(u32_at(file, 363), 7u) << "last";
  EXPECT_EQ(u32_at(file, 367), 1u) << "count";
  Bytes zeroed = file;
  std::fill(zeroed.begin() + 371, zeroed.begin() + 375, 0);
  // The CRC-32 at 371 covers the whole file with its own four bytes taken as zero.
  EXPECT_EQ(u32_at(file, 371), util::crc32(zeroed));
  // Tag 201 (0xC9) and length 10, both little-endian, then the notification's bytes.
  Bytes data{0xC9, 0x00, 0x0A, 0x00};
  data.insert(data.end(), notification.begin(), notification.end());
  EXPECT_EQ(Bytes(file.begin() + 375, file.end()), data);

  // Confirmed with the checksum of bytes 0-1 and 4-9.
  Bytes checked{notification[0], notification[1]};
  checked.insert(checked.end(), notification.begin() + 4, notification.end());
  // The query with 00 comes first, then the confirmation of 7.
  EXPECT_EQ(rig.service.kkt.payloads_of(kConfirm), (std::vector<Bytes>{Bytes{0x00}, confirmation(7, checked)}));
  EXPECT_TRUE(rig.stored().empty()) << "the drive took the confirmation";
  EXPECT_EQ(rig.service.kkt.payloads_of(kBegin), std::vector<Bytes>{Bytes{0x01}});
  // 00 reads the first notification; 01 moves on and gets "no data".
  EXPECT_EQ(rig.service.kkt.payloads_of(kRead), (std::vector<Bytes>{Bytes{0x00}, Bytes{0x01}}));
}

TEST(MarkingReport, FourByteNotificationIsChecksummedOverItsFirstTwoBytes) {
  const Bytes four{0xAA, 0xBB, 0xCC, 0xDD};
  // With four bytes the span from byte 4 is empty, so only bytes 0 and 1 count.
  EXPECT_EQ(notification_checksum(four), util::crc16_ccitt_false(Bytes{0xAA, 0xBB}));

  Rig rig(drive({4}));
  const Bytes notification = rig.stored().front().bytes;
  rig.build();
  EXPECT_EQ(rig.state(), ReportProgress::done());
  // 375 header bytes, a 4-byte head and the 4 notification bytes.
  EXPECT_EQ(read_file(rig.path()).size(), 375u + 4 + 4);
  EXPECT_EQ(rig.service.kkt.payloads_of(kConfirm).back(), confirmation(7, Bytes(notification.begin(), notification.begin() + 2)));
}

TEST(MarkingReport, SeveralNotificationsInReadingOrder) {
  Rig rig(drive({10, 2000, 4}, {}, 41));
  rig.build();
  EXPECT_EQ(rig.state(), ReportProgress::done());
  const Bytes file = read_file(rig.path());
  // Records of 10, 2000 and 4 bytes each gain a 4-byte head: 14, 2004 and 8.
  ASSERT_EQ(file.size(), 375u + 14 + 2004 + 8);
  EXPECT_EQ(u32_at(file, 359), 41u);
  EXPECT_EQ(u32_at(file, 363), 43u);
  EXPECT_EQ(u32_at(file, 367), 3u);
  // 2000 is 0x07D0, stored as D0 07 after the 2-byte tag.
  EXPECT_EQ(file[375 + 14 + 2], 0xD0) << "the second record's length, 2000";
  EXPECT_EQ(file[375 + 14 + 3], 0x07);
  EXPECT_TRUE(rig.stored().empty());
  // One 00 and three 01s; the last read gets "no data".
  EXPECT_EQ(rig.service.kkt.payloads_of(kRead), (std::vector<Bytes>{{0}, {1}, {1}, {1}}));
}

// The progress at each register command: starting for the registration and 0xD3, exporting after
// each read, checking before each confirmation (its query and the confirmation itself), done.
TEST(MarkingReport, ProgressMovesThroughExportingThenChecking) {
  Rig rig(drive({10, 20}));
  rig.build();
  using S = ReportProgress;
  EXPECT_EQ(rig.observer->of(kReadParameter), std::vector<S>{S::starting()});
  EXPECT_EQ(rig.observer->of(kBegin), std::vector<S>{S::starting()});
  // The first read goes out while the state is still starting. Each later read follows the
  // progress that counts the one before it, and the third read finds no data.
  EXPECT_EQ(rig.observer->of(kRead), (std::vector<S>{S::starting(), S::exporting(1, 2), S::exporting(2, 2)}));
  // Each index position appears twice: once for the query and once for the confirmation.
  EXPECT_EQ(rig.observer->of(kConfirm),
            (std::vector<S>{S::checking(0, 2), S::checking(0, 2), S::checking(1, 2), S::checking(1, 2)}));
  EXPECT_EQ(rig.state(), S::done());
}

// A named pipe at the path holds the task in its write while the progress says writingToFile;
// what it reads back is what the test writes into the pipe, so a file shorter than written is
// seen before any confirmation.
TEST(MarkingReport, WritesTheFileThenConfirmsWhatItReadsBack) {
  for (const bool shortened : {false, true}) {
    Rig rig(drive({10, 20}));
    const auto path = rig.path();
    // With a fifo, the task's open for writing blocks until a reader opens, so it waits there
    // while the progress stays at writingToFile.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto guard = rig.backend().report_lock->try_lock();
    ASSERT_TRUE(guard);
    std::thread task([&rig, &path, guard = std::move(*guard)]() mutable {
      backend::testing::TestBackend::run(build_report(rig.backend(), std::move(guard), path));
    });
    // Polls for up to 30 seconds, so a task that never reaches writingToFile fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rig.state() != ReportProgress::writing_to_file() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool writing = rig.state() == ReportProgress::writing_to_file();
    EXPECT_TRUE(writing);
    EXPECT_TRUE(rig.service.kkt.payloads_of(kConfirm).empty()) << "nothing confirmed before the file";
    if (writing) {
      Bytes received;
      const int in = ::open(path.c_str(), O_RDONLY);
      std::uint8_t buffer[4096];
      // Reads until the task closes its write end.
      for (ssize_t n; in >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0;) received.insert(received.end(), buffer, buffer + n);
      if (in >= 0) ::close(in);
      // 375 header bytes plus 4+10 and 4+20 for the two records.
      EXPECT_EQ(received.size(), 375u + 14 + 24);
      // The second notification cut short: the first one is still whole.
      if (shortened) received.resize(375 + 14 + 10);
      // The task's read-back opens the same fifo for reading, so what the test writes now is the
      // data it confirms against.
      const int out = ::open(path.c_str(), O_WRONLY);
      if (out >= 0) {
        EXPECT_EQ(::write(out, received.data(), received.size()), static_cast<ssize_t>(received.size()));
        ::close(out);
      }
    }
    task.join();
    EXPECT_TRUE(rig.backend().report_lock->try_lock());
    if (shortened) {
      EXPECT_EQ(rig.state(), ReportProgress::error(std::string(kShortFile)));
      // Notification 7 fitted and was confirmed; 8 failed the bounds check.
      EXPECT_EQ(rig.stored().size(), 1u) << "the first one confirmed, not the second";
    } else {
      EXPECT_EQ(rig.state(), ReportProgress::done());
      EXPECT_TRUE(rig.stored().empty());
    }
  }
}

// A reply carrying `payload`, with its other two fields set to 0.
Reply answer(Bytes payload) { return Reply{0, 0, std::move(payload)}; }

TEST(MarkingReport, FailuresBeforeTheFileEndWithTheirTextsAndNoFile) {
  kkt_emulator::State unregistered = drive({10});
  // With no parameters at all, the registration read finds no data and the run ends with
  // kNotFiscalized.
  unregistered.parameters.clear();
  struct Case {
    const char* what;
    kkt_emulator::State state;
    Overrides overrides;
    ReportOptions options;
    std::string description;
  };
  const std::string incomplete(kIncompleteRegistration);
  const Case cases[] = {
      {"no registration", unregistered, {}, {}, "ФН не фискализирован."},
      {"not autonomous", drive({10}, {.offline = 0}), {}, {},
       "ФН работает в режиме передачи данных; формирование отчёта о реализации маркированного товара невозможно."},
      {"no autonomous-mode record", drive({10}, {.offline = std::nullopt}), {}, {},
       "ФН работает в режиме передачи данных; формирование отчёта о реализации маркированного товара невозможно."},
      {"nothing left to export", drive({}), {}, {}, "Все уведомления выгружены."},
      {"nothing read",
       drive({}),
       {{kBegin, [](CommandContext&) { return answer({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}); }}},
       {},
       "Ни одного уведомления не выгружено."},
      {"no registration number", drive({10}, {.registration_number = false}), {}, {}, incomplete},
      {"no drive number", drive({10}, {.drive_number = false}), {}, {}, incomplete},
      {"no FFD version", drive({10}, {.ffd_version = false}), {}, {}, incomplete},
      {"more notifications than the bound", drive({10, 10, 10}), {}, {.max_notifications = 2},
       "ФН выдаёт больше 2 уведомлений; выгрузка прервана."},
  };
  for (const auto& c : cases) {
    Rig rig(c.state, c.overrides);
    // The log is captured per case, so each case sees only its own lines.
    util::log::LogCapture log;
    rig.build(c.options);
    EXPECT_EQ(rig.state(), ReportProgress::error(c.description)) << c.what;
    EXPECT_EQ(log.texts("backend::reports"), std::vector<std::string>{"cannot build marking report: " + c.description})
        << c.what;
    EXPECT_EQ(log.lines("error [backend::reports]").size(), 1u) << c.what;
    // Every case here ends before the file is written.
    EXPECT_FALSE(std::filesystem::exists(rig.path())) << c.what;
    EXPECT_TRUE(rig.service.kkt.payloads_of(kConfirm).empty()) << c.what;
  }
}

// The bound stops a drive that never says "no data", at 65535 reads by default.
TEST(MarkingReport, ADriveThatNeverRunsOutIsNotFollowedPastTheBound) {
  // Every read returns a notification, so only the bound can end the loop.
  auto endless = [](CommandContext&) { return answer({0x04, 0x00, 0x01, 0x00, 0x00, 0x00}); };
  auto block = [](CommandContext&) { return answer({1, 2, 3, 4}); };
  Rig rig(drive({10}), {{kRead, endless}, {fs_command(0xD5), block}});
  rig.build({.max_notifications = 5});
  EXPECT_EQ(rig.state(), ReportProgress::error("ФН выдаёт больше 5 уведомлений; выгрузка прервана."));
  // Five reads are accepted, and the sixth trips the bound.
  EXPECT_EQ(rig.service.kkt.payloads_of(kRead).size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(rig.path()));
  EXPECT_EQ(ReportOptions{}.max_notifications, 65535u);
}

TEST(MarkingReport, FailuresDuringConfirmationKeepTheFileAndEarlierConfirmations) {
  // The drive asks for 9 when the second notification (8) is to be confirmed.
  auto queries = std::make_shared<int>(0);
  auto standard = *kkt_emulator::CommandTable::standard().find(kConfirm);
  auto asks_nine = [queries, standard](CommandContext& ctx) {
    if (ctx.request.payload == Bytes{0x00} && ++*queries == 2) return answer({0x0A, 0x00, 0x09, 0x00, 0x00, 0x00});
    return standard(ctx);
  };
  struct Case {
    const char* what;
    kkt_emulator::State state;
    Overrides overrides;
    std::string description;
  };
  const Case cases[] = {
      {"another number expected", drive({10, 10}), {{kConfirm, asks_nine}},
       "Ошибка при подтверждении выгрузки уведомления: ожидался номер 8, запрошен номер 9."},
      {"a notification under 4 bytes", drive({10, 3}), {}, std::string(kShortNotification)},
  };
  for (const auto& c : cases) {
    Rig rig(c.state, c.overrides);
    util::log::LogCapture log;
    rig.build();
    EXPECT_EQ(rig.state(), ReportProgress::error(c.description)) << c.what;
    EXPECT_EQ(log.texts("backend::reports"), std::vector<std::string>{"cannot build marking report: " + c.description});
    EXPECT_TRUE(std::filesystem::exists(rig.path())) << c.what;
    // Notification 7 was confirmed and left the drive; 8 stays.
    ASSERT_EQ(rig.stored().size(), 1u) << c.what << ": the first stays confirmed";
    EXPECT_EQ(rig.stored().front().number, 8u) << c.what;
    // The query, the confirmation of 7, and the query for 8.
    EXPECT_EQ(rig.service.kkt.payloads_of(kConfirm).size(), 3u) << c.what << ": no second confirmation";
  }
}

TEST(MarkingReport, RegisterFailureEndsWithItsTextAndReleasesTheLock) {
  Rig rig(drive({10}));
  // The two commands named here pass through; the next one, the first notification read, gets the
  // error reply set below.
  rig.service.kkt.pass(2);  // the registration and 0xD3
  rig.service.kkt.reply(0, 0x02);
  rig.build();
  const auto state = rig.state();
  EXPECT_EQ(state.kind, ReportProgress::Kind::Error);
  // The text comes from the register error, so only its presence is checked.
  EXPECT_FALSE(state.description.empty());
  EXPECT_FALSE(std::filesystem::exists(rig.path()));
}

// The emulated drive's export: 0 starts at the first stored notification, 1 moves on, "no data"
// after the last; 0xD3 counts them all; a confirmation with another checksum is refused.
TEST(MarkingReport, EmulatedDriveExportsInOrder) {
  backend::testing::TestBackend service(drive({3, 5}));
  const auto& kkt = service.backend.kkt;
  using backend::testing::TestBackend;
  EXPECT_EQ(TestBackend::run(kkt.marking_notification_begin(1)).value(),
            (kkt_device::marking::NotificationExportState{2, 7, 2, 0}));
  const auto number_of = [&](std::uint8_t selector) -> std::optional<std::uint32_t> {
    auto read = TestBackend::run(kkt.marking_notification_read(selector));
    EXPECT_TRUE(read) << read.error();
    if (!read || !*read) return std::nullopt;
    return (*read)->number;
  };
  EXPECT_EQ(number_of(0), 7u);
  EXPECT_EQ(number_of(1), 8u);
  EXPECT_EQ(number_of(1), std::nullopt);
  // Selector 0 restarts at the first stored notification even after the end was reached.
  EXPECT_EQ(number_of(0), 7u) << "0 starts again";
  // A wrong checksum is refused, and nothing leaves the drive.
  EXPECT_FALSE(TestBackend::run(kkt.marking_notification_confirm(7, 0)));
  const Bytes first = service.kkt.state().marking.stored.front().bytes;
  // The first notification here has three bytes, so the checksum is computed directly over its
  // first two instead of through notification_checksum, which needs four.
  ASSERT_TRUE(TestBackend::run(kkt.marking_notification_confirm(7, util::crc16_ccitt_false(std::span(first).first(2)))));
  // Once 7 is confirmed, selector 1 gives 8.
  EXPECT_EQ(number_of(1), 8u) << "moves on after the confirmed one";
}

}  // namespace
}  // namespace backend::reports::marking::report_tests
