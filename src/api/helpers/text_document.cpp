/*
 * Prints a text document sent by 1C through the register's template print. Each step runs in order
 * and the first failure becomes the error reply: backend connect, device id check, the caller's
 * reader over the XML, the print form settings, then print_template with the fixed text template
 * and those settings. A success gives the ok reply.
 */
#include "api/helpers/text_document.hpp"

#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/steps.hpp"
#include "backend/print_form_settings.hpp"
#include "kkt_device/printing.hpp"

namespace tessel_service::api::helpers {

boost::asio::awaitable<std::string> print_text_document(const ServiceContext& context, std::string device_id,
                                                        std::string data_xml, TextDocumentReader read) {
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  if (auto known = check_device_id(context.open_devices, device_id); !known) co_return error_reply(known.error());
  auto document = read(data_xml);
  if (!document) co_return error_reply(document.error());
  const auto& backend = context.service_object;
  auto settings = co_await backend::settings::print_form_settings(backend);
  if (!settings) co_return error_reply(ApiError(std::move(settings.error())));
  auto printed = co_await kkt_device::print_template(context.device, backend.kkt.templates(), std::string(kTextTemplate),
                                                     document->to_value(), std::nullopt, std::move(*settings));
  if (!printed) co_return error_reply(ApiError(std::move(printed.error())));
  co_return ok_reply();
}

}  // namespace tessel_service::api::helpers
