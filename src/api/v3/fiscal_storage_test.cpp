// The fiscal-drive operations of interfaces 2, 3 and 3.4 over the emulated register.
#include <gtest/gtest.h>

#include "api/one_c_test_support.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/v2/operations.hpp"
#include "api/v3/operations.hpp"
#include "api/v3004/fiscal_storage.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/settings.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

namespace ft = backend::fiscal::testing;
using testing::TestBackend;

// A fixture over the emulated register. The ffd/shift constructor builds a state with a drive
// registration. Every constructor opens the device and expects the id ORMIX_KKT_0, which all the
// helpers below send.
struct Drive : testing::OneCService {
  explicit Drive(std::uint8_t ffd = 2, bool shift_open = false)
      : Drive(ft::with_drive_registration(ft::register_state(ffd, shift_open))) {}
  explicit Drive(kkt_emulator::State state) : OneCService(std::move(state)) {
    EXPECT_EQ(TestBackend::run(api::open(context)), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  }
  std::string v2(std::uint32_t type, std::string_view xml) {
    return TestBackend::run(v2::do_fiscal_storage_operation(context, {"ORMIX_KKT_0", type, std::string(xml)}));
  }
  std::string v3(std::uint32_t type, std::string_view xml) {
    return TestBackend::run(v3::do_fiscal_storage_operation(context, {"ORMIX_KKT_0", type, std::string(xml)}));
  }
  // v3004 returns a result rather than text, so response::empty turns it into the same reply text
  // that the v2 and v3 helpers return.
  std::string v34(std::uint32_t type, std::string_view xml) {
    return response::empty(TestBackend::run(v3004::do_fiscal_storage_operation(context, {"ORMIX_KKT_0", type, std::string(xml)})));
  }
  // Goes through the text command dispatcher with a JSON body instead of calling the operation
  // directly, so the request parsing is exercised too.
  std::string v34_handled(std::uint32_t type, std::string_view xml) {
    std::string data = R"({"device_id":"ORMIX_KKT_0","operation_type":)" + std::to_string(type) +
                       R"(,"fiscal_report_data_xml":)" + nlohmann_quote(xml) + "}";
    return handle(testing::command_text("doFiscalStorageOperation", data));
  }
  // Escapes only quote and backslash. For example, a"b becomes "a\"b". This is enough for the test
  // tables, which hold no control characters.
  static std::string nlohmann_quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  // last_document reads the emulator's drive counter, stored counts rows of the document table,
  // and printed counts printer log entries.
  std::uint32_t last_document() const { return tb.kkt.state().fs.last_document_number; }
  std::int64_t stored() { return tb.scalar("SELECT COUNT(*) FROM document"); }
  std::size_t printed() const { return tb.kkt.state().printer.log.size(); }
};

// The error reply of `reason` (a line feed written as the JSON escape).
std::string refusal_reply(std::string_view reason) {
  // For example, "a\nb" becomes the reason text a\nb with the line feed escaped, always under code
  // 1.
  std::string escaped;
  for (char c : reason) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return R"({"status":"error","code":1,"reason":")" + escaped + "\"}";
}

// The validation messages, compared verbatim. A reply holding several of them lists them in the
// order messages_joined is given below.
constexpr std::string_view kOfd = "В случае если ККТ применяется в режиме передачи данных ОФД, поля «ИНН ОФД» и «Наименование ОФД» обязательны.";
constexpr std::string_view kEmail = "В случае если ККТ применяется в режиме передачи данных ОФД, поле «Отправитель email» обязательно.";
constexpr std::string_view kEncryption = "В случае если ККТ применяется в автономном режиме, запрещается использование ККТ в режиме шифрования данных.";
constexpr std::string_view kInternet = "В случае если ККТ применяется в автономном режиме, запрещается использование ККТ для расчетов в сети Интернет.";
constexpr std::string_view kOfdInn = "В случае если ККТ применяется в автономном режиме, реквизит «ИНН ОФД» должен иметь значение равное «000000000000».";
constexpr std::string_view kPrinter = "ККТ не поддерживает режим работы «Принтер в автомате».";
constexpr std::string_view kMachine = "В случае если ККТ применяется в автоматическом режиме, реквизит «Номер автомата» обязателен.";

// Joins with a line feed between messages and none at either end. For example, {kOfd, kEmail}
// becomes kOfd, a line feed, then kEmail.
std::string messages_joined(std::initializer_list<std::string_view> messages) {
  std::string out;
  for (auto m : messages) {
    if (!out.empty()) out += '\n';
    out += m;
  }
  return out;
}

// Types 0 and 4 are unknown even with a body that is not XML, so the type check precedes the table
// parse in v2 and v3. A drive in FFD 4 is refused for every type, including 0, so the FFD check
// comes first. A malformed table of a known type is parse error code 10.
TEST(FiscalDriveOperations, UnknownTypeAfterTheFormatCheckBeforeTheTable) {
  Drive drive;
  for (std::uint32_t type : {0u, 4u}) {
    EXPECT_EQ(drive.v2(type, "not xml"), testing::kUnknownOperation);
    EXPECT_EQ(drive.v3(type, "not xml"), testing::kUnknownOperation);
  }
  EXPECT_EQ(TestBackend::run(v2::do_fiscal_storage_operation(drive.context, {"ORMIX_KKT_7", 1, "not xml"})),
            testing::kUnknownDevice);
  Drive ffd12(4);
  for (std::uint32_t type : {0u, 1u, 2u, 3u}) {
    EXPECT_EQ(ffd12.v2(type, "not xml"), refusal_reply("Неподдерживаемая версия ФФД ФН."));
    EXPECT_EQ(ffd12.v3(type, "not xml"), refusal_reply("Неподдерживаемая версия ФФД ФН."));
  }
  EXPECT_EQ(drive.v2(1, "<T"), R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
}

// Each case validates one table on a drive with an open shift. A reason that passes is checked
// only by the absence of the validation phrase, because the drive still refuses the registration
// itself.
TEST(FiscalDriveOperations, ValidationCases) {
  struct Case {
    bool v3;
    std::uint32_t type;
    std::string_view attributes;
    std::string reason;  // empty: passes validation
  };
  // By these cases, the OFD fields are required for type 1 but not for type 2, as is the machine
  // number in automatic mode. An offline OFD INN of "000000000000" or "0" passes while "1" adds
  // kOfdInn. v2 accepts an empty SenderEmail while v3 refuses it.
  const Case cases[] = {
      {false, 1, R"(KKTNumber="1")", messages_joined({kOfd, kEmail})},
      {false, 1, R"(OfflineMode="true" DataEncryption="true" OFDVATIN="000000000000")", std::string(kEncryption)},
      {false, 1, R"(OfflineMode="true" DataEncryption="true" OFDVATIN="0")", std::string(kEncryption)},
      {false, 1, R"(OfflineMode="true" DataEncryption="true" OFDVATIN="1")", messages_joined({kEncryption, kOfdInn})},
      {false, 2, R"(OfflineMode="false" SenderEmail="a@b")", ""},
      {false, 1, R"(OfflineMode="false" SenderEmail="a@b")", std::string(kOfd)},
      {false, 1, R"(AutomaticMode="true" OFDVATIN="7704211201" OFDOrganizationName="o" SenderEmail="a@b")", std::string(kMachine)},
      {false, 2, R"(AutomaticMode="true" SenderEmail="a@b")", ""},
      {false, 1, R"(OFDVATIN="7704211201" OFDOrganizationName="o" SenderEmail="")", ""},
      {false, 1, R"(OFDVATIN="" OFDOrganizationName="o" SenderEmail="a@b")", std::string(kOfd)},
      {true, 1, R"(OFDCompanyINN="7704211201" OFDCompany="o" SenderEmail="")", std::string(kEmail)},
      {true, 1, R"(IsOffline="true" IsOnlineOnly="true" IsAutomaticPrinter="true")", messages_joined({kInternet, kPrinter})},
  };
  for (const auto& c : cases) {
    Drive drive(2, true);  // a shift open: the drive refuses a registration, so nothing is registered
    // v3 reads a ParametersFiscal element and v2 a Parameters element.
    const auto xml = std::string(c.v3 ? "<T><ParametersFiscal " : "<T><Parameters ") + std::string(c.attributes) + " /></T>";
    const auto reply = c.v3 ? drive.v3(c.type, xml) : drive.v2(c.type, xml);
    if (c.reason.empty()) {
      EXPECT_EQ(reply.find("В случае если"), std::string::npos) << c.attributes << "\n" << reply;
    } else {
      EXPECT_EQ(reply, refusal_reply(c.reason)) << c.attributes;
    }
  }
  Drive drive;
  // Under v3, a table with the v2 element name gets the same refusal as a table with no OFD data
  // at all.
  EXPECT_EQ(drive.v3(1, R"(<T><Parameters CompanyName="x" /></T>)"), refusal_reply(messages_joined({kOfd, kEmail})));
}

// A v2 re-registration (type 2, with a ReasonCode) and then a v3 closing (type 3) each add exactly
// one document to the drive.
TEST(FiscalDriveOperations, ReRegistrationAndClosingRegisterOneDocumentEach) {
  Drive drive;
  drive.tb.kkt.state();
  const auto before = drive.last_document();
  const auto reply = drive.v2(2, R"(<T><Parameters DataEncryption="false" ServiceSign="false" BSOSing="false" CalcOnlineSign="false" AutomaticMode="false" PrinterAutomatic="false" SaleExcisableGoods="false" SignOfGambling="false" SignOfLottery="false" KKTNumber="0000000001054223" OrganizationName="Shop" VATIN="7707083893" AddressSettle="Moscow" PlaceSettle="Store" TaxVariant="0" OfflineMode="false" OFDOrganizationName="o" OFDVATIN="7704211201" SenderEmail="a@b" CashierName="K" ReasonCode="4" /></T>)");
  EXPECT_EQ(reply, testing::kOkNull);
  EXPECT_EQ(drive.last_document(), before + 1);
  const auto closed = drive.v3(3, R"(<T><ParametersFiscal KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" CashierName="K" IsOffline="true" /></T>)");
  EXPECT_EQ(closed, testing::kOkNull);
  EXPECT_EQ(drive.last_document(), before + 2);
}

// In 3004, FFDVersion 1.05 is refused for types 1 and 3. Type 4 with a malformed table is a parse
// error, not an unknown operation, so here the table is parsed before the type check. A DOCTYPE
// with an entity is also a parse error.
TEST(DoFiscalStorageOperation3004, VersionTypeAndTableOrder) {
  Drive drive;
  const auto frames = drive.frames();
  for (std::uint32_t type : {1u, 3u}) {
    EXPECT_EQ(drive.v34(type, R"(<T><ParametersFiscal FFDVersion="1.05" /></T>)"), refusal_reply(v3004::kFfdVersionMessage));
  }
  EXPECT_EQ(drive.v34(0, R"(<T><ParametersFiscal /></T>)"), testing::kUnknownOperation);
  EXPECT_EQ(drive.v34(4, "<T"), R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
  EXPECT_EQ(drive.v34(1, R"(<!DOCTYPE T [<!ENTITY e "x">]><T><ParametersFiscal CompanyName="&e;" /></T>)"),
            R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
  // A failing check sends nothing to the register.
  const auto before_check = drive.frames();
  EXPECT_EQ(drive.v34(1, R"(<T><ParametersFiscal /></T>)"), refusal_reply(messages_joined({kOfd, kEmail})));
  // The emulator received no frames, so a validation refusal never reaches the register.
  EXPECT_EQ(drive.frames(), before_check);
  (void)frames;
}

// Goes through the command dispatcher. A closing (type 3) on a registered drive adds one document.
TEST(DoFiscalStorageOperation3004, RowSevenClosesTheDriveInItsOwnVersion) {
  Drive drive;
  const auto before = drive.last_document();
  const auto reply = drive.v34_handled(
      3, R"(<T><ParametersFiscal KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" CashierName="K" /></T>)");
  EXPECT_EQ(reply, testing::kOkNull);
  EXPECT_EQ(drive.last_document(), before + 1);
}

TEST(DoFiscalStorageOperation3004, ReRegistrationInBothVersions) {
  for (std::uint8_t ffd : {2, 4}) {
    Drive drive(ffd);
    const auto before = drive.last_document();
    // Only the FFD 4 drive gets the FFDVersion attribute; the FFD 2 drive's table has none.
    const std::string version = ffd == 4 ? R"( FFDVersion="1.2")" : "";
    const auto reply = drive.v34(2, R"(<T><ParametersFiscal IsEncrypted="false" IsService="false" BSOSign="false" IsOnline="false" IsAutomatic="false" IsAutomaticPrinter="false" IsExcisable="false" IsGambling="false" IsLottery="false" IsMarking="false" IsPawnshop="false" IsAssurance="false" KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" TaxationSystems="0" IsOffline="false" OFDCompany="o" OFDCompanyINN="7704211201" SenderEmail="a@b" CashierName="K" RegistrationReasonCode="4" RegistrationLabelCodes="4")" + version + " /></T>");
    EXPECT_EQ(reply, testing::kOkNull) << int(ffd);
    EXPECT_EQ(drive.last_document(), before + 1) << int(ffd);
  }
}

// With the print flag "none", a closing still succeeds but the printer log does not grow. At info
// level the v3004 debug lines are not captured.
TEST(DoFiscalStorageOperation3004, RecordLineOnlyWithDebugAndNoPrintingWithFlagNone) {
  Drive drive(4);
  ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(drive.context.service_object, "1c_print_flag", "none")));
  const auto printed = drive.tb.kkt.state().printer.log.size();
  {
    util::log::LogCapture log(util::log::Level::info);
    EXPECT_EQ(drive.v34(3, R"(<T><ParametersFiscal KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" CashierName="K" /></T>)"),
              testing::kOkNull);
    EXPECT_TRUE(log.lines("debug [tessel_service::api::v3004]").empty());
  }
  EXPECT_EQ(drive.tb.kkt.state().printer.log.size(), printed);  // registered and stored, not printed

  // The replies are ignored because the drive is already registered. The ffd debug line is written
  // either way, and the table without FFDVersion logs 1.05.
  Drive debug(2);
  util::log::LogCapture log(util::log::Level::debug);
  (void)debug.v34(1, R"(<T><ParametersFiscal CompanyName="Shop" FFDVersion="1.2" /></T>)");
  (void)debug.v34(1, R"(<T><ParametersFiscal CompanyName="Shop" /></T>)");
  // The "ffd " prefix keeps only the version lines, one per call.
  const auto lines = log.lines("debug [tessel_service::api::v3004] ffd ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(R"(debug [tessel_service::api::v3004] ffd 1.2: {"user":"Shop")")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"(debug [tessel_service::api::v3004] ffd 1.05: {"user":"Shop")")) << lines[1];
}

// The tables of a first registration (the registration number fits the fresh emulator's serial
// number and the user's INN), by interface.
constexpr std::string_view kV2Registration =
    R"(<T><Parameters DataEncryption="false" ServiceSign="false" BSOSing="false" CalcOnlineSign="false" AutomaticMode="false" PrinterAutomatic="false" SaleExcisableGoods="false" SignOfGambling="false" SignOfLottery="false" KKTNumber="0000000001054223" OrganizationName="Shop" VATIN="7707083893" AddressSettle="Moscow" PlaceSettle="Store" TaxVariant="0" OfflineMode="false" OFDOrganizationName="o" OFDVATIN="7704211201" SenderEmail="a@b" CashierName="K" /></T>)";
// The interfaces name attributes differently for the same data. For example, OrganizationName in
// v2 is CompanyName in v3, and IsOnlineOnly in v3 is IsOnline in 3004.
constexpr std::string_view kV3Registration =
    R"(<T><ParametersFiscal IsEncrypted="false" IsService="false" BSOSing="false" IsOnlineOnly="false" IsAutomatic="false" IsAutomaticPrinter="false" IsExcisable="false" IsGambling="false" IsLottery="false" KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" TaxationSystems="0" IsOffline="false" OFDCompany="o" OFDCompanyINN="7704211201" SenderEmail="a@b" CashierName="K" /></T>)";
// `extra` goes before the closing " /></T>", so a case can add TaxationSystems, FFDVersion or a
// reason code.
std::string v34_registration(std::string_view extra) {
  return R"(<T><ParametersFiscal IsEncrypted="false" IsService="false" BSOSign="false" IsOnline="false" IsAutomatic="false" IsAutomaticPrinter="false" IsExcisable="false" IsGambling="false" IsLottery="false" IsMarking="false" IsPawnshop="false" IsAssurance="false" KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" IsOffline="false" OFDCompany="o" OFDCompanyINN="7704211201" SenderEmail="a@b" CashierName="K" )" +
         std::string(extra) + " /></T>";
}
constexpr std::string_view kClosing =
    R"(<T><ParametersFiscal KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" CashierName="K" /></T>)";

// A default emulator state is an unregistered drive, life phase 1. The first registration (type 1)
// in each interface leaves document 1, one stored row and the FFD version the table asked for,
// defaulting to 2.
TEST(FiscalDriveOperations, FreshDriveRegistersInEachInterfaceAndVersion) {
  struct Case {
    int interface;  // 2, 3 or 34
    std::string xml;
    std::uint8_t ffd;  // the version the drive works in afterwards
  };
  const Case cases[] = {
      {2, std::string(kV2Registration), 2},
      {3, std::string(kV3Registration), 2},
      {34, v34_registration(R"(TaxationSystems="0")"), 2},
      {34, v34_registration(R"(TaxationSystems="0" FFDVersion="1.2")"), 4},
  };
  for (const auto& c : cases) {
    Drive drive{kkt_emulator::State{}};
    ASSERT_EQ(drive.tb.kkt.state().fs.life_phase, 1u);
    const auto reply = c.interface == 2 ? drive.v2(1, c.xml) : c.interface == 3 ? drive.v3(1, c.xml) : drive.v34(1, c.xml);
    EXPECT_EQ(reply, testing::kOkNull) << c.xml;
    const auto state = drive.tb.kkt.state();
    EXPECT_EQ(state.fs.last_document_number, 1u) << c.xml;
    EXPECT_EQ(state.fs_docs.ffd_current, c.ffd) << c.xml;
    EXPECT_EQ(drive.stored(), 1) << c.xml;
    // A second type 1 on the now registered drive must not succeed.
    EXPECT_EQ(drive.v2(1, c.xml).find(R"("status":"ok")"), std::string::npos) << "registered twice";
  }
}

// The taxation systems' list goes through `split_list`: what it keeps is what the drive registers.
TEST(DoFiscalStorageOperation3004, TaxationSystemsListAsTheDriveRegistersIt) {
  struct Case {
    std::string_view list;
    std::string_view stored;  // the stored registration's taxationTypes; empty: refused
  };
  const Case cases[] = {
      {"0,2", R"("taxationTypes":[0,2])"},
      {"0, 2", R"("taxationTypes":[0])"},
      {"1,,3", R"("taxationTypes":[1,3])"},
  };
  for (const auto& c : cases) {
    Drive drive{kkt_emulator::State{}};
    EXPECT_EQ(drive.v34(1, v34_registration("TaxationSystems=\"" + std::string(c.list) + "\"")), testing::kOkNull) << c.list;
    // The stored registration's JSON, which is searched for the taxationTypes array.
    const auto rows = drive.tb.rows("SELECT data FROM document");
    ASSERT_EQ(rows.size(), 1u) << c.list;
    EXPECT_NE(rows[0].find(c.stored), std::string::npos) << c.list << "\n" << rows[0];
  }
  // "0;2" and "" are no systems at all: the drive refuses a registration without one.
  for (std::string_view list : {"0;2", ""}) {
    Drive drive{kkt_emulator::State{}};
    const auto reply = drive.v34(1, v34_registration("TaxationSystems=\"" + std::string(list) + "\""));
    EXPECT_TRUE(reply.starts_with(R"({"status":"error")")) << list << "\n" << reply;
    // The drive stays in life phase 1 and stores nothing, so a refused first registration leaves
    // it unregistered.
    EXPECT_EQ(drive.tb.kkt.state().fs.life_phase, 1u) << list;
    EXPECT_EQ(drive.stored(), 0) << list;
  }
}

// Only the flag "none" stops the re-registration report from printing. Unset, "service" and any
// other value print. The document is stored in every case.
TEST(FiscalDriveOperations, PrintFlagOnRegistrationReports) {
  struct Case {
    std::optional<std::string> flag;
    bool printed;
  };
  const Case cases[] = {{std::nullopt, true}, {"none", false}, {"service", true}, {"other", true}};
  const std::string reregistration = v34_registration(R"(TaxationSystems="0" RegistrationReasonCode="4")");
  std::string v2_reregistration(kV2Registration);
  // Inserting ReasonCode before the closing " /></T>" turns the first-registration table into a
  // re-registration.
  v2_reregistration.insert(v2_reregistration.find(" /></T>"), R"( ReasonCode="4")");
  for (const auto& c : cases) {
    for (int interface : {2, 34}) {
      Drive drive;
      if (c.flag) {
        ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(drive.context.service_object, "1c_print_flag", *c.flag)));
      }
      const auto before = drive.printed();
      const auto reply = interface == 2
                             ? drive.v2(2, v2_reregistration)
                             : drive.v34(2, reregistration);
      EXPECT_EQ(reply, testing::kOkNull) << interface << c.flag.value_or("<unset>");
      EXPECT_EQ(drive.last_document(), ft::kLastDocument + 1) << interface;
      EXPECT_EQ(drive.stored(), 1) << interface;  // stored whether printed or not
      EXPECT_EQ(drive.printed() > before, c.printed) << interface << " " << c.flag.value_or("<unset>");
    }
  }
}

// Registered, then the drive goes silent for the read-back: still a plain success, one error line
// with the number, exactly one new document in the drive.
TEST(RegisteredDocument, RegistrationReportWithoutItsReadBack) {
  for (int interface : {3, 34}) {
    Drive drive;
    drive.hold_missing_documents_pass();
    util::log::LogCapture log;
    for (int i = 0; i < 4; ++i) {
      drive.tb.kkt.emulator.inject_for(kkt_device::testing::kReadBack, {kkt_emulator::FaultKind::silence});
    }
    // Each run is a closing, type 3, on a registered drive.
    const auto reply = interface == 3 ? drive.v3(3, kClosing) : drive.v34(3, kClosing);
    EXPECT_EQ(reply, testing::kOkNull) << interface;
    EXPECT_EQ(drive.last_document(), ft::kLastDocument + 1) << interface;
    std::size_t with_number = 0;
    // Counts the error lines that carry the new document's number, whichever logger wrote them.
    for (const auto& line : log.lines("error")) with_number += line.find("fiscal document 11") != std::string::npos;
    // The fiscal operation logged the failure with the number; the 1C operation adds no line.
    EXPECT_GE(with_number, 1u) << interface << ::testing::PrintToString(log.lines("error"));
    // The interface's own operation writes no error line for a read-back that never answered.
    EXPECT_TRUE(log.lines("error [tessel_service::api").empty()) << ::testing::PrintToString(log.lines("error"));
  }
}

// Registered, then the register reads back the drive's document before it in its place: still a
// plain success, and one error line of the 1C operation with the new document's number.
TEST(RegisteredDocument, RegistrationReportReadBackAsAnotherKind) {
  // The read-back is made to return the drive's previous document in place of the new one. The
  // reply is still a success, and the api::v3 logger writes exactly one error line naming the new
  // document.
  Drive drive;
  drive.hold_missing_documents_pass();
  util::log::LogCapture log;
  kkt_emulator::Fault fault{kkt_emulator::FaultKind::other_document};
  fault.document = ft::kLastDocument;
  drive.tb.kkt.emulator.inject_for(kkt_device::testing::kReadBack, fault);
  EXPECT_EQ(drive.v3(3, kClosing), testing::kOkNull);
  EXPECT_EQ(drive.last_document(), ft::kLastDocument + 1);
  const auto lines = log.lines("error [tessel_service::api::v3]");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines("error"));
  EXPECT_NE(lines[0].find("of another kind (fiscal document 11)"), std::string::npos) << lines[0];
}

// A DOCTYPE in any registration table: a parse error, nothing sent to the drive; a closing so
// refused leaves the drive in fiscal mode.
TEST(FiscalDriveOperations, DoctypeInAnyTableRegistersNothing) {
  // Every type in every interface is covered. A DOCTYPE is a parse error before any register work,
  // checked through the document counter, the life phase, no open document and no data block
  // frames.
  constexpr std::string_view kParseError = R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})";
  const std::string doctype = R"(<!DOCTYPE T [<!ENTITY e "Shop">]>)";
  for (std::uint32_t type : {1u, 2u, 3u}) {
    for (int interface : {2, 3, 34}) {
      Drive drive(2, false);
      const auto phase = drive.tb.kkt.state().fs.life_phase;
      const auto frames = drive.tb.kkt.emulator.received();
      std::string reply;
      if (interface == 2) {
        reply = drive.v2(type, doctype + R"(<T><Parameters OrganizationName="&e;" KKTNumber="0000000001012345" /></T>)");
      } else {
        const auto xml = doctype + R"(<T><ParametersFiscal CompanyName="&e;" KKTNumber="0000000001012345" /></T>)";
        reply = interface == 3 ? drive.v3(type, xml) : drive.v34(type, xml);
      }
      EXPECT_EQ(reply, kParseError) << interface << " type " << type;
      EXPECT_EQ(drive.last_document(), ft::kLastDocument) << interface << " type " << type;
      EXPECT_EQ(drive.tb.kkt.state().fs.life_phase, phase) << interface << " type " << type;
      // No document was begun: none open, no record block sent.
      EXPECT_EQ(drive.tb.kkt.state().fs.current_document, 0u) << interface << " type " << type;
      const auto after = drive.tb.kkt.emulator.received();
      // Looks only at frames received during this call, from the count taken before it.
      for (std::size_t i = frames.size(); i < after.size(); ++i) {
        EXPECT_NE(after[i].command, kkt_device::testing::kDataBlock) << interface << " type " << type;
      }
    }
  }
}

}  // namespace
}  // namespace tessel_service::api
