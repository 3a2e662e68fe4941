/*
 * Interface 3's text-document printing: the device id and XML go to the shared helper with the v3
 * reader, which decides how the XML is parsed.
 */
#include "api/v3/text_document.hpp"

#include "api/data/v3/text_document.hpp"
#include "api/helpers/text_document.hpp"

namespace tessel_service::api::v3 {

boost::asio::awaitable<std::string> print_text_document(const ServiceContext& context, PrintRequest request) {
  co_return co_await helpers::print_text_document(context, std::move(request.device_id), std::move(request.data_xml),
                                                  &data::v3::read_text_document);
}

}  // namespace tessel_service::api::v3
