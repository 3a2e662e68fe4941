// Interface 3.4's "open" and "getParameters" over the emulated register: the interface check
// before any id, both connection records, the settings table with its second group.

#include "api/v3004/connection.hpp"

#include <gtest/gtest.h>

#include "api/one_c_test_support.hpp"
#include "api/open_devices.hpp"
#include "kkt_device/parameters.hpp"
#include "kkt_device/test_support.hpp"

namespace tessel_service::api::v3004 {
namespace {

using Address = kkt_device::OfdAddress;
using api::testing::TestBackend;
using kkt_device::testing::count_of;

// A registered emulated register that reports the given identification version; open accepts the
// default "002", while "001", "3.5.30" and "0020" are refused.
kkt_emulator::State v3004_register(std::string version = "002") {
  auto state = api::testing::registered_register();
  state.kkt.identification_version = std::move(version);
  return state;
}

// Each helper runs one coroutine to completion on the test backend; ism() and ofd() read a record
// straight from the register, and value() throws when that read fails.
struct Connection : api::testing::OneCService {
  using OneCService::OneCService;
  std::string open() { return TestBackend::run(v3004::open(context)); }
  std::string parameters() { return TestBackend::run(v3004::get_parameters(context)); }
  // Ids are issued as ORMIX_KKT_ plus a number counting up from 0.
  static std::string id_reply(int number) {
    return R"({"status":"ok","response":{"device_id":"ORMIX_KKT_)" + std::to_string(number) + R"("}})";
  }
  std::optional<Address> ism() { return TestBackend::run(kkt_device::read_ism_address(context.device)).value(); }
  std::optional<Address> ofd() { return TestBackend::run(kkt_device::read_ofd_address(context.device)).value(); }
  void set_ism(Address address) {
    ASSERT_TRUE(TestBackend::run(kkt_device::write_ism_address(context.device, std::move(address))));
  }
  void set_ofd(Address address) {
    ASSERT_TRUE(TestBackend::run(kkt_device::write_ofd_address(context.device, std::move(address))));
  }
  // Counts both kinds of write command in the emulator's log; the tests take a difference around
  // open, since set_ofd and set_ism write too.
  int writes() const {
    const auto commands = tb.kkt.commands();
    return count_of(commands, kkt_device::testing::kWriteParameter) +
           count_of(commands, kkt_device::testing::kWriteParameterFirst);
  }
};

// For each unsupported version, open answers code 1 and no ORMIX_KKT_0 is issued. The version is
// then switched to 002, and the next open must get number 0, which proves the refused open
// consumed nothing.
TEST(V3004Open, ARegisterWithoutInterface34IsRefusedWithoutUsingUpANumber) {
  for (const std::string version : {"001", "3.5.30", "0020"}) {
    Connection service(v3004_register(version));
    EXPECT_EQ(service.open(), R"({"status":"error","code":1,"reason":"ККТ не поддерживает требования версии 3.4."})")
        << version;
    EXPECT_FALSE(check_device_id(service.context.open_devices, "ORMIX_KKT_0"));
    service.tb.kkt.emulator.edit([](kkt_emulator::State& state) { state.kkt.identification_version = "002"; });
    EXPECT_EQ(service.open(), Connection::id_reply(0)) << "the refused open used no number";
  }
}

// Whether open writes the register's ISM record, by what 1C set and what the register holds.
TEST(V3004Open, WritesTheIsmRecordOnlyWhenItDiffers) {
  // on_register is the ISM record placed before open (none if absent), parameters are the driver
  // parameters set, afterwards is the record expected after open, and written says whether open
  // sent exactly one write.
  struct Case {
    std::string why;
    std::optional<Address> on_register;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::optional<Address> afterwards;
    bool written;
  };
  // An equal record, or an empty address alone, writes nothing, while a changed port alone writes.
  // Ports read as a whole unsigned 32-bit number, so "+8080" reads as 8080 and 4294967295 is
  // accepted; "-1", "80a" and 4294967296 are not taken, and the register keeps its record.
  const Case cases[] = {
      {"no parameters", Address{"old", 1}, {}, Address{"old", 1}, false},
      {"equal", Address{"ism.example", 8080}, {{"ismAddress", "ism.example"}, {"ismPort", "8080"}},
       Address{"ism.example", 8080}, false},
      {"only the port changed", Address{"ism.example", 8080}, {{"ismAddress", "ism.example"}, {"ismPort", "8081"}},
       Address{"ism.example", 8081}, true},
      {"an empty address only", Address{"old", 1}, {{"ismAddress", ""}}, Address{"old", 1}, false},
      {"+8080", std::nullopt, {{"ismAddress", "a"}, {"ismPort", "+8080"}}, Address{"a", 8080}, true},
      {"-1", Address{"a", std::nullopt}, {{"ismAddress", "a"}, {"ismPort", "-1"}}, Address{"a", std::nullopt}, false},
      {"80a", Address{"a", std::nullopt}, {{"ismAddress", "a"}, {"ismPort", "80a"}}, Address{"a", std::nullopt}, false},
      {"4294967296", Address{"a", std::nullopt}, {{"ismAddress", "a"}, {"ismPort", "4294967296"}},
       Address{"a", std::nullopt}, false},
      {"4294967295", Address{"a", std::nullopt}, {{"ismAddress", "a"}, {"ismPort", "4294967295"}},
       Address{"a", 4294967295u}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Connection service(v3004_register());
    // The OFD record is preset and no OFD parameters are set, so any counted write is the ISM one,
    // and the OFD record must come out unchanged.
    service.set_ofd({"ofd.example", 7777});
    if (c.on_register) service.set_ism(*c.on_register);
    for (const auto& [name, value] : c.parameters) service.context.driver_parameters.set(name, value);
    const int before = service.writes();
    EXPECT_EQ(service.open(), Connection::id_reply(0));
    EXPECT_EQ(service.writes() - before, c.written ? 1 : 0);
    EXPECT_EQ(service.ism(), c.afterwards);
    EXPECT_EQ(service.ofd(), (Address{"ofd.example", 7777})) << "no OFD parameters: the OFD record untouched";
  }
}

// The first open writes the OFD address with no port and the ISM address with port 8080. The ISM
// port is then changed, and the register refuses the write with class 4, code 1. open answers code
// 100, yet id 1 stays issued and the ISM record keeps 8080. The test expects the next open to
// issue id 2 and write 8081.
TEST(V3004Open, BothRecordsWrittenAndAFailedWriteKeepsTheId) {
  Connection service(v3004_register());
  service.context.driver_parameters.set("ofdAddress", "ofd.example");
  service.context.driver_parameters.set("ismAddress", "ism.example");
  service.context.driver_parameters.set("ismPort", "8080");
  EXPECT_EQ(service.open(), Connection::id_reply(0));
  EXPECT_EQ(service.ofd(), (Address{"ofd.example", std::nullopt}));
  EXPECT_EQ(service.ism(), (Address{"ism.example", 8080}));

  service.context.driver_parameters.set("ismPort", "8081");
  kkt_emulator::Fault refusal{kkt_emulator::FaultKind::reply};
  refusal.reply.klass = 4;
  refusal.reply.code = 1;
  service.tb.kkt.emulator.inject_for(kkt_device::testing::kWriteParameter, refusal);
  const auto failed = service.open();
  EXPECT_TRUE(failed.starts_with(R"({"status":"error","code":100,)")) << failed;
  EXPECT_TRUE(check_device_id(service.context.open_devices, "ORMIX_KKT_1")) << "the id stays issued";
  EXPECT_EQ(service.ism(), (Address{"ism.example", 8080}));
  EXPECT_EQ(service.open(), Connection::id_reply(2));
  EXPECT_EQ(service.ism(), (Address{"ism.example", 8081}));
}

// The OFD group without DefaultValue attributes, as it appears when no OFD record is read from the
// register.
constexpr std::string_view kOfdGroupBare =
    R"(<Group Caption=\"Параметры подключения к ОФД\"><Parameter Name=\"ofdAddress\" Caption=\"Адрес\" )"
    R"(TypeValue=\"String\" /><Parameter Name=\"ofdPort\" Caption=\"Порт\" TypeValue=\"Number\" /></Group>)";

// Wraps the groups in the full ok reply, with the XML's quotes escaped inside the JSON string.
std::string settings_reply(std::string_view groups) {
  return R"({"status":"ok","response":{"data_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Settings>)" +
         std::string(groups) + R"(</Settings>"}})";
}

// With the register disconnected, both reads fail: both groups come without defaults, the stored
// ismPort 5 survives and no ismAddress is created.
TEST(V3004GetParameters, UnreachableRegisterGivesBothGroupsWithoutDefaultsAndKeepsTheStore) {
  Connection service(v3004_register());
  service.tb.kkt.disconnect();
  service.context.driver_parameters.set("ismPort", "5");
  EXPECT_EQ(service.parameters(),
            settings_reply(std::string(kOfdGroupBare) +
                           R"(<Group Caption=\"Параметры подключения к ИСМ\"><Parameter Name=\"ismAddress\" )"
                           R"(Caption=\"Адрес\" TypeValue=\"String\" /><Parameter Name=\"ismPort\" Caption=\"Порт\" )"
                           R"(TypeValue=\"Number\" /></Group>)"));
  EXPECT_EQ(service.context.driver_parameters.get("ismPort"), "5");
  EXPECT_EQ(service.context.driver_parameters.get("ismAddress"), std::nullopt);
}

// The ISM record's 8080 becomes the group's default and overwrites the stored ismPort 1; ofdPort 2
// remains because the register has no OFD record.
TEST(V3004GetParameters, TheRegistersRecordsAreTheDefaultsAndRefreshTheStore) {
  Connection service(v3004_register());
  service.set_ism({"ism.example", 8080});
  service.context.driver_parameters.set("ismPort", "1");
  service.context.driver_parameters.set("ofdPort", "2");
  EXPECT_EQ(service.parameters(),
            settings_reply(std::string(kOfdGroupBare) +
                           R"(<Group Caption=\"Параметры подключения к ИСМ\"><Parameter Name=\"ismAddress\" )"
                           R"(Caption=\"Адрес\" TypeValue=\"String\" DefaultValue=\"ism.example\" />)"
                           R"(<Parameter Name=\"ismPort\" Caption=\"Порт\" TypeValue=\"Number\" DefaultValue=\"8080\" />)"
                           R"(</Group>)"));
  EXPECT_EQ(service.context.driver_parameters.get("ismAddress"), "ism.example");
  EXPECT_EQ(service.context.driver_parameters.get("ismPort"), "8080");
  EXPECT_EQ(service.context.driver_parameters.get("ofdPort"), "2") << "no OFD record: left as set";
}

}  // namespace
}  // namespace tessel_service::api::v3004
