// The reply envelopes: exact texts of every writer, escapes, and the error record written before
// the reply.

#include "api/response/response.hpp"

#include <gtest/gtest.h>

#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

// Each expected text pins the whole envelope, member order and spacing included. The receipt's two
// adjacent raw literals join into one string, and the last check shows Ok's JSON text, "pong" with
// its quotes, placed into the reply unchanged.
TEST(Response, ExactTexts) {
  EXPECT_EQ(parse_error_reply(), R"({"status":"error","code":400,"reason":"Ошибка разбора тела запроса."})");
  EXPECT_EQ(response::empty({}), R"({"status":"ok","response":null})");
  EXPECT_EQ(response::device_id(std::string("ORMIX_KKT_0")), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  EXPECT_EQ(response::kkt_data(std::string(R"(<a b="1" />)")), R"({"status":"ok","response":{"kkt_data_xml":"<a b=\"1\" />"}})");
  EXPECT_EQ(response::data(std::string("x")), R"({"status":"ok","response":{"data_xml":"x"}})");
  EXPECT_EQ(response::response_xml(std::string("x")), R"({"status":"ok","response":{"response_xml":"x"}})");
  EXPECT_EQ(response::receipt(response::ReceiptResult{12, 3, "0000000123", "www.nalog.gov.ru"}),
            R"({"status":"ok","response":{"fiscal_document_number":12,"shift_number":3,)"
            R"("fiscal_sign":"0000000123","fns_site_url":"www.nalog.gov.ru"}})");
  EXPECT_EQ(response::shift(response::ShiftResult{"<x />", 4, 17}),
            R"({"status":"ok","response":{"shift_status_xml":"<x />","shift_number":4,"fiscal_document_number":17}})");
  EXPECT_EQ(write_response({ApiResponse::Ok{R"("pong")"}}), R"({"status":"ok","response":"pong"})");
}

// LogCapture collects the lines logged while it lives, so this checks that the device_id error
// yields code 1 and exactly one error line, with the same text, under the response log target.
TEST(Response, ErrorFormCarriesCodeAndTextAndIsLoggedFirst) {
  util::log::LogCapture log;
  const std::string reply = response::device_id(std::unexpected(ApiError(ApiError::UnknownDeviceId{})));
  EXPECT_EQ(reply, R"({"status":"error","code":1,"reason":"Неизвестный идентификатор устройства."})");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"error [tessel_service::api::response] Неизвестный идентификатор устройства."});

  // Other ApiError kinds carry their own reply codes here: 10 for the xml read error and 100 for a
  // missing register connection. An empty validation text still gives code 1 and an empty reason.
  EXPECT_EQ(response::empty(std::unexpected(ApiError(ApiError::ReadXmlError{}))),
            R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
  EXPECT_EQ(response::empty(std::unexpected(ApiError(kkt_device::DeviceError::no_connection()))),
            R"({"status":"error","code":100,"reason":"Требуется настройка подключения к ККТ."})");
  EXPECT_EQ(response::empty(std::unexpected(ApiError::validation(""))), R"({"status":"error","code":1,"reason":""})");
}

TEST(Response, ReasonEscapesQuoteBackslashAndLineFeedAndKeepsCyrillic) {
  EXPECT_EQ(error_reply(ApiError::validation("Чек \"1\"\\2\nконец")),
            R"({"status":"error","code":1,"reason":"Чек \"1\"\\2\nконец"})");
}

}  // namespace
}  // namespace tessel_service::api
