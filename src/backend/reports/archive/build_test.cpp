// The reading report built end to end against the register emulator: the whole file of a
// scripted archive compared byte for byte with the kept golden file (in-process and over the
// kkt-emulator program's pty), the archive report state at every register command, the endings
// (a drive without registration, unusable answers, register and file failures) and the report
// lock after each of them.

#include "backend/reports/archive/build.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "backend/reports/archive/archive_script.hpp"
#include "backend/reports/archive/convert_fuzz_checks.hpp"
#include "backend/test_support.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_device/test_support.hpp"
#include "storage/test_support.hpp"
#include "util/cp866.hpp"
#include "util/crc.hpp"

namespace backend::reports::archive::build_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kkt_device::testing::fs_command;
using testing::ArchiveScript;
using testing::RegistrationScript;
using testing::Sum;

constexpr std::uint16_t kValidity = fs_command(0x32);
constexpr std::uint16_t kStatus = fs_command(0x30);
constexpr std::uint16_t kRegistrationStart = fs_command(0x44);
constexpr std::uint16_t kRegistrationNext = fs_command(0x47);
constexpr std::uint16_t kArchiveRecord = fs_command(0x50);
constexpr std::uint16_t kOfdTicket = fs_command(0x41);

// 2024-03-15 10:00 Moscow.
constexpr std::uint32_t kStart = 1710486000;

// The archive the golden file was made from: three registration periods (the last one offline),
// every short form, an unknown type, receipt flags 0 and 1, extended forms with and without the
// additional attribute, a number the drive does not know.
kkt_emulator::State golden_archive() {
  ArchiveScript s(kStart);
  s.registration({.ffd_version = 2, .registration_number = "0000000001012345"});  // 1
  s.shift_opening(1);                                                             // 2
  s.receipt(3, 1, 0);                                                             // 3
  const auto unsent = s.receipt(3, 2, 0x0100, false);                             // 4: no receipt from the operator
  s.state_report(1, s.date_of(unsent));                                           // 5
  s.other(99);                                                                    // 6
  s.missing();                                                                    // 7
  s.shift_closing(1);                                                             // 8
  s.registration({.ffd_version = 4, .reason = RegistrationScript::Reason::Ffd12});  // 9
  s.extended_receipts_from(10);
  s.shift_opening(2);                                                                             // 10
  s.receipt(3, 1, 150000, true, {{1031, 100000}, {1081, 50000}, {1102, 25000}}, "ADDITIONAL-ATTR1");  // 11
  s.receipt(31, 2, 0x0100, false, {{1215, 0x0100}});                                              // 12
  s.shift_closing(2);                                                                             // 13
  s.registration({.ffd_version = 4, .offline = true, .reason = RegistrationScript::Reason::Ffd105});  // 14
  s.shift_opening(3);                                                                             // 15
  s.receipt(3, 1, 990);                                                                           // 16
  s.shift_closing(3);                                                                             // 17
  s.closing_of_drive(" 7707083893 ", "  0000000001012345  ");                                     // 18
  return s.state;
}

std::filesystem::path golden_file() {
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "src/backend/reports/archive/testdata/fd_report.bin";
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file equals the golden file; otherwise it is kept beside the test for a look, and the first
// difference is named.
void expect_golden(const Bytes& file) {
  const Bytes golden = read_file(golden_file());
  EXPECT_FALSE(golden.empty()) << golden_file() << " is missing (TESSEL_SOURCE_DIR names the source tree)";
  if (file == golden) return;
  std::size_t at = 0;
  while (at < file.size() && at < golden.size() && file[at] == golden[at]) ++at;
  std::ofstream("fd_report.actual.bin", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                 static_cast<std::streamsize>(file.size()));
  ADD_FAILURE() << "the report differs from the golden file at byte " << at << " (sizes " << file.size() << " and "
                << golden.size() << "); written to fd_report.actual.bin";
}

// The archive report state as it stood when the register got each command.
struct Observer {
  struct Seen {
    std::uint16_t command;
    ArchiveReportState state;
  };
  std::mutex mutex;
  std::shared_ptr<ArchiveReportCell> cell;
  std::vector<Seen> seen;

  std::vector<Seen> of(std::uint16_t command) {
    std::lock_guard lock(mutex);
    std::vector<Seen> out;
    for (const auto& s : seen) {
      if (s.command == command) out.push_back(s);
    }
    return out;
  }
};

using Overrides = std::map<std::uint16_t, kkt_emulator::CommandHandler>;

// The emulator's commands with the state noted at the reads of the report, and `overrides`.
kkt_emulator::CommandTable observing(const std::shared_ptr<Observer>& observer, const Overrides& overrides) {
  auto table = kkt_emulator::CommandTable::standard();
  for (const auto& [command, handler] : overrides) table.add(command, handler);
  for (const std::uint16_t command : {kValidity, kStatus, kRegistrationStart, kArchiveRecord, kOfdTicket}) {
    kkt_emulator::CommandHandler inner = *table.find(command);
    table.add(command, [observer, inner, command](kkt_emulator::CommandContext& ctx) {
      {
        std::lock_guard lock(observer->mutex);
        if (observer->cell) observer->seen.push_back({command, observer->cell->get()});
      }
      return inner(ctx);
    });
  }
  return table;
}

// The service over a database of its own and the emulated register holding `state`.
class Rig {
 public:
  explicit Rig(kkt_emulator::State state, const Overrides& overrides = {})
      : observer(std::make_shared<Observer>()), drive(std::move(state), observing(observer, overrides)) {
    kkt_device::testing::run_sync(service.backend.kkt.device().replace_session(drive.session()));
    observer->cell = service.backend.archive_report;
  }

  std::shared_ptr<Observer> observer;
  kkt_device::testing::TestDevice drive;
  backend::testing::TestBackend service;
  storage::test::TempDir folder;

  const Backend& backend() const { return service.backend; }
  std::string path() const { return (folder.path() / "fd_report.bin").string(); }
  ArchiveReportState state() const { return backend().archive_report->get(); }

  // As the report command starts a build: the report lock tried, the state set to starting, the
  // task run to its end.
  void build(const std::string& path) {
    auto guard = backend().report_lock->try_lock();
    ASSERT_TRUE(guard) << "the report lock is free before a build";
    backend().archive_report->set(ArchiveReportState::starting());
    backend::testing::TestBackend::run(build_report(backend(), std::move(*guard), path));
    EXPECT_TRUE(backend().report_lock->try_lock()) << "the report lock is free after the build";
  }
  void build() { build(path()); }

  std::vector<std::uint32_t> numbers_asked(std::uint16_t command) const {
    std::vector<std::uint32_t> out;
    for (const auto& p : drive.payloads_of(command)) {
      if (p.size() == 4) out.push_back(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
    return out;
  }
};

class BuildReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::pin_moscow_time(); }
};

TEST_F(BuildReportTest, ServiceStartsWithStateDoneAndTheReportLockFree) {
  backend::testing::TestBackend service;
  EXPECT_EQ(service.backend.archive_report->get(), ArchiveReportState::done());
  auto guard = service.backend.report_lock->try_lock();
  ASSERT_TRUE(guard);
  const Backend copy = service.backend;
  EXPECT_FALSE(copy.report_lock->try_lock()) << "a copy of the service shares the one lock";
  copy.archive_report->set(ArchiveReportState::starting());
  EXPECT_EQ(service.backend.archive_report->get(), ArchiveReportState::starting()) << "and the one state";
}

TEST_F(BuildReportTest, ScriptedArchiveGivesTheGoldenFile) {
  Rig rig(golden_archive());
  rig.build();
  EXPECT_EQ(rig.state(), ArchiveReportState::done());
  expect_golden(read_file(rig.path()));
  // Receipts are asked for online only, of short forms with the flag 1 and of every extended form
  // (12 has none, so none is written).
  EXPECT_EQ(rig.numbers_asked(kOfdTicket), (std::vector<std::uint32_t>{1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13}));
  // Every number after a registration report, the unknown 7 too; never a registration report's.
  EXPECT_EQ(rig.numbers_asked(kArchiveRecord),
            (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18}));
}

// A container of the data section: its tag and the tags inside it.
struct Container {
  std::uint16_t tag;
  std::vector<std::uint16_t> inside;
  friend bool operator==(const Container&, const Container&) = default;
};

void PrintTo(const Container& c, std::ostream* out) {
  *out << c.tag << " {";
  for (const auto t : c.inside) *out << ' ' << t;
  *out << " }";
}

// What the golden file holds, read independently of the writer: the header fields and, for each
// container, its tag and the tags inside it.
TEST_F(BuildReportTest, GoldenFileHoldsTheArchiveInPeriods) {
  const Bytes file = read_file(golden_file());
  ASSERT_GT(file.size(), 358u);
  const auto text_at = [&](std::size_t at, std::size_t n) {
    return util::cp866::decode(std::string_view(reinterpret_cast<const char*>(file.data()) + at, n));
  };
  const auto u32_at = [&](std::size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
  };
  EXPECT_EQ(text_at(0, 53), "Отчет о считывании ФД" + std::string(32, ' '));
  EXPECT_EQ(text_at(309, 20), "0000000001012345    ");
  EXPECT_EQ(text_at(329, 16), "9999078900012345");
  EXPECT_EQ(file[345], 4) << "the highest FFD version of the registration reports";
  EXPECT_EQ(u32_at(346), 3u) << "shift openings";
  EXPECT_EQ(u32_at(350), 18u) << "last document";
  Bytes zeroed = file;
  std::fill(zeroed.begin() + 354, zeroed.begin() + 358, 0);
  EXPECT_EQ(u32_at(354), util::crc32(zeroed));

  std::vector<Container> containers;
  const auto top = fuzz::records_of(std::span(file).subspan(358));
  ASSERT_TRUE(top.ok);
  for (const auto& c : top.list) {
    const auto inner = fuzz::records_of(c.value);
    ASSERT_TRUE(inner.ok);
    Container container{c.tag, {}};
    for (const auto& r : inner.list) container.inside.push_back(r.tag);
    containers.push_back(container);
  }
  const std::vector<Container> expected = {
      {65022, {101, 107}},  // 1 registration
      {65022, {102, 107}},  // 2
      {65022, {103, 107}},  // 3
      {65022, {103}},       // 4 receipt flag 0
      {65022, {121, 107}},  // 5
      {65022, {199, 107}},  // 6 unknown type
      {65022, {105, 107}},  // 8 (7 unknown to the drive)
      {65022, {111, 107}},  // 9 change of registration (1205)
      {65022, {102, 107}},  // 10
      {65022, {103, 107}},  // 11 extended, flag 1
      {65022, {131}},       // 12 extended, flag 2, no receipt held
      {65022, {105, 107}},  // 13
      {65021, {111}},       // 14 change of registration (1101), offline
      {65021, {102}},       // 15
      {65021, {103}},       // 16
      {65021, {105}},       // 17
      {65021, {106}},       // 18 closing of the drive
  };
  EXPECT_EQ(containers, expected);
}

TEST_F(BuildReportTest, OverThePtyTheProgramGivesTheSameFile) {
  kkt_device::testing::EmulatorLink link({}, golden_archive());
  ASSERT_TRUE(link.ready());
  backend::testing::TestBackend service;
  kkt_device::testing::run_sync(service.backend.kkt.device().replace_session(link.session()));
  storage::test::TempDir folder;
  const auto path = (folder.path() / "fd_report.bin").string();
  auto guard = service.backend.report_lock->try_lock();
  ASSERT_TRUE(guard);
  backend::testing::TestBackend::run(build_report(service.backend, std::move(*guard), path));
  EXPECT_EQ(service.backend.archive_report->get(), ArchiveReportState::done());
  expect_golden(read_file(path));
}

TEST_F(BuildReportTest, StateMovesThroughTheRegistrationReportsThenTheDocuments) {
  Rig rig(golden_archive());
  rig.build();
  using S = ArchiveReportState;
  const auto states = [&](std::uint16_t command) {
    std::vector<S> out;
    for (const auto& seen : rig.observer->of(command)) out.push_back(seen.state);
    return out;
  };
  EXPECT_EQ(states(kValidity), std::vector<S>{S::starting()});
  EXPECT_EQ(states(kRegistrationStart),
            (std::vector<S>{S::exporting_fiscal_reports(1, 3), S::exporting_fiscal_reports(2, 3),
                            S::exporting_fiscal_reports(3, 3)}));
  EXPECT_EQ(states(kStatus), std::vector<S>{S::exporting_fiscal_reports(3, 3)});
  std::vector<S> documents;
  for (const std::uint32_t d : {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18}) {
    documents.push_back(S::exporting_documents(d, 18));
  }
  EXPECT_EQ(states(kArchiveRecord), documents);
  EXPECT_EQ(rig.state(), S::done());
}

// The file is opened only after the readout: a named pipe at the path holds the task in its open
// while the state says writingToFile, and what comes through the pipe is the report.
TEST_F(BuildReportTest, StateSaysWritingToFileWhileTheFileIsWritten) {
  Rig rig(golden_archive());
  const auto path = rig.path();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto guard = rig.backend().report_lock->try_lock();
  ASSERT_TRUE(guard);
  std::thread task([&rig, &path, guard = std::move(*guard)]() mutable {
    backend::testing::TestBackend::run(build_report(rig.backend(), std::move(guard), path));
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rig.state() != ArchiveReportState::writing_to_file() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(rig.state(), ArchiveReportState::writing_to_file());
  EXPECT_FALSE(rig.backend().report_lock->try_lock()) << "the lock is held while the task runs";
  const int fd = ::open(path.c_str(), O_RDONLY);  // lets the task's open through
  Bytes received;
  std::uint8_t buffer[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    received.insert(received.end(), buffer, buffer + n);
  }
  if (fd >= 0) ::close(fd);
  task.join();
  EXPECT_EQ(rig.state(), ArchiveReportState::done());
  expect_golden(received);
  EXPECT_TRUE(rig.backend().report_lock->try_lock());
}

TEST_F(BuildReportTest, ExistingFileIsReplaced) {
  Rig rig(golden_archive());
  std::ofstream(rig.path(), std::ios::binary) << std::string(200000, 'x');
  rig.build();
  EXPECT_EQ(rig.state(), ArchiveReportState::done());
  expect_golden(read_file(rig.path()));
}

TEST_F(BuildReportTest, FileFailuresEndInErrorWithTheSystemsText) {
  const std::string no_such_file = std::error_code(ENOENT, std::system_category()).message();
  Rig rig(golden_archive());
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"a folder that does not exist", (rig.folder.path() / "missing" / "fd_report.bin").string()},
      {"an empty path", ""},
  };
  for (const auto& c : cases) {
    util::log::LogCapture log;
    rig.build(c.path);
    EXPECT_EQ(rig.state(), ArchiveReportState::error(no_such_file)) << c.what;
    EXPECT_EQ(log.texts("backend::reports"), std::vector<std::string>{"cannot build fd report: " + no_such_file})
        << c.what;
    EXPECT_EQ(log.lines("error [backend::reports]").size(), 1u) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(rig.folder.path() / "missing"));
}

TEST_F(BuildReportTest, DriveWithoutRegistrationEndsBeforeAnyOtherRead) {
  Rig rig(kkt_emulator::State{});
  util::log::LogCapture log;
  rig.build();
  EXPECT_EQ(rig.state(), ArchiveReportState::error("ФН не фискализирован."));
  std::string json;
  rig.state().serialize(json);
  EXPECT_EQ(json, R"({"state":"error","description":"ФН не фискализирован."})");
  EXPECT_EQ(rig.drive.commands(), std::vector<std::uint16_t>{kValidity});
  EXPECT_FALSE(std::filesystem::exists(rig.path()));
  EXPECT_EQ(log.texts("backend::reports"), std::vector<std::string>{"cannot build fd report: ФН не фискализирован."});
}

kkt_emulator::Reply answer(std::uint8_t klass, std::uint8_t code, Bytes payload = {}) {
  return kkt_emulator::Reply{klass, code, std::move(payload)};
}

// Document 3 of the golden archive answered with `reply`.
Overrides third_document_answers(kkt_emulator::Reply reply) {
  auto standard = *kkt_emulator::CommandTable::standard().find(kArchiveRecord);
  return {{kArchiveRecord, [standard, reply](kkt_emulator::CommandContext& ctx) {
             const auto& p = ctx.request.payload;
             if (p == Bytes{3, 0, 0, 0}) return reply;
             return standard(ctx);
           }}};
}

TEST_F(BuildReportTest, UnusableAnswersAndRegisterFailuresEndInErrorWithoutAFile) {
  // 2024-02-30 is no day.
  Bytes bad_date{0, 2, 1, 24, 2, 30, 10, 0, 3, 0, 0, 0, 1, 2, 3, 4, 1, 0};
  kkt_emulator::State empty_registration = golden_archive();
  empty_registration.archive.registrations[0].params.clear();
  // Records of 65520 bytes (one answer holds 1537 bytes at most): their record 101 fits, with the
  // operator receipt the container does not.
  kkt_emulator::State long_registration = golden_archive();
  auto& params = long_registration.archive.registrations[0].params;
  while (params.size() + 1504 + 4 < 0xFFF0) kkt_emulator::wire::record(params, 9999, Bytes(1500, 0x20));
  kkt_emulator::wire::record(params, 9999, Bytes(0xFFF0 - params.size() - 4, 0x20));
  struct Case {
    const char* what;
    kkt_emulator::State state;
    Overrides overrides;
    std::string description;
  };
  const Case cases[] = {
      {"an empty archive answer", golden_archive(), third_document_answers(answer(0, 0)), "ФН вернул пустую запись архива."},
      {"an archive answer shorter than its layout", golden_archive(),
       third_document_answers(answer(0, 0, {0, 3, 1, 24, 3, 15, 10})), "Запись архива из ФН короче своего формата."},
      {"an extended answer shorter than its layout", golden_archive(),
       third_document_answers(answer(0, 0, {1, 1, 3, 24, 3, 15, 10, 0})), "Запись архива из ФН короче своего формата."},
      {"an empty registration report", empty_registration, {}, "ФН вернул пустой отчёт о регистрации."},
      {"a registration container longer than a TLV length", long_registration, {},
       "Запись отчёта о считывании ФД длиннее 65535 байт."},
      {"registrations counted but none readable", kkt_emulator::State{},
       {{kValidity, [](kkt_emulator::CommandContext&) { return answer(0, 0, {30, 12, 31, 28, 2}); }}},
       "Не удалось прочитать из ФН ни одного отчёта о регистрации."},
  };
  for (const auto& c : cases) {
    Rig rig(c.state, c.overrides);
    util::log::LogCapture log;
    rig.build();
    EXPECT_EQ(rig.state(), ArchiveReportState::error(c.description)) << c.what;
    EXPECT_EQ(log.texts("backend::reports").back(), "cannot build fd report: " + c.description) << c.what;
    EXPECT_FALSE(std::filesystem::exists(rig.path())) << c.what;
  }

  // A date that names no day fails as the drive's wrong date; a register refusal as itself.
  const std::pair<const char*, Overrides> register_cases[] = {
      {"a date that names no day", third_document_answers(answer(0, 0, bad_date))},
      {"the register refuses the read", third_document_answers(answer(4, 0x21))},
      {"the drive refuses the read", third_document_answers(answer(0, 0x02))},
  };
  for (const auto& [what, overrides] : register_cases) {
    Rig rig(golden_archive(), overrides);
    rig.build();
    const auto state = rig.state();
    EXPECT_EQ(state.kind, ArchiveReportState::Kind::Error) << what;
    EXPECT_FALSE(state.description.empty()) << what;
    EXPECT_FALSE(std::filesystem::exists(rig.path())) << what;
    EXPECT_EQ(rig.numbers_asked(kArchiveRecord).back(), 3u) << what << ": nothing is read after the failure";
  }
}

TEST_F(BuildReportTest, ReadoutAloneGivesTheHeaderValuesAndTheData) {
  Rig rig(golden_archive());
  auto readout = backend::testing::TestBackend::run(read_archive(rig.backend()));
  ASSERT_TRUE(readout) << readout.error();
  EXPECT_EQ(readout->registration_number, "0000000001012345");
  EXPECT_EQ(readout->fiscal_drive_number, "9999078900012345");
  EXPECT_EQ(readout->ffd_version, 4);
  EXPECT_EQ(readout->shift_count, 3u);
  EXPECT_EQ(readout->last_document_number, 18u);
  const Bytes golden = read_file(golden_file());
  ASSERT_GT(golden.size(), 358u);
  EXPECT_EQ(readout->data, Bytes(golden.begin() + 358, golden.end()));
}

// One registration report whose number is the drive's last: one container, no document read.
TEST_F(BuildReportTest, RegistrationAloneIsOneContainer) {
  ArchiveScript script(kStart);
  script.registration({});
  Rig rig(script.state);
  auto readout = backend::testing::TestBackend::run(read_archive(rig.backend()));
  ASSERT_TRUE(readout) << readout.error();
  const auto top = fuzz::records_of(readout->data);
  ASSERT_TRUE(top.ok);
  ASSERT_EQ(top.list.size(), 1u);
  EXPECT_EQ(top.list[0].tag, kOnlineContainer);
  EXPECT_TRUE(rig.numbers_asked(kArchiveRecord).empty());
  EXPECT_EQ(readout->shift_count, 0u);
}

// Documents the emulated drive registered itself (an FFD 1.2 registration, a shift opening, a
// sale, all confirmed by the operator) read back in the short form, and the sale in the extended
// form when the drive is set to answer so.
TEST_F(BuildReportTest, DocumentsTheDriveRegisteredReadBack) {
  for (const std::uint32_t extended_from : {0u, 3u}) {
    kkt_emulator::State state;
    state.ofd.auto_confirm = true;
    state.archive.extended_receipts_from = extended_from;
    backend::testing::TestBackend service(state);
    auto report = kkt_device::testing::shop_registration_report();
    report.offlineMode = false;
    ASSERT_TRUE(backend::testing::TestBackend::run(kkt_device::testing::register_and_open_shift(
        service.kkt.device, report, kkt_device::testing::marking_registration())));
    auto sale = backend::testing::TestBackend::run(
        service.backend.kkt.ffd4_make_receipt(kkt_device::testing::sale_of_goods(2), false));
    ASSERT_TRUE(sale) << sale.error();

    auto readout = backend::testing::TestBackend::run(read_archive(service.backend));
    ASSERT_TRUE(readout) << readout.error();
    EXPECT_EQ(readout->registration_number, "0000000001012345");
    EXPECT_EQ(readout->fiscal_drive_number, "9999078900012345");
    EXPECT_EQ(readout->ffd_version, 4);
    EXPECT_EQ(readout->shift_count, 1u);
    EXPECT_EQ(readout->last_document_number, 3u);

    const auto top = fuzz::records_of(readout->data);
    ASSERT_TRUE(top.ok);
    ASSERT_EQ(top.list.size(), 3u);
    const std::uint16_t document_tags[] = {101, 102, 103};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(top.list[i].tag, kOnlineContainer);
      const auto inner = fuzz::records_of(top.list[i].value);
      ASSERT_TRUE(inner.ok);
      ASSERT_EQ(inner.list.size(), 2u) << "the document and its operator receipt";
      EXPECT_EQ(inner.list[0].tag, document_tags[i]);
      EXPECT_EQ(inner.list[1].tag, kOfdReceiptTag);
    }
    // The sale: the short form's five records, or the extended form's seventeen and the 16 bytes
    // of a missing additional attribute.
    const auto sale_value = fuzz::records_of(top.list[2].value).list[0].value;
    const auto sale_records = fuzz::records_of(sale_value.first(sale_value.size() - (extended_from ? 16 : 0)));
    ASSERT_TRUE(sale_records.ok) << extended_from;
    ASSERT_EQ(sale_records.list.size(), extended_from ? 17u : 5u);
    EXPECT_EQ(sale_records.list[1].tag, 1040);
    EXPECT_EQ(sale_records.list[1].value[0], 3);
    const auto amount = std::find_if(sale_records.list.begin(), sale_records.list.end(),
                                     [](const fuzz::Record& r) { return r.tag == 1020; });
    ASSERT_NE(amount, sale_records.list.end());
    EXPECT_EQ(Bytes(amount->value.begin(), amount->value.end()), (Bytes{0xD1, 0x07})) << "1000 + 1001 kopecks";
  }
}

}  // namespace
}  // namespace backend::reports::archive::build_tests
