// The register face of the core: every operation reaches the device operation of its name, device
// errors arrive as the core's KktError, results and registrations pass through whole, and an
// operation owns what it needs once handed out.

#include "backend/kkt/local_kkt.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/test_support.hpp"
#include "kkt_commands/command.hpp"
#include "kkt_device/archive.hpp"
#include "kkt_device/common_info.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/commands.hpp"

namespace backend::kkt::local {
namespace local_kkt_test {

using backend::testing::builtin_templates;
using backend::testing::TestBackend;
using kkt_device::DeviceError;
using kkt_device::testing::TestDevice;
namespace dt = kkt_device::testing;
namespace d2 = docs_parser::ffd2;
namespace d4 = docs_parser::ffd4;

// Runs `operation` and gives its error, or nothing when it succeeded.
template <class T>
std::optional<Error> failure_of(Op<T> operation) {
  // TestBackend::run drives the operation to its end and gives a result that tests true on
  // success; the error is moved out so the caller owns it after `result` goes away.
  auto result = TestBackend::run(std::move(operation));
  // A success drops the value: the table only asks whether an operation fails, and with what.
  if (result) return std::nullopt;
  return std::move(result.error());
}

// The device error an error carries, or null.
const DeviceError* device_error(const Error& error) { return error.get<DeviceError>(); }

// One entry of the operation table: its 1-based position, the LocalKkt member's name for failure
// traces, and a closure that calls that member with fixed arguments and reports only its failure.
struct Row {
  // Must equal the row's index plus one; the disconnected test checks this, so a row inserted or
  // dropped shows up at the first shifted row.
  int number;
  const char* name;
  // The closure takes the LocalKkt by const reference, so one table can run against any backend,
  // and it captures its arguments by value so they outlive every_operation's locals.
  std::function<std::optional<Error>(const LocalKkt&)> run;
};

// Every operation with arguments it accepts, in the order LocalKkt declares them.
std::vector<Row> every_operation() {
  // A receipt with one default item; the correction below reuses the same item list, and both
  // itemwise rows pair them with `one_entry`.
  d4::Receipt receipt;
  receipt.items = std::vector<d4::Row>{d4::Row{d4::Item{}}};
  d4::ReceiptCorrection correction;
  correction.items = receipt.items;
  const kkt_device::ffd4::ItemMarkingEntries one_entry(1);
  // Shared by the three write-address rows: the call only has to accept it.
  const kkt_device::OfdAddress address{"ofd.example.ru", 7777};
  // clang-format off
  return {
      {1, "get_common_info", [](const LocalKkt& k) { return failure_of(k.get_common_info()); }},
      {2, "get_connection_info", [](const LocalKkt& k) { return failure_of(k.get_connection_info()); }},
      {3, "set_connection_info", [](const LocalKkt& k) { return failure_of(k.set_connection_info({.wiredSerialConnectionName = "", .wifiTcpConnectionAddress = "10.0.0.2:5555", .currentMedia = kkt_config::ConnectionMedia::WIFI})); }},
      {4, "get_date_time", [](const LocalKkt& k) { return failure_of(k.get_date_time()); }},
      {5, "set_date_time", [](const LocalKkt& k) { return failure_of(k.set_date_time(1700000000)); }},
      {6, "get_firmware_version", [](const LocalKkt& k) { return failure_of(k.get_firmware_version()); }},
      {7, "has_inactive_secondary_firmware", [](const LocalKkt& k) { return failure_of(k.has_inactive_secondary_firmware()); }},
      {8, "activate_secondary_firmware", [](const LocalKkt& k) { return failure_of(k.activate_secondary_firmware()); }},
      {9, "get_capabilities", [](const LocalKkt& k) { return failure_of(k.get_capabilities()); }},
      {10, "get_kkt_info", [](const LocalKkt& k) { return failure_of(k.get_kkt_info()); }},
      {11, "read_ofd_address", [](const LocalKkt& k) { return failure_of(k.read_ofd_address()); }},
      {12, "write_ofd_address", [address](const LocalKkt& k) { return failure_of(k.write_ofd_address(address)); }},
      {13, "read_ism_address", [](const LocalKkt& k) { return failure_of(k.read_ism_address()); }},
      {14, "write_ism_address", [address](const LocalKkt& k) { return failure_of(k.write_ism_address(address)); }},
      {15, "read_marking_keys_address", [](const LocalKkt& k) { return failure_of(k.read_marking_keys_address()); }},
      {16, "write_marking_keys_address", [address](const LocalKkt& k) { return failure_of(k.write_marking_keys_address(address)); }},
      {17, "read_bluetooth_password", [](const LocalKkt& k) { return failure_of(k.read_bluetooth_password()); }},
      {18, "write_bluetooth_password", [](const LocalKkt& k) { return failure_of(k.write_bluetooth_password("1234")); }},
      {19, "read_wifi_access_point_parameters", [](const LocalKkt& k) { return failure_of(k.read_wifi_access_point_parameters()); }},
      {20, "write_wifi_access_point_parameters", [](const LocalKkt& k) { return failure_of(k.write_wifi_access_point_parameters({"shop", "secret12"})); }},
      {21, "read_kkt_media", [](const LocalKkt& k) { return failure_of(k.read_kkt_media()); }},
      {22, "write_kkt_media", [](const LocalKkt& k) { return failure_of(k.write_kkt_media(kkt_config::ConnectionMedia::WIRE)); }},
      {23, "read_registration_parameters", [](const LocalKkt& k) { return failure_of(k.read_registration_parameters()); }},
      {24, "delete_last_fiscal_report", [](const LocalKkt& k) { return failure_of(k.delete_last_fiscal_report()); }},
      {25, "update_last_fiscal_report_from_fiscal_storage", [](const LocalKkt& k) { return failure_of(k.update_last_fiscal_report_from_fiscal_storage()); }},
      {26, "reset_fiscal_storage", [](const LocalKkt& k) { return failure_of(k.reset_fiscal_storage()); }},
      {27, "fs_get_status", [](const LocalKkt& k) { return failure_of(k.fs_get_status()); }},
      {28, "fs_get_number", [](const LocalKkt& k) { return failure_of(k.fs_get_number()); }},
      {29, "fs_get_validity", [](const LocalKkt& k) { return failure_of(k.fs_get_validity()); }},
      {30, "fs_get_ffd_version", [](const LocalKkt& k) { return failure_of(k.fs_get_ffd_version()); }},
      {31, "fs_get_shift_state", [](const LocalKkt& k) { return failure_of(k.fs_get_shift_state()); }},
      {32, "read_document", [](const LocalKkt& k) { return failure_of(k.read_document(1)); }},
      {33, "find_fiscal_document", [](const LocalKkt& k) { return failure_of(k.find_fiscal_document(1)); }},
      {34, "read_archive_entry", [](const LocalKkt& k) { return failure_of(k.read_archive_entry(1)); }},
      {35, "get_ofd_ticket", [](const LocalKkt& k) { return failure_of(k.get_ofd_ticket(1)); }},
      {36, "read_fiscal_report", [](const LocalKkt& k) { return failure_of(k.read_fiscal_report(1)); }},
      {37, "read_registration_report", [](const LocalKkt& k) { return failure_of(k.read_registration_report(1)); }},
      {38, "marking_notification_begin", [](const LocalKkt& k) { return failure_of(k.marking_notification_begin(1)); }},
      {39, "marking_notification_read", [](const LocalKkt& k) { return failure_of(k.marking_notification_read(1)); }},
      {40, "marking_notification_to_confirm", [](const LocalKkt& k) { return failure_of(k.marking_notification_to_confirm()); }},
      {41, "marking_notification_confirm", [](const LocalKkt& k) { return failure_of(k.marking_notification_confirm(1, 0x1234)); }},
      {42, "open_cash_drawer", [](const LocalKkt& k) { return failure_of(k.open_cash_drawer()); }},
      {43, "print_document", [](const LocalKkt& k) { return failure_of(k.print_document(d2::OpenShift{}, {})); }},
      {44, "print_document4", [](const LocalKkt& k) { return failure_of(k.print_document4(d4::OpenShift{}, {})); }},
      {45, "print_template", [](const LocalKkt& k) { return failure_of(k.print_template("1c/text.ptl", {{"rows", nlohmann::json::array()}}, std::nullopt, {})); }},
      {46, "print_slip", [](const LocalKkt& k) { return failure_of(k.print_slip("slip")); }},
      {47, "ffd2_registration_report", [](const LocalKkt& k) { return failure_of(k.ffd2_registration_report({}, false)); }},
      {48, "ffd2_reregistration_report", [](const LocalKkt& k) { return failure_of(k.ffd2_reregistration_report({}, false)); }},
      {49, "ffd2_open_shift", [](const LocalKkt& k) { return failure_of(k.ffd2_open_shift({}, false)); }},
      {50, "ffd2_current_state_report", [](const LocalKkt& k) { return failure_of(k.ffd2_current_state_report({}, false)); }},
      {51, "ffd2_make_receipt", [](const LocalKkt& k) { return failure_of(k.ffd2_make_receipt({}, false)); }},
      {52, "ffd2_make_correction_receipt", [](const LocalKkt& k) { return failure_of(k.ffd2_make_correction_receipt({}, false)); }},
      {53, "ffd2_close_shift", [](const LocalKkt& k) { return failure_of(k.ffd2_close_shift({}, false)); }},
      {54, "ffd2_close_fiscal_storage", [](const LocalKkt& k) { return failure_of(k.ffd2_close_fiscal_storage({}, false)); }},
      {55, "ffd4_registration_report", [](const LocalKkt& k) { return failure_of(k.ffd4_registration_report({}, false)); }},
      {56, "ffd4_reregistration_report", [](const LocalKkt& k) { return failure_of(k.ffd4_reregistration_report({}, false)); }},
      {57, "ffd4_open_shift", [](const LocalKkt& k) { return failure_of(k.ffd4_open_shift({}, false)); }},
      {58, "ffd4_current_state_report", [](const LocalKkt& k) { return failure_of(k.ffd4_current_state_report({}, false)); }},
      {59, "ffd4_make_receipt", [receipt](const LocalKkt& k) { return failure_of(k.ffd4_make_receipt(receipt, false)); }},
      {60, "ffd4_make_receipt_itemwise", [receipt, one_entry](const LocalKkt& k) { return failure_of(k.ffd4_make_receipt_itemwise(receipt, kkt_device::ffd4::ReceiptMarkingRequisites::of(receipt), one_entry, false)); }},
      {61, "ffd4_make_correction_receipt", [correction](const LocalKkt& k) { return failure_of(k.ffd4_make_correction_receipt(correction, false)); }},
      {62, "ffd4_make_correction_receipt_itemwise", [correction, one_entry](const LocalKkt& k) { return failure_of(k.ffd4_make_correction_receipt_itemwise(correction, kkt_device::ffd4::ReceiptMarkingRequisites::of(correction), one_entry, false)); }},
      {63, "ffd4_close_shift", [](const LocalKkt& k) { return failure_of(k.ffd4_close_shift({}, false)); }},
      {64, "ffd4_close_fiscal_storage", [](const LocalKkt& k) { return failure_of(k.ffd4_close_fiscal_storage({}, false)); }},
  };
  // clang-format on
}

TEST(LocalKkt, WithoutAConnectionEveryRegisterOperationFailsWithNoKktConnection) {
  // TestBackend pairs an emulated register (`t.kkt`) with the backend whose `kkt` is the LocalKkt
  // under test.
  TestBackend t;
  // The session is dropped before any row runs, so every operation meets a missing connection.
  t.kkt.disconnect();
  const auto rows = every_operation();
  // Pins the table's size: a row added or removed must change this count too.
  ASSERT_EQ(rows.size(), 64u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    // Tags every failure inside this pass with the row, e.g. "27 fs_get_status".
    SCOPED_TRACE(std::to_string(row.number) + " " + row.name);
    // ASSERT rather than EXPECT: after one misnumbered row every later number would be off as
    // well.
    ASSERT_EQ(row.number, static_cast<int>(i) + 1);
    const auto failure = row.run(t.backend.kkt);
    // Rows 2 and 3 are get_connection_info and set_connection_info, the only rows expected to
    // succeed here.
    if (row.number == 2 || row.number == 3) {
      // They work on the configuration: without a session they report connectionStatus false.
      EXPECT_FALSE(failure) << failure->debug_string();
      continue;
    }
    // Checked before the dereferences below, since `failure` is an optional.
    ASSERT_TRUE(failure);
    const auto* device = device_error(*failure);
    // The chain tested is core Error, then the DeviceError it carries, then the NoKktConnection
    // case of that device error.
    ASSERT_NE(device, nullptr) << failure->debug_string();
    EXPECT_NE(device->get<DeviceError::NoKktConnection>(), nullptr) << failure->debug_string();
    // What a client receives: code 1, the text asking for the register connection to be set up,
    // and no third field.
    EXPECT_EQ(failure->to_reply(), (ErrorReply{1, "Требуется настройка подключения к ККТ.", std::nullopt}));
  }
  // The emulator's command log stays empty, so each refusal happened before any command was sent.
  EXPECT_TRUE(t.kkt.commands().empty()) << "no operation reached the register";
}

TEST(LocalKkt, ReadsPassTheDevicesResultsThrough) {
  // A registered state whose store holds document 30, as the reads below rely on.
  auto state = dt::fiscal_state(4, false, 8, dt::registration_with(false, false), 30);
  // Makes the drive's maximum version 4, so the version read below expects {4, 4}.
  state.fs_docs.ffd_max = 4;
  TestBackend t(state);
  const auto& kkt = t.backend.kkt;

  // 1: the summary, as the device gives it (the clock aside: it moves between the two reads).
  auto info = TestBackend::run(kkt.get_common_info());
  ASSERT_TRUE(info) << info.error();
  // The same summary taken straight from the device function, bypassing LocalKkt, as the
  // reference.
  auto direct = kkt_device::testing::run_sync(kkt_device::get_common_info(t.kkt.device));
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(info->kktNumber, std::string(dt::kEmulatorSerial));
  EXPECT_EQ(info->kktRegId, "0000000001012345");
  // The time is cleared in both copies because the clock moves between the two reads; every other
  // field must match.
  info->time.reset();
  direct->time.reset();
  EXPECT_EQ(*info, *direct);

  // 30: the versions, and their absence when the drive does not answer the question.
  EXPECT_EQ(TestBackend::run(kkt.fs_get_ffd_version()).value(), (kkt_device::FfdVersions{4, 4}));
  // Overrides the emulator's reply so the version question goes unanswered; the operation still
  // succeeds, now with nullopt.
  t.kkt.reply(4, 0);
  EXPECT_EQ(TestBackend::run(kkt.fs_get_ffd_version()).value(), std::nullopt);

  // 32: a document of the register's store, and nothing for a number it does not hold.
  auto read = TestBackend::run(kkt.read_document(30));
  ASSERT_TRUE(read) << read.error();
  // The document read through LocalKkt must equal the one the device function reads directly.
  EXPECT_EQ(*read, kkt_device::testing::run_sync(kkt_device::read_document(t.kkt.device, 30)).value());
  // The document is present, so the equality above is not between two empty results.
  ASSERT_TRUE(*read);
  // A number the store does not hold is a successful read of nullopt, not an error.
  EXPECT_EQ(TestBackend::run(kkt.read_document(4000)).value(), std::nullopt);

  // A command failure is the core's KktError carrying the device's error whole.
  t.kkt.reply(4, 0x21);
  auto refused = TestBackend::run(kkt.fs_get_status());
  ASSERT_FALSE(refused);
  const auto* device = device_error(refused.error());
  ASSERT_NE(device, nullptr) << refused.error();
  // The device error holds the command's error, not a connection error.
  EXPECT_NE(device->get<kkt_commands::KktCommandError>(), nullptr) << refused.error();
}

TEST(LocalKkt, ADocumentOperationKeepsItsNumberDocumentAndPrintFlag) {
  TestBackend t(dt::fiscal_state(4, false, 8, dt::registration_with(true, false), 30));
  d4::OpenShift request;
  // Only the address is set, so a printed report lacks the user and place it needs.
  request.retailAddress = "ул. Ленина, 1";

  // The print flag reaches the device: a printed report needs the user, address and place.
  auto refused = TestBackend::run(t.backend.kkt.ffd4_open_shift(request, true));
  ASSERT_FALSE(refused);
  const auto* device = device_error(refused.error());
  ASSERT_NE(device, nullptr) << refused.error();
  // The refusal is a validation error carried inside the device error, not a command failure.
  EXPECT_NE(device->get<validation::ValidationError>(), nullptr) << refused.error();

  // Same request without printing: registered as the next document after 30.
  auto registered = TestBackend::run(t.backend.kkt.ffd4_open_shift(request, false));
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_EQ(registered->document_number, 31u);
  // Empty follow_up_error: the registration and every step after it succeeded.
  EXPECT_FALSE(registered->follow_up_error);
  ASSERT_TRUE(registered->document);
  // The registered document is a variant; for an open shift it must hold d4::OpenShift.
  const auto* report = std::get_if<d4::OpenShift>(&*registered->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fiscalDocumentNumber, 31u);
  EXPECT_EQ(report->shiftNumber, 9u);
  // The request's address comes back unchanged in the registered report.
  EXPECT_EQ(report->retailAddress, "ул. Ленина, 1");
}

TEST(LocalKkt, AFollowUpFailureStaysWithTheRegistrationAsKktError) {
  // A fresh device whose parameter-write command always answers with a drive-link failure and code
  // 0x21.
  TestDevice kkt({}, dt::commands_with(dt::kWriteParameter, [](kkt_emulator::CommandContext&) {
                   return kkt_emulator::Reply{kkt_emulator::kReplyFsLinkFailure, 0x21, {}};
                 }));
  // Built straight over the device, without a TestBackend.
  const LocalKkt local(kkt.device, builtin_templates());
  auto registered = TestBackend::run(local.ffd4_registration_report(dt::ffd12_registration_request(), false));
  ASSERT_TRUE(registered) << registered.error();
  // The registration itself stands, as document 1, even though a later step fails.
  EXPECT_EQ(registered->document_number, 1u);
  ASSERT_TRUE(registered->document);
  EXPECT_NE(std::get_if<d4::FiscalReport>(&*registered->document), nullptr);
  // The failed parameter write after registration travels in follow_up_error instead of failing
  // the whole operation.
  ASSERT_TRUE(registered->follow_up_error);
  const auto* device = device_error(*registered->follow_up_error);
  ASSERT_NE(device, nullptr) << *registered->follow_up_error;
  // The device error is compared whole: a command error wrapping a configuration-write error with
  // the reply's code 0x21.
  EXPECT_EQ(*device, DeviceError(kkt_commands::KktCommandError(kkt_commands::WriteConfigError{0x21})));
}

TEST(LocalKkt, AnOperationRunsAfterItsLocalKktAndArgumentsAreGone) {
  TestDevice kkt(dt::fiscal_state(4, false, 8, dt::registration_with(true, false), 30));
  // Held by a unique_ptr so it can be destroyed before the operations run.
  auto local = std::make_unique<LocalKkt>(kkt.device, builtin_templates());
  // The request lives only inside this immediately invoked lambda, so the operation must keep its
  // own copy of it.
  Op<Ffd4Registration> operation = [&] {
    d4::OpenShift request;
    // 200 characters are past any small-string buffer, so the text sits on the heap and is freed
    // with the request; a kept reference would read freed memory.
    request.retailAddress = std::string(200, 'a');  // on the heap: gone with the request
    return local->ffd4_open_shift(std::move(request), false);
  }();
  // Created before the shift runs, but run after it, so it sees document 31.
  Op<kkt_commands::ReadDocumentResult> read = local->read_document(31);
  // The LocalKkt is gone before either operation starts; both must hold everything they need
  // themselves.
  local.reset();

  auto registered = TestBackend::run(std::move(operation));
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_EQ(registered->document_number, 31u);
  ASSERT_TRUE(registered->document);
  // The whole 200-character address arrives in the registered report.
  EXPECT_EQ(std::get<d4::OpenShift>(*registered->document).retailAddress, std::string(200, 'a'));
  auto document = TestBackend::run(std::move(read));
  ASSERT_TRUE(document) << document.error();
  // Document 31 exists because the open shift ran first.
  EXPECT_TRUE(*document);
}

// Sets TZ (and the C library's idea of it) for one test and puts the previous value back.
class LocalKktZone {
 public:
  // `saved_` stays empty when TZ was unset, so the destructor unsets it rather than setting it to
  // an empty value.
  explicit LocalKktZone(const char* zone) {
    // Copied at once because the pointer getenv returns may not survive the setenv below.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // tzset after the restore makes the C library's local-time functions follow the old zone again.
  ~LocalKktZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // Not copyable: two copies would both restore, and the second would write back the test's zone.
  LocalKktZone(const LocalKktZone&) = delete;
  LocalKktZone& operator=(const LocalKktZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The register's copy of its registration keeps the report's date-time, whichever zone the
// machine is in, both as the registration leaves it and as the refresh from the drive rewrites it.
TEST(LocalKkt, TheStoredRegistrationKeepsTheReportsDateTimeInEveryZone) {
  // Vladivostok is ten hours ahead of UTC, so a date-time shifted by a zone conversion would
  // differ there, while UTC checks the plain case.
  for (const char* zone : {"Asia/Vladivostok", "UTC"}) {
    // One guard per pass, so TZ is restored before the next zone is set.
    LocalKktZone tz(zone);
    SCOPED_TRACE(zone);
    // A fresh device and LocalKkt per zone, so the second pass does not see the first
    // registration.
    TestDevice kkt;
    const LocalKkt local(kkt.device, builtin_templates());
    auto registered = TestBackend::run(local.ffd4_registration_report(dt::ffd12_registration_request(), false));
    ASSERT_TRUE(registered) << registered.error();
    ASSERT_FALSE(registered->follow_up_error) << *registered->follow_up_error;
    ASSERT_TRUE(registered->document);
    // The report's date-time as registered, the value the stored copy must keep.
    const auto date_time = std::get<d4::FiscalReport>(*registered->document).dateTime;
    ASSERT_TRUE(date_time);

    auto stored = TestBackend::run(local.read_registration_parameters());
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(*stored);
    EXPECT_EQ((*stored)->dateTime, date_time) << "after the registration's parameter step";
    // The stored copy holds the registration's parameters without any code.
    EXPECT_FALSE((*stored)->code) << "the register's copy carries no code";

    // Deleting the stored report empties the copy, so the next read yields nullopt.
    ASSERT_TRUE(TestBackend::run(local.delete_last_fiscal_report()));
    EXPECT_EQ(TestBackend::run(local.read_registration_parameters()).value(), std::nullopt);
    // The refresh rewrites the copy from the drive; its date-time must still equal the report's in
    // this zone.
    ASSERT_TRUE(TestBackend::run(local.update_last_fiscal_report_from_fiscal_storage()));
    stored = TestBackend::run(local.read_registration_parameters());
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(*stored);
    EXPECT_EQ((*stored)->dateTime, date_time) << "after the refresh from the drive";
  }
}

}  // namespace local_kkt_test
}  // namespace backend::kkt::local
