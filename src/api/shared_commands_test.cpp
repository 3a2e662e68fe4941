// The operations every 1C interface shares, over a real database file and the emulated register.

#include "api/shared_commands.hpp"

#include <gtest/gtest.h>

#include "api/one_c_test_support.hpp"
#include "api/system.hpp"
#include "backend/settings.hpp"
#include "kkt_device/parameters.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

using kkt_device::testing::count_of;
using testing::OneCService;
using testing::TestBackend;

// The register refuses a parameter write (reply class 4).
kkt_emulator::Fault refusal() {
  // A reply-kind fault with class 4, code 1; injected on a parameter write, it makes the register
  // refuse that write.
  kkt_emulator::Fault fault{kkt_emulator::FaultKind::reply};
  fault.reply.klass = 4;
  fault.reply.code = 1;
  return fault;
}

// Each Shared builds its own OneCService, so ids start again from 0 and the driver parameters
// start empty.
struct Shared : OneCService {
  using OneCService::OneCService;
  std::string open() { return TestBackend::run(api::open(context)); }
  std::string close(std::string id) { return TestBackend::run(api::close(context, std::move(id))); }
  // The exact reply open gives for the id with this number.
  std::string id_reply(int number) {
    return R"({"status":"ok","response":{"device_id":"ORMIX_KKT_)" + std::to_string(number) + R"("}})";
  }
  std::optional<kkt_device::OfdAddress> register_address() {
    // .value() throws if the read itself fails, so the cases using this need the register
    // connected.
    return TestBackend::run(kkt_device::read_ofd_address(context.device)).value();
  }
  void set_register_address(kkt_device::OfdAddress address) {
    ASSERT_TRUE(TestBackend::run(kkt_device::write_ofd_address(context.device, std::move(address))));
  }
  // Both parameter-write command kinds are counted, so a write shows up whichever command carries
  // it.
  int writes() const {
    const auto commands = tb.kkt.commands();
    return count_of(commands, kkt_device::testing::kWriteParameter) +
           count_of(commands, kkt_device::testing::kWriteParameterFirst);
  }
};

TEST(SharedCommands, Ping) { EXPECT_EQ(ping(), R"({"status":"ok","response":"pong"})"); }

// Numbers keep rising after a close: id 1 is withdrawn, and the next open still gets 2, not 1.
TEST(SharedCommands, OpenIssuesNumbersInTurnWithOrWithoutClose) {
  Shared service;
  EXPECT_EQ(service.open(), service.id_reply(0));
  EXPECT_EQ(service.open(), service.id_reply(1));
  EXPECT_EQ(service.close("ORMIX_KKT_1"), testing::kOkNull);
  EXPECT_EQ(service.open(), service.id_reply(2));
}

TEST(SharedCommands, OpenFailingAtTheReadOrTheWriteUsesUpItsNumber) {
  Shared service;
  // After this connect, the connect inside open returns at once. The disconnect below therefore
  // makes the address read fail, not the connect.
  ASSERT_TRUE(TestBackend::run(system::connect(service.context)));  // later connects return at once
  service.tb.kkt.disconnect();
  EXPECT_EQ(service.open(), R"({"status":"error","code":100,"reason":"Требуется настройка подключения к ККТ."})");
  // The failed open still left id 0 issued.
  EXPECT_TRUE(check_device_id(service.context.open_devices, "ORMIX_KKT_0"));

  service.tb.kkt.connect();
  // Only the address is set, so the wanted record has no port. The write of it is refused once.
  service.context.driver_parameters.set("ofdAddress", "ofd.example");
  service.tb.kkt.emulator.inject_for(kkt_device::testing::kWriteParameter, refusal());
  const auto failed_write = service.open();
  EXPECT_TRUE(failed_write.starts_with(R"({"status":"error","code":100,)")) << failed_write;
  EXPECT_TRUE(check_device_id(service.context.open_devices, "ORMIX_KKT_1"));
  // The refused write left the register without a record, yet id 1 was used up.
  EXPECT_EQ(service.register_address(), std::nullopt);
  // Without the injected fault, the same parameters are written, and the port stays absent.
  EXPECT_EQ(service.open(), service.id_reply(2));
  EXPECT_EQ(service.register_address(), (kkt_device::OfdAddress{"ofd.example", std::nullopt}));
}

TEST(SharedCommands, OpenWithoutAConnectionTouchesNoTable) {
  // An empty emulator state, with the link cut as well, makes the connect fail. open then returns
  // before registering an id.
  Shared service(kkt_emulator::State{});  // a drive waiting for registration: no sign-in
  service.tb.kkt.disconnect();
  EXPECT_EQ(service.open(),
            R"({"status":"error","code":1,"reason":"Ошибка при инициализации основной поставки драйвера. Попробуйте перезапустить приложение."})");
  EXPECT_FALSE(check_device_id(service.context.open_devices, "ORMIX_KKT_0"));
}

// Whether open writes the register's operator address, by what 1C set and what the register holds.
TEST(SharedCommands, OpenWritesTheOperatorAddressOnlyWhenItDiffers) {
  using Address = kkt_device::OfdAddress;
  struct Case {
    std::string why;
    std::optional<Address> on_register;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::optional<Address> afterwards;  // what the register holds after open
    bool written;
  };
  // The table below covers these rules. An empty address alone counts as no parameters. A port of
  // "-1", "77 77", "80a" or "70000000000" is taken as no port, so it matches a register with no
  // port and nothing is written. "+7777" parses as 7777. An empty port against a register port of
  // 5 writes the record with no port.
  const Case cases[] = {
      {"no parameters", Address{"old", 1}, {}, Address{"old", 1}, false},
      {"no parameters, no record", std::nullopt, {}, std::nullopt, false},
      {"equal", Address{"ofd.example", 7777}, {{"ofdAddress", "ofd.example"}, {"ofdPort", "7777"}},
       Address{"ofd.example", 7777}, false},
      {"only the port changed", Address{"ofd.example", 7777}, {{"ofdAddress", "ofd.example"}, {"ofdPort", "7778"}},
       Address{"ofd.example", 7778}, true},
      {"no record on the register", std::nullopt, {{"ofdPort", "7777"}}, Address{std::nullopt, 7777}, true},
      {"an empty address only", Address{"old", 1}, {{"ofdAddress", ""}}, Address{"old", 1}, false},
      {"+7777", std::nullopt, {{"ofdAddress", "a"}, {"ofdPort", "+7777"}}, Address{"a", 7777}, true},
      {"7777", std::nullopt, {{"ofdAddress", "a"}, {"ofdPort", "7777"}}, Address{"a", 7777}, true},
      {"-1", Address{"a", std::nullopt}, {{"ofdAddress", "a"}, {"ofdPort", "-1"}}, Address{"a", std::nullopt}, false},
      {"77 77", Address{"a", std::nullopt}, {{"ofdAddress", "a"}, {"ofdPort", "77 77"}}, Address{"a", std::nullopt}, false},
      {"80a", Address{"a", std::nullopt}, {{"ofdAddress", "a"}, {"ofdPort", "80a"}}, Address{"a", std::nullopt}, false},
      {"70000000000", Address{"a", std::nullopt}, {{"ofdAddress", "a"}, {"ofdPort", "70000000000"}},
       Address{"a", std::nullopt}, false},
      {"empty port", Address{"a", 5}, {{"ofdAddress", "a"}, {"ofdPort", ""}}, Address{"a", std::nullopt}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Shared service;
    // Setting the register first sends writes of its own; `before` below takes them out of the
    // count.
    if (c.on_register) service.set_register_address(*c.on_register);
    for (const auto& [name, value] : c.parameters) service.context.driver_parameters.set(name, value);
    const int before = service.writes();
    // A fresh service per case, so the reply always carries id 0.
    EXPECT_EQ(service.open(), service.id_reply(0));
    EXPECT_EQ(service.writes() - before, c.written ? 1 : 0);
    EXPECT_EQ(service.register_address(), c.afterwards);
  }
}

// The helper alone, with no register: addresses compare case-sensitively ("a" against "A" writes),
// and a missing port against a present one counts as a difference.
TEST(SharedCommands, OpenWriteDecision) {
  using Address = kkt_device::OfdAddress;
  // A wanted record of default-constructed Address still counts as present, so against no record
  // it writes.
  EXPECT_FALSE(open_writes_ofd_address(Address{"a", 1}, std::nullopt));
  EXPECT_FALSE(open_writes_ofd_address(std::nullopt, std::nullopt));
  EXPECT_TRUE(open_writes_ofd_address(std::nullopt, Address{}));
  EXPECT_FALSE(open_writes_ofd_address(Address{"a", 1}, Address{"a", 1}));
  EXPECT_TRUE(open_writes_ofd_address(Address{"a", 1}, Address{"A", 1}));
  EXPECT_TRUE(open_writes_ofd_address(Address{"a", 1}, Address{"a", std::nullopt}));
  EXPECT_TRUE(open_writes_ofd_address(Address{std::nullopt, 1}, Address{"a", 1}));
}

TEST(SharedCommands, CloseTwice) {
  Shared service;
  util::log::LogCapture log;
  // The id is issued straight from the table, so this needs no register connect.
  const auto id = register_device(service.context.open_devices);
  EXPECT_EQ(service.close(id), testing::kOkNull);
  EXPECT_EQ(service.close(id), testing::kUnknownDevice);
  // The second close is refused as an unknown id, and that reply is also logged at error level.
  EXPECT_TRUE(log.contains("error [tessel_service::api::response] Неизвестный идентификатор устройства."));
}

// With the register disconnected, get_line_length still answers, because it only checks the id.
// After the close, both commands are refused at the id check before the register would be reached.
TEST(SharedCommands, LineLengthWithoutTheRegister) {
  Shared service;
  service.tb.kkt.disconnect();
  const auto id = register_device(service.context.open_devices);
  EXPECT_EQ(TestBackend::run(get_line_length(service.context, id)), R"({"status":"ok","response":{"len":32}})");
  EXPECT_EQ(service.close(id), testing::kOkNull);
  EXPECT_EQ(TestBackend::run(get_line_length(service.context, id)), testing::kUnknownDevice);
  EXPECT_EQ(TestBackend::run(open_cash_drawer(service.context, id)), testing::kUnknownDevice);
}

// The drawer pulse must reach the printer as exactly one command, with the code and payload
// checked byte for byte.
TEST(SharedCommands, CashDrawerIsOnePrinterCommand) {
  Shared service;
  const auto id = register_device(service.context.open_devices);
  EXPECT_EQ(TestBackend::run(open_cash_drawer(service.context, id)), testing::kOkNull);
  const auto printed = service.tb.kkt.state().printer.log;
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].code, 0x80);
  EXPECT_EQ(printed[0].payload, (std::vector<std::uint8_t>{0x1B, 0x70, 0x00, 0x64, 0x64}));
}

TEST(SharedCommands, CashDrawerPrinterFaultIsARegisterError) {
  Shared service;
  const auto id = register_device(service.context.open_devices);
  // A printer fault in the emulator must come back as an error reply with code 100, not as an ok.
  service.tb.kkt.emulator.edit([](kkt_emulator::State& state) { state.printer.fault = 1; });
  const auto reply = TestBackend::run(open_cash_drawer(service.context, id));
  EXPECT_TRUE(reply.starts_with(R"({"status":"error","code":100,"reason":)")) << reply;
}

// Later values replace earlier ones, any name is stored, and a name never set reads as empty.
TEST(SharedCommands, SetParameterKeepsTheLastValueAndAnyName) {
  Shared service;
  EXPECT_EQ(TestBackend::run(set_parameter(service.context, "ofdPort", "1")), testing::kOkNull);
  EXPECT_EQ(TestBackend::run(set_parameter(service.context, "ofdPort", "2")), testing::kOkNull);
  EXPECT_EQ(TestBackend::run(set_parameter(service.context, "unread", "x")), testing::kOkNull);
  EXPECT_EQ(service.context.driver_parameters.get("ofdPort"), "2");
  EXPECT_EQ(service.context.driver_parameters.get("unread"), "x");
  EXPECT_EQ(service.context.driver_parameters.get("ofdAddress"), std::nullopt);
}

// The unreachable register counts as no record. The table therefore has no DefaultValue
// attributes, and the port 1C set stays as it was.
TEST(SharedCommands, GetParametersWithoutTheRegister) {
  Shared service;
  service.tb.kkt.disconnect();
  service.context.driver_parameters.set("ofdPort", "5");
  EXPECT_EQ(TestBackend::run(get_parameters(service.context)),
            R"({"status":"ok","response":{"data_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Settings>)"
            R"(<Group Caption=\"Параметры подключения к ОФД\"><Parameter Name=\"ofdAddress\" Caption=\"Адрес\" )"
            R"(TypeValue=\"String\" /><Parameter Name=\"ofdPort\" Caption=\"Порт\" TypeValue=\"Number\" /></Group>)"
            R"(</Settings>"}})");
  EXPECT_EQ(service.context.driver_parameters.get("ofdPort"), "5");
  EXPECT_EQ(service.context.driver_parameters.get("ofdAddress"), std::nullopt);
}

// The register's address replaces the port "1" 1C had set and also fills in the address it had not
// set.
TEST(SharedCommands, GetParametersShowsAndStoresTheRegistersAddress) {
  Shared service;
  service.set_register_address({"ofd.example", 7777});
  service.context.driver_parameters.set("ofdPort", "1");
  EXPECT_EQ(TestBackend::run(get_parameters(service.context)),
            R"({"status":"ok","response":{"data_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Settings>)"
            R"(<Group Caption=\"Параметры подключения к ОФД\"><Parameter Name=\"ofdAddress\" Caption=\"Адрес\" )"
            R"(TypeValue=\"String\" DefaultValue=\"ofd.example\" /><Parameter Name=\"ofdPort\" Caption=\"Порт\" )"
            R"(TypeValue=\"Number\" DefaultValue=\"7777\" /></Group></Settings>"}})");
  EXPECT_EQ(service.context.driver_parameters.get("ofdAddress"), "ofd.example");
  EXPECT_EQ(service.context.driver_parameters.get("ofdPort"), "7777");
}

TEST(SharedCommands, ShouldPrint) {
  struct Case {
    std::optional<std::string> flag;  // absent: not set
    bool receipt;
    bool other;
  };
  // Only exact lowercase "none" and "service" change anything; "None", "SERVICE" and the empty
  // string print everything.
  const Case cases[] = {
      {std::nullopt, true, true}, {"none", false, false}, {"None", true, true},
      {"service", false, true},   {"", true, true},      {"SERVICE", true, true},
  };
  Shared service;
  // The connect lets the setting be read; without it the read fails, as the next test shows.
  ASSERT_TRUE(TestBackend::run(system::connect(service.context)));
  for (const auto& c : cases) {
    // An absent flag is passed through as well, so the unset case is written through the same
    // call.
    ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(service.tb.backend, "1c_print_flag", c.flag)));
    EXPECT_EQ(TestBackend::run(should_print(service.tb.backend, true)), c.receipt) << c.flag.value_or("unset");
    EXPECT_EQ(TestBackend::run(should_print(service.tb.backend, false)), c.other) << c.flag.value_or("unset");
  }
}

TEST(SharedCommands, ShouldPrintWhenTheSettingCannotBeRead) {
  Shared service;  // no cash box connected: the read fails
  EXPECT_TRUE(TestBackend::run(should_print(service.tb.backend, true)));
  EXPECT_TRUE(TestBackend::run(should_print(service.tb.backend, false)));
}

TEST(SharedCommands, CheckFfd) {
  struct Case {
    std::uint8_t current;
    bool ffd_1_2;
    bool fits;
  };
  // Each row gives the drive's current-version value and the required format; a mismatch must
  // produce the fixed error text with reply code 1.
  const Case cases[] = {
      {0, false, true}, {0, true, true},   {1, false, true}, {2, false, true}, {2, true, false},
      {3, false, false}, {4, false, false}, {4, true, true},  {5, true, false},
  };
  for (const auto& c : cases) {
    Shared service;
    service.tb.kkt.emulator.edit([&](kkt_emulator::State& state) { state.fs_docs.ffd_current = c.current; });
    const auto checked = TestBackend::run(check_ffd(service.tb.backend, c.ffd_1_2));
    EXPECT_EQ(checked.has_value(), c.fits) << int(c.current) << " " << c.ffd_1_2;
    if (!checked) {
      EXPECT_EQ(checked.error().text(), "Неподдерживаемая версия ФФД ФН.");
      EXPECT_EQ(checked.error().reply_code(), 1u);
    }
  }
  Shared service;
  service.tb.kkt.reply(0, 1);  // no version reported
  // When the drive reports no version, the check passes for the FFD 1.05 request.
  EXPECT_TRUE(TestBackend::run(check_ffd(service.tb.backend, false)));
}

TEST(SharedCommands, CashBalance) {
  Shared service;
  // Before the connect there is no cash box, so the query fails.
  EXPECT_FALSE(TestBackend::run(cash_balance(service.tb.backend)));  // no cash box connected
  ASSERT_TRUE(TestBackend::run(system::connect(service.context)));
  // Exact double equality: 57 kopecks times 0.01 is expected as 0.5700000000000001, since the
  // helper does not round.
  for (const auto& [kopecks, roubles] : {std::pair{150, 1.5}, std::pair{57, 0.5700000000000001}}) {
    service.tb.exec("UPDATE cashbox SET cash = " + std::to_string(kopecks));
    EXPECT_EQ(TestBackend::run(cash_balance(service.tb.backend)), roubles);
  }
}

}  // namespace
}  // namespace tessel_service::api
