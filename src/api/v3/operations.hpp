#pragma once
// The interface 3 operations that register fiscal documents: the receipt, the correction receipt
// and the fiscal-drive operation. Each is one awaitable on the service's runtime that returns its
// whole reply text and never fails outside it; the text dispatcher blocks on it.
//
// Steps of each, in order (the first failure is the reply): connect (the receipt and the
// fiscal-drive operation await system::connect themselves, its failure InitError; the correction
// connect_backend), the device id, the fiscal drive's FFD 1.05 check, then the operation's own
// steps. The register lock is taken around the fiscal operation only (receipt_steps.hpp); once
// that reports the document registered the reply is a success with its number (CheckNumber),
// whatever fails later.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"
#include "api/v3/log_target.hpp"

namespace tessel_service::api::v3 {

// "v3:process_receipt": logs "receipt request: " (customer data masked) and "receipt response: "
// at debug level; the reply is response::response_xml's.
boost::asio::awaitable<std::string> process_receipt(const ServiceContext& context, ProcessReceiptRequest request);
// Its body: the DocumentOutputParameters table.
boost::asio::awaitable<ApiResult<std::string>> process_receipt_xml(const ServiceContext& context,
                                                                  const ProcessReceiptRequest& request);

// "v3:process_receipt_correction": the correction receipt from an interface 3 check package (the
// cash part derived, Cash not used; address and place from the register only when missing).
boost::asio::awaitable<std::string> process_receipt_correction(const ServiceContext& context,
                                                               ProcessReceiptCorrectionRequest request);
boost::asio::awaitable<ApiResult<std::string>> receipt_correction(const ServiceContext& context,
                                                                 const ProcessReceiptCorrectionRequest& request);

// "v3:do_fiscal_storage_operation": types 1, 2 and 3 from the ParametersFiscal table; any other is
// UnknownOperation after the FFD check and before the table is read. Reply: response::empty's.
boost::asio::awaitable<std::string> do_fiscal_storage_operation(const ServiceContext& context,
                                                                DoFiscalStorageOperationRequest request);

}  // namespace tessel_service::api::v3
