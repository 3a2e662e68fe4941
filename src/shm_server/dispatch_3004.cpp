/*
 * Runs one interface 3.4 command for the v3 channel. dispatch refuses non-UTF-8 text with the
 * parse-error envelope, logs the request masked at debug level, and blocks on handle_task, which
 * runs the command on a cloned context. An exception becomes the fixed 500 envelope.
 * command_handler wraps dispatch for the channel's server.
 */
#include "shm_server/dispatch_3004.hpp"

#include <exception>

#include "api/response/response.hpp"
#include "api/v3004/handler.hpp"
#include "misc_util/sensetive_info.hpp"
#include "shm_server/context_handler.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace tessel_service::shared_mem_3004 {

namespace detail_dispatch_3004 {

constexpr std::string_view kFailedReply = R"({"status":"error","code":500,"reason":"Ошибка выполнения запроса."})";

}  // namespace detail_dispatch_3004

boost::asio::awaitable<std::string> handle_task(const ServiceContext& context, std::string request) {
  // The task gets its own clone of the context, so it does not depend on the caller's reference.
  co_return co_await api::handle_v3004_task(context.clone(), std::move(request));
}

std::string dispatch(const ServiceContext& context, std::string request) {
  if (!util::is_valid_utf8(request)) return api::parse_error_reply();
  auto& log = util::log::get(kLogTarget);
  if (log.should_log(spdlog::level::debug)) log.debug("sh_mem_3: {}", misc_util::sensetive_info::mask(request).view());
  std::string reply;
  try {
    // block_on holds the channel's thread until the task ends; if it throws, the fixed 500 reply
    // stands in.
    reply = context.runtime->block_on(handle_task(context, std::move(request)));
  } catch (const std::exception& e) {
    log.error("Ошибка выполнения запроса: {}", e.what());
    reply = detail_dispatch_3004::kFailedReply;
  }
  if (log.should_log(spdlog::level::debug)) log.debug("sh_mem_3 resp: {}", reply);
  return reply;
}

std::unique_ptr<tessel_shared_memory::RequestHandler> command_handler(ServiceContext context) {
  return std::make_unique<shared_mem::ContextHandler<&dispatch>>(std::move(context));
}

}  // namespace tessel_service::shared_mem_3004
