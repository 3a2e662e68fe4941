/*
 * Answers GET /Marking/getResult. The register lock is held only while the processing result is
 * fetched. The result is then written as a JSON object and wrapped in the ok envelope, or the
 * refusal becomes an error envelope. The reply text is logged at debug level before it goes out.
 */
#include "rest_api/marking_routes.hpp"

#include <utility>

#include "backend/response.hpp"
#include "docs_parser/json_write.hpp"
#include "rest_api/common.hpp"
#include "util/log.hpp"

namespace rest_api::marking_routes {

std::string_view state_text(backend::marking::ProcessingResult::State state) {
  using State = backend::marking::ProcessingResult::State;
  switch (state) {
    case State::done: return "done";
    case State::inProgress: return "inProgress";
    case State::noResponse: return "noResponse";
  }
  // Reached only for a value outside the three named states, which is answered as noResponse.
  return "noResponse";
}

void write_processing_result(std::string& out, const backend::marking::ProcessingResult& result) {
  namespace json = docs_parser::json_write;
  json::ObjectWriter object(out);
  json::write_string(object.plain_key("status"), state_text(result.state));
  json::write_string(object.plain_key("uid"), result.uid);
  json::write_bool(object.plain_key("result"), result.result);
  json::write_uint(object.plain_key("checkMarkingCodeResult"), result.checkMarkingCodeResult);
  // plain_key gives the string the value is appended to, so an absent product status is written
  // there as a bare null literal.
  auto& status = object.plain_key("productStatus");
  if (result.productStatus) {
    json::write_uint(status, *result.productStatus);
  } else {
    status += "null";
  }
  json::write_uint(object.plain_key("requestProcessingCode"), result.requestProcessingCode);
  object.close();
}

boost::asio::awaitable<http_server::Reply> get_marking(std::string command, backend::Backend backend) {
  if (command != "getResult") co_return common::not_found_reply();
  auto guard = co_await backend.lock_kkt();
  auto result = co_await backend::marking::get_processing_result(backend);
  // The lock is released once the register has answered, because building and logging the reply
  // text do not touch the register.
  guard.unlock();
  std::string text;
  if (result) {
    std::string response;
    write_processing_result(response, *result);
    // The object is written on its own first and then placed as the response of an ok envelope
    // with no message.
    backend::response::write_ok_object(text, std::nullopt, response);
  } else {
    text = backend::response::reply(std::move(result.error()));
  }
  auto& log = util::log::get("rest_api::marking_routes");
  // The should_log check skips formatting the whole reply text when debug lines are turned off.
  if (log.should_log(spdlog::level::debug)) log.debug("GET /Marking/{} -> {}", command, text);
  co_return common::reply(std::move(text));
}

}  // namespace rest_api::marking_routes
