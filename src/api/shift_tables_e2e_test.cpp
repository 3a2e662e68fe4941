// The shift opening and closing tables of interfaces 2, 3 and 3.4 against the records of the
// report the drive registered, end to end: the service in-process with the emulator program on its
// pty, the drive's warnings set through the emulator's control socket, documents waiting for the
// operator (whose address leads nowhere, so nothing gets confirmed). Every attribute holds the
// value of its record in the document the drive keeps (and is absent when the record is),
// attribute by attribute, so that two attributes filled from each other's records fail. The FFD 1.2
// closing of a register in autonomous mode leaves the backlog out although the drive wrote it.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/one_c_test_support.hpp"
#include "api/shared_commands.hpp"
#include "api/v2/shifts.hpp"
#include "api/v3/shifts.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/fiscal/write.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_emulator/state.hpp"
#include "service_fixture/service_fixture.hpp"

namespace tessel_service::api {
namespace {

using service_fixture::Options;
using service_fixture::ScratchFolder;
using service_fixture::ServiceFixture;
namespace ft = backend::fiscal::testing;

// How an attribute writes its record's value.
enum class Form { flag, number, date_time };

struct Attribute {
  std::string_view name;
  std::uint16_t tag;
  Form form;
};
using Table = std::vector<Attribute>;

// Interface 2's FN state table.
const Table kV2Opening = {{"OFDtimeout", 1053, Form::flag},
                          {"UrgentReplacementFN", 1051, Form::flag},
                          {"MemoryOverflowFN", 1052, Form::flag},
                          {"ResourcesExhaustionFN", 1050, Form::flag}};
const Table kV2Closing = [] {
  auto table = kV2Opening;
  table.insert(table.end(), {{"BacklogDocumentsCounter", 1097, Form::number},
                             {"BacklogDocumentFirstDateTime", 1098, Form::date_time},
                             {"NumberOfChecks", 1118, Form::number},
                             {"NumberOfDocuments", 1111, Form::number},
                             {"ResourcesFN", 1213, Form::number}});
  return table;
}();
// The OutputParameters table of interfaces 3 and 3.4.
const Table kV3Opening = {{"ShiftNumber", 1038, Form::number},
                          {"DateTime", 1012, Form::date_time},
                          {"FNError", 1051, Form::flag},
                          {"FNOverflow", 1052, Form::flag},
                          {"FNFail", 1050, Form::flag}};
const Table kV3Closing = [] {
  auto table = kV3Opening;
  table.insert(table.end(), {{"BacklogDocumentsCounter", 1097, Form::number},
                             {"BacklogDocumentFirstDateTime", 1098, Form::date_time}});
  return table;
}();

// The records of the drive's stored document `number`, by tag: bytes 0-1 its type, 2-3 its length,
// then records of tag (2 bytes), length (2 bytes), value, all little-endian.
std::map<std::uint16_t, std::vector<std::uint8_t>> drive_records(const kkt_emulator::State& state,
                                                                 std::uint32_t number) {
  const auto& tlv = state.archive.documents.at(number).tlv;
  std::map<std::uint16_t, std::vector<std::uint8_t>> records;
  for (std::size_t at = 4; at + 4 <= tlv.size();) {
    const auto tag = static_cast<std::uint16_t>(tlv[at] | tlv[at + 1] << 8);
    const std::size_t length = tlv[at + 2] | tlv[at + 3] << 8;
    records[tag].assign(tlv.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        tlv.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    at += 4 + length;
  }
  return records;
}

// The record's value as the table writes it.
std::string table_text(const std::vector<std::uint8_t>& value, Form form) {
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < value.size() && i < 4; ++i) number |= std::uint32_t{value[i]} << (8 * i);
  switch (form) {
    case Form::flag: return number != 0 ? "true" : "false";
    case Form::number: return std::to_string(number);
    case Form::date_time: {
      const std::time_t time = number;
      std::tm utc{};
      gmtime_r(&time, &utc);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
      return text;
    }
  }
  return {};
}

// The attributes of the Parameters element of the table in the reply's response `member`.
std::map<std::string, std::string> table_attributes(const std::string& reply, const char* member) {
  const auto json = nlohmann::json::parse(reply, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << reply;
  if (json.is_discarded()) return {};
  pugi::xml_document xml;
  const auto xml_text = json.at("response").at(member).get<std::string>();
  EXPECT_TRUE(xml.load_string(xml_text.c_str())) << xml_text;
  std::map<std::string, std::string> attributes;
  for (const auto& attribute : xml.child("OutputParameters").child("Parameters").attributes()) {
    attributes[attribute.name()] = attribute.value();
  }
  return attributes;
}

// Every attribute of `table` holds its record of `document` as the table writes it, or is absent
// with the record (or, named in `dropped`, is absent whatever the record); the table has no other
// attributes but `others`.
void expect_table(const std::map<std::string, std::string>& attributes, const Table& table,
                  const std::map<std::uint16_t, std::vector<std::uint8_t>>& document,
                  const std::set<std::string_view>& others, const std::set<std::string_view>& dropped = {}) {
  std::set<std::string> known(others.begin(), others.end());
  for (const auto& [name, tag, form] : table) {
    SCOPED_TRACE(std::string(name));
    known.emplace(name);
    const auto written = attributes.find(std::string(name));
    const auto record = document.find(tag);
    if (dropped.contains(name) || record == document.end()) {
      EXPECT_EQ(written, attributes.end()) << "record " << tag << (dropped.contains(name) ? " dropped" : " absent");
    } else {
      ASSERT_NE(written, attributes.end()) << "record " << tag << " holds " << table_text(record->second, form);
      EXPECT_EQ(written->second, table_text(record->second, form)) << "record " << tag;
    }
  }
  for (const auto& [name, value] : attributes) EXPECT_TRUE(known.contains(name)) << name << "=" << value;
}

// The drive's warnings at the opening and at the closing. Each flag has its own pair of values
// (opening, closing): replace (1, 0), exhausted (0, 1), memory (1, 1), operator (0, 0), so no two
// flag attributes agree in both documents.
constexpr std::string_view kOpeningWarnings = "replace,memory";
constexpr std::string_view kClosingWarnings = "exhausted,memory";

constexpr const char* kCashier2 =
    R"(<InputParameters><Parameters CashierName="Иванов" CashierVATIN="500100732259"/></InputParameters>)";
constexpr const char* kCashier3 =
    R"(<InputParameters><Parameters CashierName="Иванов" CashierINN="500100732259"/></InputParameters>)";

// A fiscalised register working in `ffd`, its shift 3 closed, registered for autonomous mode or
// not; documents 9 and 10, from an hour before, wait for the operator, so that the closing's first
// waiting document and its own time differ and the waiting documents outnumber the shift's.
kkt_emulator::State drive_with_backlog(std::uint8_t ffd, bool autonomous) {
  auto registration = ft::shop_registration();
  registration.offlineMode = autonomous;
  auto state = ft::with_drive_registration(
      kkt_device::testing::fiscal_state(ffd, false, 3, registration, ft::kLastDocument, false));
  auto& earlier = state.archive.documents.at(ft::kLastDocument);
  earlier.date_time = static_cast<std::uint32_t>(std::time(nullptr) - 3600);
  auto before = earlier;
  before.tlv.at(8) = ft::kLastDocument - 1;  // its number, record 1040
  state.archive.documents[ft::kLastDocument - 1] = before;
  state.kkt.identification_version = "002";
  return state;
}

// The service over that register, its emulator's control socket in a folder of the test's.
struct Rig {
  explicit Rig(kkt_emulator::State state) : service(options(std::move(state), control)) {}
  static Options options(kkt_emulator::State state, const std::filesystem::path& control) {
    Options options;
    options.register_state = std::move(state);
    options.emulator_args = {"--control", control.string(), "--ofd-address", "127.0.0.1:1"};
    return options;
  }

  // The control socket's answer to `line`.
  std::string ask(std::string_view line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control.c_str(), sizeof address.sun_path - 1);
    std::string answer;
    const std::string text = std::string(line) + "\n";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
    }
    ::close(fd);
    return answer;
  }
  void warnings(std::string_view names) { EXPECT_EQ(ask("warnings " + std::string(names)), "ok"); }

  bool start() {
    if (!service.ready()) return false;
    context = service.context();
    return context && context->runtime->block_on(api::open(*context)) == R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})";
  }
  template <class T>
  T run(boost::asio::awaitable<T> operation) {
    return context->runtime->block_on(std::move(operation));
  }
  // An interface 3.4 command over HTTP with the device and the cashier.
  std::string v3004(std::string_view command) {
    auto reply = service.client().post(
        "/1c/v3004", testing::command_text(command, R"({"device_id":"ORMIX_KKT_0","request_xml":"<Parameters CashierName=\"Иванов\"/>"})"));
    EXPECT_TRUE(reply) << reply.error();
    return reply ? reply->body : std::string();
  }
  // A sale of 1.50 in cash, FFD 1.05.
  void sell() {
    const auto written =
        run(backend::fiscal::write_document(context->service_object, ft::body_of(ft::d2::Document(ft::receipt2(1, 150, 150))), false));
    ASSERT_NE(written.find("\"status\":\"ok\""), std::string::npos) << written;
  }
  // The drive's last document's records, as its state file holds them.
  std::map<std::uint16_t, std::vector<std::uint8_t>> last_document() {
    const auto state = kkt_emulator::load_state(service.state_file());
    EXPECT_TRUE(state) << state.error();
    if (!state) return {};
    return drive_records(*state, state->fs.last_document_number);
  }

  ScratchFolder folder{"shift_tables"};
  std::filesystem::path control = folder.path() / "control";
  ServiceFixture service;
  std::optional<tessel_service::ServiceContext> context;
};

// What the closing document must hold for the tables to be checked with real values.
void expect_drive_values(const std::map<std::uint16_t, std::vector<std::uint8_t>>& closing) {
  for (const std::uint16_t tag : {1050, 1051, 1052, 1053, 1097, 1098, 1111, 1118}) {
    EXPECT_TRUE(closing.contains(tag)) << tag;
  }
  if (closing.contains(1097)) {
    EXPECT_NE(table_text(closing.at(1097), Form::number), "0");
  }
}

TEST(ShiftTables, Interface2HoldsTheDrivesRecords) {
  Rig rig(drive_with_backlog(2, false));
  ASSERT_TRUE(rig.start()) << rig.service.failure();
  const std::string id = "ORMIX_KKT_0";
  rig.warnings(kOpeningWarnings);
  const auto opened = rig.run(v2::open_shift(*rig.context, {id, kCashier2}));
  const auto opening = rig.last_document();
  expect_table(table_attributes(opened, "shift_status_xml"), kV2Opening, opening, {});
  const auto reply = nlohmann::json::parse(opened);
  EXPECT_EQ(reply["response"]["shift_number"], 4);
  EXPECT_EQ(reply["response"]["fiscal_document_number"], ft::kLastDocument + 1);

  for (int i = 0; i < 2; ++i) rig.sell();
  rig.warnings(kClosingWarnings);
  const auto closed = rig.run(v2::close_shift(*rig.context, {id, kCashier2}));
  const auto closing = rig.last_document();
  expect_drive_values(closing);
  expect_table(table_attributes(closed, "shift_status_xml"), kV2Closing, closing, {});
  EXPECT_EQ(nlohmann::json::parse(closed)["response"]["fiscal_document_number"], ft::kLastDocument + 4);
  EXPECT_EQ(rig.service.stop(), 0);
}

TEST(ShiftTables, Interface3HoldsTheDrivesRecords) {
  Rig rig(drive_with_backlog(2, false));
  ASSERT_TRUE(rig.start()) << rig.service.failure();
  const std::string id = "ORMIX_KKT_0";
  rig.warnings(kOpeningWarnings);
  const auto opened = rig.run(v3::open_shift(*rig.context, {id, kCashier3}));
  expect_table(table_attributes(opened, "response_xml"), kV3Opening, rig.last_document(), {"ShiftState"});

  for (int i = 0; i < 2; ++i) rig.sell();
  rig.warnings(kClosingWarnings);
  const auto closed = rig.run(v3::close_shift(*rig.context, {id, kCashier3}));
  const auto closing = rig.last_document();
  expect_drive_values(closing);
  expect_table(table_attributes(closed, "response_xml"), kV3Closing, closing, {"ShiftState", "CashBalance"});
  EXPECT_EQ(rig.service.stop(), 0);
}

// Interface 3.4 on an FFD 1.2 drive, its register registered for autonomous mode or not.
TEST(ShiftTables, Interface3004HoldsTheDrivesRecordsAndDropsTheBacklogInAutonomousMode) {
  struct Case {
    bool autonomous;
    std::set<std::string_view> dropped;
  };
  for (const auto& c : {Case{false, {}}, Case{true, {"BacklogDocumentsCounter", "BacklogDocumentFirstDateTime"}}}) {
    SCOPED_TRACE(c.autonomous ? "autonomous" : "with the operator");
    Rig rig(drive_with_backlog(4, c.autonomous));
    ASSERT_TRUE(rig.start()) << rig.service.failure();
    rig.warnings(kOpeningWarnings);
    const auto opened = rig.v3004("openShift");
    expect_table(table_attributes(opened, "response_xml"), kV3Opening, rig.last_document(), {"ShiftState"});

    for (int i = 0; i < 2; ++i) {
      const auto report = rig.v3004("processCurrentStateReport");
      ASSERT_TRUE(report.starts_with(R"({"status":"ok")")) << report;
    }
    rig.warnings(kClosingWarnings);
    const auto closed = rig.v3004("closeShift");
    const auto closing = rig.last_document();
    expect_drive_values(closing);
    EXPECT_TRUE(closing.contains(2104));
    expect_table(table_attributes(closed, "response_xml"), kV3Closing, closing, {"ShiftState", "CashBalance"},
                 c.dropped);
    EXPECT_EQ(rig.service.stop(), 0);
  }
}

}  // namespace
}  // namespace tessel_service::api
