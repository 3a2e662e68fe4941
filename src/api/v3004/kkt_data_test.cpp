// Interface 3.4's register data over the register emulated in process: the table in its order,
// the two format attributes, the id check and the unconnected service.

#include <gtest/gtest.h>

#include "api/one_c_test_support.hpp"
#include "api/open_devices.hpp"
#include "api/v3004/kkt_data.hpp"
#include "kkt_commands/kkt/configs.hpp"

namespace tessel_service::api::v3004 {
namespace {

using api::testing::OneCService;
using api::testing::TestBackend;

// Builds a service from an emulator state, opens a device id for it, and reads through
// get_kkt_data with that id.
struct KktData : OneCService {
  using OneCService::OneCService;
  // Set after the base is built, so `context` already exists when the id is registered.
  std::string id = register_device(context.open_devices);
  std::string read() { return TestBackend::run(get_kkt_data(context, {id})); }
};

// The XML sits inside a JSON string, so its quotes appear escaped in the expected reply.
std::string reply(std::string_view attributes) {
  return R"({"status":"ok","response":{"kkt_data_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Parameters )" +
         std::string(attributes) + R"( />"}})";
}

// A drive in life phase 1 with serial numbers and no registration data parameter.
kkt_emulator::State unregistered() {
  kkt_emulator::State state;
  state.kkt.number = "00000000000000012345";
  state.fs.number = "9999078900012345";
  state.fs.life_phase = 1;
  return state;
}

// Every attribute the table has.
transform::RegistrationData full_registration() {
  // Every column gets a value: the two taxation systems come out as "0,5", and the quotes in the
  // company name come out as &quot;.
  transform::RegistrationData r;
  r.kktRegId = "0000000001054223";
  r.fiscalDocumentNumber = 1;
  r.dateTime = "2024-05-01T10:00:00";
  r.user = "ООО \"Ромашка\"";
  r.userInn = "7707083893";
  r.retailAddress = "Москва";
  r.retailPlace = "Зал";
  r.taxationTypes = {0, 5};
  r.offlineMode = false;
  r.encryptionSign = true;
  r.serviceSign = false;
  r.exciseDutyProductSign = true;
  r.gamblingSign = false;
  r.lotterySign = true;
  r.bsoSign = false;
  r.internetSign = true;
  r.printInMachineSign = false;
  r.autoMode = true;
  r.markingSign = true;
  r.lombardSign = false;
  r.insuranceSign = true;
  r.paymentAgentTypes = {6};
  r.machineNumber = "A1";
  r.ofdName = "ОФД";
  r.ofdInn = "7704211201";
  r.fnsSiteUrl = "www.nalog.gov.ru";
  r.sellerEmail = "shop@example.ru";
  return r;
}

// Without registration data only the serial numbers, the fiscal flag and the two format attributes
// are written; phase 1 is not fiscal.
TEST(V3004KktData, UnregisteredRegisterGivesTheFiveAlwaysPresent) {
  KktData service(unregistered());
  EXPECT_EQ(service.read(), reply(R"(KKTSerialNumber=\"00000000000000012345\" Fiscal=\"false\" FFDVersionFN=\"1.0\" )"
                                  R"(FFDVersionKKT=\"1.0.5\" FNSerialNumber=\"9999078900012345\")"));
}

// Phase 3 makes Fiscal true, version 4 in force gives FFDVersionFN "1.2", "002" gives
// FFDVersionKKT "1.2", and every column appears in the table's order.
TEST(V3004KktData, RegisteredRegisterGivesAllThirtyTwoInOrder) {
  auto state = unregistered();
  state.fs.life_phase = 3;
  state.fs_docs.ffd_current = 4;
  state.kkt.identification_version = "002";
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(full_registration());
  KktData service(state);
  EXPECT_EQ(service.read(),
            reply(R"(KKTNumber=\"0000000001054223\" KKTSerialNumber=\"00000000000000012345\" Fiscal=\"true\" )"
                  R"(FFDVersionFN=\"1.2\" FFDVersionKKT=\"1.2\" FNSerialNumber=\"9999078900012345\" )"
                  R"(DocumentNumber=\"1\" DateTime=\"2024-05-01T10:00:00\" CompanyName=\"ООО &quot;Ромашка&quot;\" )"
                  R"(INN=\"7707083893\" SaleAddress=\"Москва\" SaleLocation=\"Зал\" TaxationSystems=\"0,5\" )"
                  R"(IsOffline=\"false\" IsEncrypted=\"true\" IsService=\"false\" IsExcisable=\"true\" )"
                  R"(IsGambling=\"false\" IsLottery=\"true\" BSOSing=\"false\" IsOnline=\"true\" )"
                  R"(IsAutomaticPrinter=\"false\" IsAutomatic=\"true\" IsMarking=\"true\" IsPawnshop=\"false\" )"
                  R"(IsAssurance=\"true\" AgentTypes=\"6\" AutomaticNumber=\"A1\" OFDCompany=\"ОФД\" )"
                  R"(OFDCompanyINN=\"7704211201\" FNSURL=\"www.nalog.gov.ru\" SenderEmail=\"shop@example.ru\")"));
}

// The attribute `name`'s value in `text`, or "(none)".
std::string attribute(const std::string& text, const std::string& name) {
  // The search looks for name=\" as it stands in the escaped reply; adding 3 skips the =\" so the
  // value runs up to the next \".
  const auto at = text.find(name + R"(=\")");
  if (at == std::string::npos) return "(none)";
  const auto start = at + name.size() + 3;
  return text.substr(start, text.find(R"(\")", start) - start);
}

TEST(V3004KktData, FormatVersionsOfTheDriveAndTheRegister) {
  struct Case {
    const char* what;
    std::uint8_t current, max;
    std::optional<kkt_emulator::FaultKind> fault;  // on the drive's version request
    std::string fn;
  };
  // (0, 4) falls back to the maximum and gives "1.2"; (2, 4) keeps the current 2 and gives "1.0";
  // a refused or unanswered version request gives "1.0".
  const Case drive_cases[] = {
      {"0 and 4", 0, 4, {}, "1.2"},
      {"2 and 4", 2, 4, {}, "1.0"},
      {"4 and 4", 4, 4, {}, "1.2"},
      {"3 and 4", 3, 4, {}, "1.1"},
      {"not known to the drive", 4, 4, kkt_emulator::FaultKind::reply, "1.0"},
      {"failed read", 4, 4, kkt_emulator::FaultKind::silence, "1.0"},
  };
  for (const auto& c : drive_cases) {
    auto state = unregistered();
    state.fs_docs.ffd_current = c.current;
    state.fs_docs.ffd_max = c.max;
    KktData service(state);
    if (c.fault) {
      kkt_emulator::Fault fault{*c.fault};
      fault.reply = kkt_emulator::AnswerFrame{0, 0x03, 0x00, {}};
      // The fault hits only the drive's version request, so the other reads answer normally.
      service.tb.kkt.emulator.inject_for(0x3A02, fault);
    }
    const auto text = service.read();
    EXPECT_EQ(attribute(text, "FFDVersionFN"), c.fn) << c.what << ": " << text;
    // The drive's serial still appears, showing the failed version read did not stop the table.
    EXPECT_EQ(attribute(text, "FNSerialNumber"), "9999078900012345") << c.what;
  }

  // Only "002" makes FFDVersionKKT "1.2"; near misses and an empty text give "1.0.5".
  const std::pair<const char*, const char*> register_cases[] = {
      {"002", "1.2"}, {"001", "1.0.5"}, {"02", "1.0.5"}, {"0020", "1.0.5"}, {"", "1.0.5"},
  };
  for (const auto& [version, kkt] : register_cases) {
    auto state = unregistered();
    state.kkt.identification_version = version;
    if (std::string_view(version).empty()) state.kkt.firmware_version = "";
    KktData service(state);
    EXPECT_EQ(attribute(service.read(), "FFDVersionKKT"), kkt) << version;
  }
}

// Phase 7 is not counted as fiscal. Without tag 1057 the AgentTypes attribute is left out, but
// with the tag present and value 0 it is written empty.
TEST(V3004KktData, PhaseSevenIsNotFiscalAndAZeroAgentMaskIsAnEmptyList) {
  auto state = unregistered();
  state.fs.life_phase = 7;
  transform::RegistrationData r;
  r.kktRegId = "0000000001054223";
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(r);
  KktData without(state);
  auto text = without.read();
  EXPECT_EQ(attribute(text, "Fiscal"), "false");
  EXPECT_EQ(attribute(text, "AgentTypes"), "(none)") << "no tag, no attribute";

  r.paymentAgentTypes = {};
  r.listTags.paymentAgentTypes = true;
  // The register's record with 1057 = 0 (the writer leaves an empty mask out).
  auto value = kkt_commands::kkt::configs::registration_data_value(r);
  const std::vector<std::uint8_t> zero_mask{0x21, 0x04, 0x01, 0x00, 0x00};
  value.insert(value.end(), zero_mask.begin(), zero_mask.end());
  value[2] = static_cast<std::uint8_t>(value[2] + zero_mask.size());
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] = value;
  KktData zero(state);
  EXPECT_EQ(attribute(zero.read(), "AgentTypes"), "") << "tag 1057 = 0: the attribute, empty";
}

// An unknown id causes no frames, and a known id reads the table although the service was never
// connected.
TEST(V3004KktData, UnknownIdHasNoExchangeAKnownIdNeedsNoConnect) {
  KktData service(unregistered());
  const auto before = service.frames();
  EXPECT_EQ(TestBackend::run(get_kkt_data(service.context, {"nobody"})), api::testing::kUnknownDevice);
  EXPECT_EQ(service.frames(), before);
  // The service was never connected (no cashier, no cash box record): the table still comes.
  EXPECT_TRUE(service.read().starts_with(R"({"status":"ok")"));
}

}  // namespace
}  // namespace tessel_service::api::v3004
