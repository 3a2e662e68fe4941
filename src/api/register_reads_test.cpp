// The operations that only read the register: version and device test, both register data
// tables, the current status of both interfaces, over the register emulated in process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "api/driver_version.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/v2/kkt_data.hpp"
#include "api/v2/status.hpp"
#include "api/v3/kkt_data.hpp"
#include "api/v3/status.hpp"
#include "api/one_c_test_support.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_emulator/loopback_transport.hpp"
#include "util/log_capture.hpp"
#include "util/time.hpp"

namespace tessel_service::api {
namespace {

using kkt_device::testing::Bytes;
using testing::OneCService;
using testing::TestBackend;
using util::log::LogCapture;

// The declaration's quotes are backslash-escaped because it is compared inside a JSON string
// value.
constexpr std::string_view kDeclaration = R"(<?xml version=\"1.0\" encoding=\"utf-8\"?>)";

// The fixture runs over the register emulated in process. open_id takes an id straight from the
// context's table. Each reader runs one 1C operation to completion with that id and returns its
// JSON reply text.
struct Reads : OneCService {
  using OneCService::OneCService;
  std::string id;
  // Opens a device id without a register exchange of its own.
  void open_id() { id = register_device(context.open_devices); }
  std::string v2_kkt_data() { return TestBackend::run(v2::get_kkt_data(context, {id})); }
  std::string v3_kkt_data() { return TestBackend::run(v3::get_kkt_data(context, {id})); }
  std::string v2_status() { return TestBackend::run(v2::get_current_status(context, {id})); }
  // The interface 3 status also takes an input XML, empty by default.
  std::string v3_status(std::string xml = "") { return TestBackend::run(v3::get_current_status(context, {id, xml})); }
  std::string test() { return TestBackend::run(api::test(context)); }
};

// The expected get_kkt_data reply is a JSON "ok" whose kkt_data_xml holds the declaration and one
// self-closing Parameters element with `attributes`.
std::string kkt_data_reply(std::string_view attributes) {
  return R"({"status":"ok","response":{"kkt_data_xml":")" + std::string(kDeclaration) + "<Parameters " +
         std::string(attributes) + R"( />"}})";
}

// ---- Version and test ---------------------------------------------------------------------

TEST(DriverVersion, IsTheServicesOwnWithoutARegister) {
  // The version needs no open device and no register exchange.
  EXPECT_EQ(v3::get_version(), R"({"status":"ok","response":{"version":"4.0.2"}})");
}

// The model and serial are trimmed of blanks, then prefixed with "ККТ " and "ЗН " and joined by ",
// ". An absent part is dropped, and with both absent the text is empty.
TEST(DeviceTest, DescribesModelAndSerial) {
  struct Case {
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::string text;
  };
  const Case cases[] = {
      {"  ЭМУЛЯТОР ККТ  ", " 0012345 ", "ККТ ЭМУЛЯТОР ККТ, ЗН 0012345"},
      {"М", std::nullopt, "ККТ М"},
      {std::nullopt, "0012345", "ЗН 0012345"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(device_description(c.model, c.serial), c.text);

  // Through the whole operation, a model with trailing blanks comes back trimmed, and the 20-digit
  // serial keeps its leading zeros.
  kkt_emulator::State state = testing::registered_register();
  state.kkt.model = "ЭМУЛЯТОР ККТ   ";
  state.kkt.number = "00000000000000012345";
  Reads service(state);
  EXPECT_EQ(service.test(), R"({"status":"ok","response":"ККТ ЭМУЛЯТОР ККТ, ЗН 00000000000000012345"})");
}

// With the register silenced, test answers code 100, and exactly one error line is logged under
// the response target.
TEST(DeviceTest, ASilentRegisterIsCode100AndLogged) {
  Reads service;
  service.tb.kkt.silence();
  LogCapture log;
  const auto reply = service.test();
  EXPECT_TRUE(reply.starts_with(R"({"status":"error","code":100,"reason":)")) << reply;
  EXPECT_EQ(log.lines("error [tessel_service::api::response]").size(), 1u);
}

// ---- Register data --------------------------------------------------------------------------

// Every field the tables show, FFD 1.05 registration data of a fiscal drive.
transform::RegistrationData full_registration() {
  // Each field is set so that every attribute of both tables appears. The quotes in the user name
  // check that they are written as &quot; in the XML.
  transform::RegistrationData r;
  r.kktRegId = "0000000001054223";
  r.user = "ООО \"Ромашка\"";
  r.userInn = "7707083893";
  r.retailAddress = "Москва";
  r.taxationTypes = {0, 1};
  r.offlineMode = false;
  r.autoMode = true;
  r.machineNumber = "A1";
  r.bsoSign = false;
  r.internetSign = true;
  r.encryptionSign = true;
  r.ofdInn = "7704211201";
  r.ofdName = "ОФД";
  r.fiscalDocumentNumber = 1;
  r.dateTime = "2024-05-01T10:00:00";
  r.retailPlace = "Зал";
  r.serviceSign = false;
  r.exciseDutyProductSign = true;
  r.gamblingSign = false;
  r.lotterySign = true;
  r.paymentAgentTypes = {6};
  r.printInMachineSign = false;
  r.sellerEmail = "shop@example.ru";
  r.fnsSiteUrl = "www.nalog.gov.ru";
  return r;
}

// The emulated register holds `value` as its registration-data parameter. The drive's life phase
// is 3 unless given otherwise. Its drive and register numbers are fixed so that the expected
// tables can name them.
kkt_emulator::State with_registration_value(Bytes value, std::uint8_t phase = 3) {
  kkt_emulator::State state;
  state.fs.life_phase = phase;
  state.fs.number = "9999078900012345";
  state.kkt.number = "00000000000000012345";
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] = std::move(value);
  return state;
}

// The register's container (tag 1) around `records`.
Bytes container(const Bytes& records) {
  // The header is tag 1 as two little-endian bytes, then the records' length as two little-endian
  // bytes; for example, 5 bytes of records give 01 00 05 00.
  Bytes out = {0x01, 0x00, static_cast<std::uint8_t>(records.size()), static_cast<std::uint8_t>(records.size() >> 8)};
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// Both interfaces read the same data but name and order the attributes differently. Interface 2
// starts with the FFD versions, while interface 3 starts with the registration number and the
// serial. Both give Fiscal "true" in phase 3.
TEST(RegisterData, FullTablesOfBothInterfaces) {
  Reads service(with_registration_value(kkt_commands::kkt::configs::registration_data_value(full_registration())));
  service.open_id();
  EXPECT_EQ(service.v2_kkt_data(),
            kkt_data_reply(
                R"(FFDVersionFN=\"1.0.5\" FFDVersionKKT=\"1.0.5\" KKTNumber=\"0000000001054223\" )"
                R"(OrganizationName=\"ООО &quot;Ромашка&quot;\" VATIN=\"7707083893\" AddressSettle=\"Москва\" )"
                R"(TaxVariant=\"0,1\" OfflineMode=\"false\" AutomaticMode=\"true\" AutomaticNumber=\"A1\" )"
                R"(BSOSing=\"false\" CalcOnlineSign=\"true\" DataEncryption=\"true\" OFDVATIN=\"7704211201\" )"
                R"(OFDOrganizationName=\"ОФД\" KKTSerialNumber=\"00000000000000012345\" Fiscal=\"true\" )"
                R"(FNSerialNumber=\"9999078900012345\" DocumentNumber=\"1\" DateTime=\"2024-05-01T10:00:00\" )"
                R"(PlaceSettle=\"Зал\" ServiceSign=\"false\" SaleExcisableGoods=\"true\" SignOfGambling=\"false\" )"
                R"(SignOfLottery=\"true\" SignOfAgent=\"6\" PrinterAutomatic=\"false\" )"
                R"(SenderEmail=\"shop@example.ru\" FNSWebSite=\"www.nalog.gov.ru\")"));
  EXPECT_EQ(service.v3_kkt_data(),
            kkt_data_reply(
                R"(KKTNumber=\"0000000001054223\" KKTSerialNumber=\"00000000000000012345\" Fiscal=\"true\" )"
                R"(FFDVersionFN=\"1.0.5\" FFDVersionKKT=\"1.0.5\" FNSerialNumber=\"9999078900012345\" )"
                R"(DocumentNumber=\"1\" DateTime=\"2024-05-01T10:00:00\" CompanyName=\"ООО &quot;Ромашка&quot;\" )"
                R"(INN=\"7707083893\" SaleAddress=\"Москва\" SaleLocation=\"Зал\" TaxationSystems=\"0,1\" )"
                R"(IsOffline=\"false\" IsEncrypted=\"true\" IsService=\"false\" IsExcisable=\"true\" )"
                R"(IsGambling=\"false\" IsLottery=\"true\" AgentTypes=\"6\" BSOSing=\"false\" IsOnlineOnly=\"true\" )"
                R"(IsAutomaticPrinter=\"false\" IsAutomatic=\"true\" AutomaticNumber=\"A1\" OFDCompany=\"ОФД\" )"
                R"(OFDCompanyINN=\"7704211201\" FNSURL=\"www.nalog.gov.ru\" SenderEmail=\"shop@example.ru\")"));
}

// Without a registration-data parameter, only the FFD versions, the serial, Fiscal ("false" here)
// and the drive number appear.
TEST(RegisterData, WithoutRegistrationDataOnlyTheFiveAlwaysPresent) {
  kkt_emulator::State state;
  state.fs.number = "9999078900012345";
  state.kkt.number = "00000000000000012345";
  Reads service(state);
  service.open_id();
  EXPECT_EQ(service.v2_kkt_data(),
            kkt_data_reply(R"(FFDVersionFN=\"1.0.5\" FFDVersionKKT=\"1.0.5\" )"
                           R"(KKTSerialNumber=\"00000000000000012345\" Fiscal=\"false\" FNSerialNumber=\"9999078900012345\")"));
  EXPECT_EQ(service.v3_kkt_data(),
            kkt_data_reply(R"(KKTSerialNumber=\"00000000000000012345\" Fiscal=\"false\" FFDVersionFN=\"1.0.5\" )"
                           R"(FFDVersionKKT=\"1.0.5\" FNSerialNumber=\"9999078900012345\")"));
}

// Each case's record bytes are wrapped in the container. The expected lists name the set bits of a
// one-byte value: 0x03 gives "0,1", 0x21 gives "0,5" and 0x40 gives "6". In the third case, a zero
// value gives an empty attribute in both interfaces, while the missing record leaves its attribute
// out.
TEST(RegisterData, BitListsFlagsAndPhase) {
  struct Case {
    const char* what;
    Bytes records;
    std::uint8_t phase;
    std::string v2;  // the attributes after FNSerialNumber's
    std::string v3;
  };
  const std::string fixed_v2 = R"(FFDVersionFN=\"1.0.5\" FFDVersionKKT=\"1.0.5\" )";
  const Case cases[] = {
      {"0x03 and 0x40", {0x26, 0x04, 0x01, 0x00, 0x03, 0x21, 0x04, 0x01, 0x00, 0x40}, 3,
       R"(TaxVariant=\"0,1\" | SignOfAgent=\"6\")", R"(TaxationSystems=\"0,1\" AgentTypes=\"6\")"},
      {"0x21", {0x26, 0x04, 0x01, 0x00, 0x21}, 3, R"(TaxVariant=\"0,5\" | )", R"(TaxationSystems=\"0,5\")"},
      {"1057 zero, 1062 missing", {0x21, 0x04, 0x01, 0x00, 0x00}, 3, R"( | SignOfAgent=\"\")", R"(AgentTypes=\"\")"},
      {"phase 7, 1056 present", {0x20, 0x04, 0x01, 0x00, 0x00}, 7, R"(DataEncryption=\"false\" | )",
       R"(IsEncrypted=\"false\")"},
  };
  for (const auto& c : cases) {
    Reads service(with_registration_value(container(c.records), c.phase));
    service.open_id();
    // Fiscal follows the phase alone here: 3 gives "true", and 7 gives "false".
    const std::string fiscal = c.phase == 3 ? "true" : "false";
    const std::string v2_split(c.v2);
    // The v2 text holds the attributes before and after the fixed serial, Fiscal and drive-number
    // block, split at " | ". For example, "TaxVariant… | SignOfAgent…" puts TaxVariant before
    // KKTSerialNumber and SignOfAgent after FNSerialNumber. An empty half adds no blank.
    const auto bar = v2_split.find(" | ");
    auto before = v2_split.substr(0, bar);
    auto after = v2_split.substr(bar + 3);
    std::string v2 = fixed_v2 + (before.empty() ? "" : before + " ") +
                     R"(KKTSerialNumber=\"00000000000000012345\" Fiscal=\")" + fiscal +
                     R"(\" FNSerialNumber=\"9999078900012345\")" + (after.empty() ? "" : " " + after);
    EXPECT_EQ(service.v2_kkt_data(), kkt_data_reply(v2)) << c.what;
    EXPECT_EQ(service.v3_kkt_data(),
              kkt_data_reply(R"(KKTSerialNumber=\"00000000000000012345\" Fiscal=\")" + fiscal +
                             R"(\" FFDVersionFN=\"1.0.5\" FFDVersionKKT=\"1.0.5\" FNSerialNumber=\"9999078900012345\" )" +
                             c.v3))
        << c.what;
  }
}

// Both reads check the id before touching the register, so the frame count stays the same.
TEST(RegisterData, UnknownIdAndSilentRegister) {
  Reads service;
  const auto before = service.frames();
  EXPECT_EQ(service.v2_kkt_data(), testing::kUnknownDevice);
  EXPECT_EQ(service.v3_kkt_data(), testing::kUnknownDevice);
  EXPECT_EQ(service.frames(), before) << "no register exchange for an unknown id";

  // Once the id is open, a silenced register answers code 100, and the read stops after its first
  // unanswered command instead of trying the rest.
  service.open_id();
  for (auto read : {&Reads::v2_kkt_data, &Reads::v3_kkt_data}) {
    service.tb.kkt.silence();
    const auto frames = service.tb.kkt.commands().size();
    const auto reply = (service.*read)();
    EXPECT_TRUE(reply.starts_with(R"({"status":"error","code":100,)")) << reply;
    EXPECT_EQ(service.tb.kkt.commands().size(), frames + 1) << "only the identity was asked for";
  }
}

// ---- Current status -------------------------------------------------------------------------

// A fiscalised FFD 1.05 register, shift 3 open or closed, connected through the 1C connect.
kkt_emulator::State fiscal_register(bool shift_open) {
  return backend::fiscal::testing::with_drive_registration(backend::fiscal::testing::register_state(2, shift_open));
}

// This form is unescaped, matching what status_parameters returns before it is embedded in JSON.
std::string status_table(std::string_view parameters) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?><StatusParameters>)") + std::string(parameters) +
         "</StatusParameters>";
}

TEST(CurrentStatus, NoWaitingDocuments) {
  // An empty backlog still writes a counter of 0, while no backlog at all writes an empty
  // Parameters element.
  EXPECT_EQ(v2::status_parameters(helpers::Backlog{}).value(),
            status_table(R"(<Parameters BacklogDocumentsCounter="0" />)"));
  EXPECT_EQ(v2::status_parameters(std::nullopt).value(), status_table("<Parameters />"));
}

// Three documents from 120 wait for the operator, the first made at 23:59:30 local time on
// 2023-12-31; under both zones the table gives the drive's own minute.
TEST(CurrentStatus, ThreeWaitingDocumentsUnderTwoZones) {
  // TZ is saved and then restored after the loop, because setenv changes the local-time conversion
  // for every later test in the process.
  const char* const earlier = std::getenv("TZ");
  const std::optional<std::string> saved = earlier ? std::optional<std::string>(earlier) : std::nullopt;
  for (const char* zone : {"MSK-3", "UTC"}) {
    ::setenv("TZ", zone, 1);
    auto state = fiscal_register(true);
    // The first document falls at 23:59:30 local time under the current zone, and 121 and 122
    // follow one minute apart, all unconfirmed. The expected 23:59:00 drops the seconds and is the
    // same under both zones, since writing and reading use the same zone.
    const auto first = util::time::from_local({2023, 12, 31, 23, 59, 30}).value();
    for (std::uint32_t n = 120; n <= 122; ++n) {
      auto& document = state.archive.documents[n];
      document.type = 3;
      document.date_time = static_cast<std::uint32_t>(first + (n - 120) * 60);
      document.confirmed = false;
    }
    Reads service(state);
    service.open_id();
    const auto reply = service.v2_status();
    EXPECT_NE(reply.find(R"(<Parameters BacklogDocumentsCounter=\"3\" BacklogDocumentFirstNumber=\"120\" )"
                         R"(BacklogDocumentFirstDateTime=\"2023-12-31T23:59:00\" />)"),
              std::string::npos)
        << zone << ": " << reply;
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

// Interface 2 gives its members in this fixed order, and its backlog counter is 0 because the
// fiscal register has no waiting documents.
TEST(CurrentStatus, Interface2ReplyInItsMemberOrder) {
  Reads service(fiscal_register(true));
  service.open_id();
  EXPECT_EQ(service.v2_status(),
            R"({"status":"ok","response":{"last_fiscal_document_number":10,"shift_number":3,"shift_state":2,)"
            R"("ofd_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><StatusParameters>)"
            R"(<Parameters BacklogDocumentsCounter=\"0\" /></StatusParameters>"}})");
}

// Phase 15 with the shift closed gives shift_number 0 and shift_state 1, and the backlog element
// is left empty. Interface 3 likewise reports zeros and has no BacklogDocumentsCounter at all.
TEST(CurrentStatus, ArchivePhaseSkipsTheShiftAndExchangeReads) {
  auto state = fiscal_register(false);
  state.fs.life_phase = 15;
  Reads service(state);
  service.open_id();
  EXPECT_EQ(service.v2_status(),
            R"({"status":"ok","response":{"last_fiscal_document_number":10,"shift_number":0,"shift_state":1,)"
            R"("ofd_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><StatusParameters>)"
            R"(<Parameters /></StatusParameters>"}})");
  EXPECT_EQ(service.v3_status(), R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" )"
                                 R"(encoding=\"utf-8\"?><OutputParameters><Parameters ShiftNumber=\"0\" )"
                                 R"(CheckNumber=\"10\" ShiftClosingCheckNumber=\"0\" ShiftState=\"1\" )"
                                 R"(CashBalance=\"0\" /></OutputParameters>"}})");
}

// A shift opened 25 hours before now is reported as state 3 by both interfaces, instead of the 2
// of a shift that is simply open.
TEST(CurrentStatus, ExpiredShiftIsState3) {
  auto state = fiscal_register(true);
  state.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix() - 25 * 3600);
  Reads service(state);
  service.open_id();
  EXPECT_NE(service.v2_status().find(R"("shift_state":3)"), std::string::npos);
  EXPECT_NE(service.v3_status().find(R"(ShiftState=\"3\")"), std::string::npos);
}

// A malformed input XML does not stop the read, and the reply still carries the full table with
// its backlog counter.
TEST(CurrentStatus, Interface3Table) {
  Reads service(fiscal_register(true));
  service.open_id();
  EXPECT_EQ(service.v3_status("<not xml"),
            R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)"
            R"(<OutputParameters><Parameters ShiftNumber=\"3\" CheckNumber=\"10\" ShiftClosingCheckNumber=\"1\" )"
            R"(ShiftState=\"2\" CashBalance=\"0\" BacklogDocumentsCounter=\"0\" /></OutputParameters>"}})");
}

// After the connect, renaming the cashbox table makes the cash balance read fail with code 1. Only
// the commands sent after `before` are counted, and they show that the cash read sits after the
// shift read and that its failure ends the operation.
TEST(CurrentStatus, Interface3CashFailureComesBeforeTheExchangeRead) {
  Reads service(fiscal_register(true));
  service.open_id();
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  service.tb.exec("ALTER TABLE cashbox RENAME TO cashbox_gone");  // the balance cannot be read
  const auto before = service.tb.kkt.commands().size();
  const auto reply = service.v3_status();
  EXPECT_TRUE(reply.starts_with(R"({"status":"error","code":1,)")) << reply;
  const auto all = service.tb.kkt.commands();
  const std::vector<std::uint16_t> commands(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(kkt_device::testing::count_of(commands, kkt_device::testing::kShiftState), 1) << "after the shift reads";
  EXPECT_EQ(kkt_device::testing::count_of(commands, kkt_device::testing::fs_command(0x20)), 0)
      << "the exchange status is not read";
}

// Interface 2's drive reads share one opening of the port; interface 3 opens it once more for
// the exchange status it reads after the cash balance.
TEST(CurrentStatus, PortOpeningsOfEachInterface) {
  Reads service(fiscal_register(true));
  service.open_id();
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  auto& kkt = service.tb.kkt;
  // A loopback transport is put into the device's session so that the test can count port
  // openings. The raw pointer is taken before ownership moves into the session.
  auto link = std::make_unique<kkt_emulator::LoopbackTransport>(kkt.emulator, kkt.clock);
  const auto* transport = link.get();
  TestBackend::run(kkt.device.replace_session(kkt_session::Session(std::move(link), kkt.clock)));
  struct Case {
    const char* what;
    std::function<std::string(Reads&)> read;
    int opens;
  };
  const Case cases[] = {
      {"interface 2", [](Reads& r) { return r.v2_status(); }, 1},
      {"interface 3", [](Reads& r) { return r.v3_status(); }, 2},
  };
  // Each case counts only the openings its own read adds, so the cases do not depend on each
  // other.
  for (const auto& c : cases) {
    const int before = transport->opens();
    const auto reply = c.read(service);
    EXPECT_TRUE(reply.starts_with(R"({"status":"ok")")) << c.what << ": " << reply;
    EXPECT_EQ(transport->opens() - before, c.opens) << c.what;
  }
}

// Interface 2 rejects the unknown id without any exchange. Interface 3 connects first and only
// then checks the id, so frames are sent even though it answers unknown device.
TEST(CurrentStatus, UnknownIdV2WithoutExchangeV3AfterTheConnect) {
  Reads service(fiscal_register(true));
  const auto before = service.frames();
  EXPECT_EQ(service.v2_status(), testing::kUnknownDevice);
  EXPECT_EQ(service.frames(), before);
  EXPECT_EQ(service.v3_status(), testing::kUnknownDevice);
  EXPECT_GT(service.frames(), before) << "the connect ran first";
}

}  // namespace
}  // namespace tessel_service::api
