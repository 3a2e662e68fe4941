// Interfaces 2 and 3 through the whole service: the kkt-emulator program on a pty (a drive
// fiscalised in FFD 1.05, its shift closed, the operator's answers confirmed at once), the
// service started by its start-up list with a real database file and HTTP on port 0. Interfaces
// 2 and 3 run on the service's own context (no HTTP route carries them), interface 3.4 over
// POST /1c/v3004, receipts and the archive's closing over POST /Storage/documentWrite.

#include <gtest/gtest.h>

#include <string>

#include "api/driver_version.hpp"
#include "api/shared_commands.hpp"
#include "api/v2/kkt_data.hpp"
#include "api/v2/non_fiscal.hpp"
#include "api/v2/settlement_report.hpp"
#include "api/v2/shifts.hpp"
#include "api/v2/status.hpp"
#include "api/v3/shifts.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "service_fixture/service_fixture.hpp"

namespace tessel_service {
namespace {

namespace ft = backend::fiscal::testing;
using service_fixture::ServiceFixture;

// The value of `"key":"…"` or `key=\"…\"` cut out of a reply, so that clock-made values compare.
std::string without(std::string reply, std::string_view attribute) {
  // XML attributes inside the JSON reply appear with escaped quotes, as `DateTime=\"…\"`, so the
  // search looks for the name followed by `=\"`.
  const std::string start = std::string(attribute) + R"(=\")";
  // Each pass searches again from the start because the erase shifts every later position. The
  // loop ends only when no occurrence is left, so all of them go.
  for (auto at = reply.find(start); at != std::string::npos; at = reply.find(start)) {
    const auto end = reply.find(R"(\")", at + start.size());
    // The erase runs from the attribute's name to just past the closing backslash and quote, plus
    // one following space if there is one. For example, `A=\"1\" DateTime=\"x\" B=\"2\"` becomes
    // `A=\"1\" B=\"2\"`.
    reply.erase(at, end + 2 - at + (reply[end + 2] == ' ' ? 1 : 0));
  }
  return reply;
}

// This is the common head of every interface 3 reply: the JSON envelope, the escaped XML
// declaration and the opening tag. Each expectation appends its Parameters and the closing text.
constexpr std::string_view kOutput =
    R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters>)";

TEST(OneCInterfacesEndToEnd, AShiftThroughInterfaces2And3And34) {
  service_fixture::Options options;
  options.register_state = ft::with_drive_registration(ft::register_state(2, false));
  options.emulator_args = {"--auto-confirm"};
  ServiceFixture service(std::move(options));
  // Without a running service every later call would fail, so the test stops here and prints the
  // fixture's reason.
  ASSERT_TRUE(service.ready()) << service.failure();
  auto context = service.context();
  ASSERT_TRUE(context);
  auto& runtime = *context->runtime;

  // The interface 2 and 3 calls below name the device by the id that open returns, which is
  // repeated here as `id`.
  const auto opened = runtime.block_on(api::open(*context));
  ASSERT_EQ(opened, R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  const std::string id = "ORMIX_KKT_0";
  // The cashier is the same in both forms. Interface 2 names the tax number CashierVATIN and
  // interface 3 names it CashierINN.
  const std::string cashier2 = R"(<InputParameters><Parameters CashierName="Иванов" CashierVATIN="500100732259"/></InputParameters>)";
  const std::string cashier3 = R"(<InputParameters><Parameters CashierName="Иванов" CashierINN="500100732259"/></InputParameters>)";

  // Interface 2.
  const auto data = runtime.block_on(api::v2::get_kkt_data(*context, {id}));
  EXPECT_NE(data.find(R"(Fiscal=\"true\")"), std::string::npos) << data;
  // This opens shift 4 with fiscal document 11. The closing below reports document 13 and counts
  // three documents and no receipts in this shift.
  EXPECT_EQ(runtime.block_on(api::v2::open_shift(*context, {id, cashier2})),
            R"({"status":"ok","response":{"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)"
            R"(<OutputParameters><Parameters OFDtimeout=\"false\" UrgentReplacementFN=\"false\" MemoryOverflowFN=\"false\" ResourcesExhaustionFN=\"false\" /></OutputParameters>","shift_number":4,"fiscal_document_number":11}})");
  EXPECT_EQ(runtime.block_on(api::v2::get_current_status(*context, {id})),
            R"({"status":"ok","response":{"last_fiscal_document_number":11,"shift_number":4,"shift_state":2,)"
            R"("ofd_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><StatusParameters>)"
            R"(<Parameters BacklogDocumentsCounter=\"0\" /></StatusParameters>"}})");
  // A cash income of 10.5 starts the cash balance that interface 3 later reports as 13.
  EXPECT_EQ(runtime.block_on(api::v2::cash_income_outcome(*context, {id, "", 10.5})), R"({"status":"ok","response":null})");
  EXPECT_EQ(runtime.block_on(api::v2::process_current_state_report(*context, {id, ""})),
            R"({"status":"ok","response":{"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)"
            R"(<OutputParameters><Parameters BacklogDocumentsCounter=\"0\" /></OutputParameters>"}})");
  EXPECT_EQ(runtime.block_on(api::v2::close_shift(*context, {id, cashier2})),
            R"({"status":"ok","response":{"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)"
            R"(<OutputParameters><Parameters OFDtimeout=\"false\" UrgentReplacementFN=\"false\" MemoryOverflowFN=\"false\" ResourcesExhaustionFN=\"false\" BacklogDocumentsCounter=\"0\" NumberOfChecks=\"0\" NumberOfDocuments=\"3\" /></OutputParameters>","shift_number":4,"fiscal_document_number":13}})");

  // Interface 3: a shift with two receipts.
  EXPECT_EQ(without(runtime.block_on(api::v3::open_shift(*context, {id, cashier3})), "DateTime"),
            std::string(kOutput) + R"(<Parameters ShiftNumber=\"5\" ShiftState=\"2\" FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" /></OutputParameters>"}})");
  // The two receipts go through the storage route, not interface 3. The closing reports them as
  // two receipts of type 1 totalling 3.
  for (int i = 0; i < 2; ++i) {
    const auto written =
        service.client().post("/Storage/documentWrite", ft::body_of(ft::d2::Document(ft::receipt2(1, 150, 150))));
    ASSERT_TRUE(written) << written.error();
    EXPECT_NE(written->body.find(R"("status":"ok")"), std::string::npos) << written->body;
  }
  // On a transport failure the lambda returns the error text instead of aborting, so the EXPECT_EQ
  // that follows shows the cause.
  const auto one_c = [&](std::string_view command, std::string data_json) {
    auto reply = service.client().post("/1c/v3004", R"({"version":"v3004","command":")" + std::string(command) +
                                                        R"(","data":)" + data_json + "}");
    return reply ? reply->body : "no reply: " + reply.error();
  };
  const std::string device = R"({"device_id":")" + id + "\"";
  EXPECT_EQ(one_c("getVersion", "null"), R"({"status":"ok","response":{"version":"4.0.2"}})");
  EXPECT_EQ(one_c("test", "null"), R"({"status":"ok","response":"ККТ ЭМУЛЯТОР ККТ, ЗН 00000000000000012345"})");
  // A negative amount is a cash outcome. The balance becomes 10.5 + 3 - 0.5 = 13, as
  // getCurrentStatus reports.
  EXPECT_EQ(one_c("cashIncomeOutcome", device + R"(,"request_xml":"","amount":-0.5})"), R"({"status":"ok","response":null})");
  EXPECT_EQ(one_c("printXReport", device + R"(,"request_xml":""})"), R"({"status":"ok","response":null})");
  // CheckNumber 16 is 13 from interface 2's closing plus three documents: this shift's opening and
  // its two receipts.
  EXPECT_EQ(one_c("getCurrentStatus", device + R"(,"request_xml":""})"),
            std::string(kOutput) + R"(<Parameters ShiftNumber=\"5\" CheckNumber=\"16\" ShiftClosingCheckNumber=\"3\" )"
                                   R"(ShiftState=\"2\" CashBalance=\"13\" BacklogDocumentsCounter=\"0\" /></OutputParameters>"}})");
  // Document 15 lies within the open shift and is one of those counted above.
  EXPECT_EQ(one_c("printDocumentCopy", device + R"(,"document_number":"15"})"), R"({"status":"ok","response":null})");
  // ShiftState changes from 2 (open) to 1 (closed). The counters hold only type 1: two receipts
  // totalling 3.
  EXPECT_EQ(without(runtime.block_on(api::v3::close_shift(*context, {id, cashier3})), "DateTime"),
            std::string(kOutput) +
                R"(<Parameters ShiftNumber=\"5\" ShiftState=\"1\" CashBalance=\"13\" BacklogDocumentsCounter=\"0\" FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" />)"
                R"(<CountersOperationType1 CheckCount=\"2\" TotalChecksAmount=\"3\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType2 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType3 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType4 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" /></OutputParameters>"}})");

  // The archive closed. The emulated drive then stands in the post-fiscal phase (7), not the
  // archive phase (15, whose fixed values the unit tests show): the shift is read as it is.
  const auto archive =
      service.client().post("/Storage/documentWrite", ft::body_of(ft::d2::Document(ft::shift_report<ft::d2::CloseArchive>())));
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_NE(archive->body.find(R"("status":"ok")"), std::string::npos) << archive->body;
  // CheckNumber has risen by two, for the shift's closing and the archive's closing. The closed
  // shift state and the cash balance of 13 are unchanged.
  EXPECT_EQ(one_c("getCurrentStatus", device + R"(,"request_xml":""})"),
            std::string(kOutput) + R"(<Parameters ShiftNumber=\"5\" CheckNumber=\"18\" ShiftClosingCheckNumber=\"3\" )"
                                   R"(ShiftState=\"1\" CashBalance=\"13\" BacklogDocumentsCounter=\"0\" /></OutputParameters>"}})");
}

}  // namespace
}  // namespace tessel_service
