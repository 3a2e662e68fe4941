#pragma once
// Interface 2's text document (helpers/text_document.hpp); barcodes by "BarcodeType"/"Barcode".

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v2 {

boost::asio::awaitable<std::string> print_text_document(const ServiceContext& context, PrintRequest request);

}  // namespace tessel_service::api::v2
