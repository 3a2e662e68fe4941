// The interface 3 rows of the 3.4 handler answer exactly what the interface 3 operations answer
// for the same record.

#include <gtest/gtest.h>

#include "api/driver_version.hpp"
#include "api/fiscal_one_c_test_support.hpp"
#include "api/v3/status.hpp"

namespace tessel_service::api {
namespace {

using testing::FiscalOneC;
using testing::TestBackend;

// Runs the 3.4 handler to completion on the test backend so that its reply can be compared as a
// plain string.
std::string handle(FiscalOneC& service, std::string_view request) {
  return TestBackend::run(handle_v3004(service.context, std::string(request)));
}

// Each check pairs a v3004 request with the interface 3 operation called directly on the same
// service, so any framing the rows added would show as a mismatch.
TEST(Interface3Rows, RepliesEqualTheOperations) {
  FiscalOneC service(true);
  EXPECT_EQ(handle(service, R"({"version":"v3004","command":"getVersion"})"), v3::get_version());
  EXPECT_EQ(handle(service, R"({"version":"v3004","command":"test"})"), TestBackend::run(test(service.context)));

  // The members text is appended right after the id's closing quote, so it must begin with a comma
  // or be empty.
  const auto with_id = [&](std::string_view command, std::string_view members) {
    return testing::command_text(command, R"({"device_id":")" + service.id + "\"" + std::string(members) + "}");
  };
  EXPECT_EQ(handle(service, with_id("getCurrentStatus", R"(,"request_xml":"")")),
            TestBackend::run(v3::get_current_status(service.context, {service.id, ""})));
  // The recorded cash document shows the amount in hundredths: 1.5 becomes 150.
  EXPECT_EQ(handle(service, with_id("cashIncomeOutcome", R"(,"request_xml":"","amount":1.5)")), testing::kOkNull);
  EXPECT_EQ(service.cash_documents(), std::vector<std::string>{"-4|150"});
  EXPECT_EQ(handle(service, with_id("printXReport", R"(,"request_xml":"")")), service.v3_x());
  EXPECT_EQ(handle(service, with_id("printDocumentCopy", R"(,"document_number":"x")")), service.copy("x"));
  // An id this service never opened gets the unknown-device reply instead of a status.
  EXPECT_EQ(handle(service, R"({"version":"v3004","command":"getCurrentStatus","data":{"device_id":"ORMIX_KKT_9","request_xml":""}})"),
            testing::kUnknownDevice);
}

}  // namespace
}  // namespace tessel_service::api
