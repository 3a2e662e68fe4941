/*
 * Adapts the five marking-code commands to the backend marking service and renders its replies.
 * Every command goes through under_lock, which connects the backend, checks the device id against
 * the open devices and holds the register lock while the command's coroutine runs. So parsing the
 * request, calling the service and writing the XML table all happen under that lock. api_result
 * turns a backend Result into an ApiResult, and the two table functions write each reply as one
 * XML element. get_marking_code_result writes its JSON object only after the lock is released.
 */
#include "api/v3004/marking.hpp"

#include "api/data/common/attributes.hpp"
#include "api/data/v3004/marking_request.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/steps.hpp"
#include "docs_parser/json_write.hpp"

namespace tessel_service::api::v3004 {

namespace {

namespace marking = backend::marking;

// Connect, the id, the register lock around `work(backend)`, which gives ApiResult<T>.
template <class T, class Work>
boost::asio::awaitable<ApiResult<T>> under_lock(const ServiceContext& context, const std::string& device_id, Work work) {
  // The connection comes first: if it fails, the device id is not checked and the lock is never
  // awaited.
  if (auto connected = co_await connect_backend(context); !connected) co_return std::unexpected(connected.error());
  if (auto known = check_device_id(context.open_devices, device_id); !known) co_return std::unexpected(known.error());
  // The guard lives until `work` has finished, so the register stays locked for the service call
  // and for any table the lambda writes.
  auto guard = co_await context.service_object.lock_kkt();
  co_return co_await work(context.service_object);
}

template <class T>
ApiResult<T> api_result(backend::Result<T> result) {
  // The backend error is moved into an ApiError, so callers only ever see API errors.
  if (!result) return std::unexpected(ApiError(std::move(result.error())));
  // A void Result has no value to move, so success becomes an empty expected.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

ApiResult<std::string> request_km_result_table(const marking::CheckReply& reply) {
  data::common::Attributes a;
  data::common::write_opt_bool_attribute(a, "Checking", reply.checked);
  data::common::write_opt_bool_attribute(a, "CheckingResult", reply.result);
  return data::common::element_to_xml("RequestKMResult", a);
}

ApiResult<std::string> processing_km_result_table(const marking::ProcessingResult& result) {
  namespace c = data::common;
  c::Attributes a;
  c::write_str_attribute(a, "guid", result.uid);
  c::write_opt_bool_attribute(a, "Result", result.result);
  // The numeric codes are written as decimal text, for example checkMarkingCodeResult 15 gives
  // ResultCode="15". Attributes appear in write order, as the golden test shows.
  c::write_str_attribute(a, "ResultCode", std::to_string(result.checkMarkingCodeResult));
  // StatusInfo is written only when productStatus is set, and it lands between ResultCode and
  // HandleCode.
  if (result.productStatus) c::write_str_attribute(a, "StatusInfo", std::to_string(*result.productStatus));
  c::write_str_attribute(a, "HandleCode", std::to_string(result.requestProcessingCode));
  return c::element_to_xml("ProcessingKMResult", a);
}

boost::asio::awaitable<std::string> open_marking_session(const ServiceContext& context, DeviceIdRequest request) {
  // response::empty turns a successful void result into the null reply and an error into the error
  // envelope.
  co_return response::empty(co_await under_lock<void>(
      context, request.device_id, [](const backend::Backend& backend) -> boost::asio::awaitable<ApiResult<void>> {
        co_return api_result(co_await marking::open_session(backend));
      }));
}

boost::asio::awaitable<std::string> close_marking_session(const ServiceContext& context, DeviceIdRequest request) {
  co_return response::empty(co_await under_lock<void>(
      context, request.device_id, [](const backend::Backend& backend) -> boost::asio::awaitable<ApiResult<void>> {
        co_return api_result(co_await marking::close_session(backend));
      }));
}

boost::asio::awaitable<std::string> request_marking_code(const ServiceContext& context, XmlRequest request) {
  // The lambda captures this reference. It stays valid because `request` lives in this coroutine's
  // frame until the awaited under_lock completes.
  const std::string& xml = request.request_xml;
  co_return response::response_xml(co_await under_lock<std::string>(
      context, request.device_id, [&xml](const backend::Backend& backend) -> boost::asio::awaitable<ApiResult<std::string>> {
        // The XML is parsed inside the lock, so a malformed request is refused after connect and
        // the id check but before the marking service is called.
        auto check = data::v3004::read_marking_request(xml);
        if (!check) co_return std::unexpected(std::move(check.error()));
        // The third argument, true, asks the service with waiting allowed.
        auto reply = co_await marking::request_marking_code(backend, std::move(*check), true);
        if (!reply) co_return std::unexpected(ApiError(std::move(reply.error())));
        co_return request_km_result_table(*reply);
      }));
}

boost::asio::awaitable<std::string> get_marking_code_result(const ServiceContext& context, DeviceIdRequest request) {
  // Answer carries both the table and the state out of the locked section, so the JSON is written
  // after the lock is released.
  struct Answer {
    std::string table;
    std::uint32_t state = 0;
  };
  auto answer = co_await under_lock<Answer>(
      context, request.device_id, [](const backend::Backend& backend) -> boost::asio::awaitable<ApiResult<Answer>> {
        auto result = co_await marking::get_processing_result(backend);
        if (!result) co_return std::unexpected(ApiError(std::move(result.error())));
        auto table = processing_km_result_table(*result);
        if (!table) co_return std::unexpected(std::move(table.error()));
        // The state is cast to uint32 for write_uint. Per the header, 0 means done, 1 in progress
        // and 2 no response.
        co_return Answer{std::move(*table), static_cast<std::uint32_t>(result->state)};
      });
  // On any error the JSON object is skipped and the error envelope is returned as is.
  if (!answer) co_return error_reply(answer.error());
  namespace json = docs_parser::json_write;
  std::string object;
  // The object is built as {"response_xml": table, "request_status": state}. close() must run
  // before ok_reply so the object is complete.
  json::ObjectWriter writer(object);
  json::write_string(writer.key("response_xml"), answer->table);
  json::write_uint(writer.key("request_status"), answer->state);
  writer.close();
  co_return ok_reply(object);
}

boost::asio::awaitable<std::string> confirm_marking_code(const ServiceContext& context, ConfirmKMRequest request) {
  // Only 0 accepts. Any other value, for example 1, 2 or -1, rejects; the test shows these send
  // identical payloads.
  const bool accept = request.confirmation_type == 0;
  // The id is moved out of the request and captured by reference, then moved once into the service
  // call.
  std::string uid = std::move(request.request_id);
  co_return response::empty(co_await under_lock<void>(
      context, request.device_id,
      [&uid, accept](const backend::Backend& backend) -> boost::asio::awaitable<ApiResult<void>> {
        co_return api_result(co_await marking::confirm_marking_code(backend, std::move(uid), accept));
      }));
}

}  // namespace tessel_service::api::v3004
