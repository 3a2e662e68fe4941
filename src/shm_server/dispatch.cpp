/*
 * Serves one text-protocol request. outcome_of checks the text, writes it masked at trace level,
 * splits it into method and body, looks the method up in the table and runs the row it finds.
 * dispatch_on turns that result, an error or a thrown exception into a status and an optional
 * body, logs the response and builds the reply message. dispatch runs on the service's own table,
 * and text_handler wraps dispatch in a ContextHandler so that a channel's server calls it with a
 * context of its own.
 */
#include "shm_server/dispatch.hpp"

#include <exception>

#include "misc_util/sensetive_info.hpp"
#include "shm_server/context_handler.hpp"
#include "shm_server/method_table.hpp"
#include "shm_server/text_message.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace tessel_service::shared_mem {

namespace detail_dispatch {

std::expected<TextReply, ServerError> outcome_of(const MethodTable& table, const ServiceContext& context,
                                                 std::string_view text, spdlog::logger& log) {
  // The UTF-8 check comes before the trace line, so invalid text is never logged; the empty check
  // comes after it, so an empty request still leaves a trace line.
  if (!util::is_valid_utf8(text)) return std::unexpected(ServerError::BodyParse{});
  if (log.should_log(spdlog::level::trace)) log.trace("raw request: {}", misc_util::sensetive_info::mask(text).view());
  if (text.empty()) return std::unexpected(ServerError::BodyParse{});
  const TextRequest request = split_request(text);
  const MethodRow* row = table.find(request.method);
  if (row == nullptr) return std::unexpected(ServerError::UnknownCommand{});
  return run_method(*row, context, request.body);
}

}  // namespace detail_dispatch

std::string dispatch(const ServiceContext& context, std::string request) {
  return dispatch_on(method_table(), context, std::move(request));
}

std::string dispatch_on(const MethodTable& table, const ServiceContext& context, std::string request) {
  auto& log = util::log::get(kTextLogTarget);
  // These defaults stand when an exception escapes outcome_of: the reply is then 500 with no body.
  std::uint16_t status = 500;
  std::optional<std::string> body;
  try {
    auto outcome = detail_dispatch::outcome_of(table, context, request, log);
    if (outcome) {
      status = outcome->status;
      body = std::move(outcome->body);
    } else {
      // On an error the body stays empty, and the status comes from the error kind (400 or 500).
      log.info("Ошибка выполнения запроса: {}", outcome.error().display());
      status = outcome.error().status();
    }
  } catch (const std::exception& e) {
    log.error("Ошибка выполнения запроса: {}", e.what());
  }
  request = {};
  if (log.should_log(spdlog::level::trace)) log.trace("response: {} {}", status, debug_body(body));
  return reply_message(status, body);
}

std::unique_ptr<tessel_shared_memory::RequestHandler> text_handler(ServiceContext context) {
  return std::make_unique<ContextHandler<&dispatch>>(std::move(context));
}

}  // namespace tessel_service::shared_mem
