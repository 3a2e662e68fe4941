#pragma once
// The interface 2 operations that register fiscal documents: the receipt, the correction receipt
// and the fiscal-drive operation (registration, change of registration parameters, closing).
// Each is one awaitable on the service's runtime that returns its whole reply text and never
// fails outside it; the text dispatcher blocks on it.
//
// Steps of each, in order (the first failure is the reply): connect (connect_backend), the device
// id, the fiscal drive's FFD 1.05 check, then the operation's own steps. The register lock is
// taken around the fiscal operation only (receipt_steps.hpp); once that reports the document
// registered, the reply is a success with its number whatever fails later.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/requests.hpp"
#include "api/response/response.hpp"
#include "api/service_context.hpp"
#include "api/v2/log_target.hpp"

namespace tessel_service::api::v2 {

// "process_receipt": logs "receipt request: " (customer data masked) and "receipt response: " at
// debug level; the reply is response::receipt's.
boost::asio::awaitable<std::string> process_receipt(const ServiceContext& context, ProcessReceiptRequest request);
// Its body. Before the check is converted, each goods row in order: a sale or purchase refuses
// "18/118" and then "18" (returns pass), then a marking without a usable code must carry what its
// stamp type needs; the first failing row decides.
boost::asio::awaitable<ApiResult<response::ReceiptResult>> register_receipt(const ServiceContext& context,
                                                                           const ProcessReceiptRequest& request);

// "process_receipt_correction": logs "receipt correction request: " and "receipt correction
// response: "; the reply is response::receipt's.
boost::asio::awaitable<std::string> process_receipt_correction(const ServiceContext& context,
                                                               ProcessReceiptCorrectionRequest request);
boost::asio::awaitable<ApiResult<response::ReceiptResult>> receipt_correction(
    const ServiceContext& context, const ProcessReceiptCorrectionRequest& request);

// "do_fiscal_storage_operation": types 1 (registration), 2 (changed parameters), 3 (closing);
// any other is UnknownOperation after the FFD check and before the table is read. The reply is
// response::empty's.
boost::asio::awaitable<std::string> do_fiscal_storage_operation(const ServiceContext& context,
                                                                DoFiscalStorageOperationRequest request);

// The marking check of one goods row without a usable marking code: its messages joined by one
// space, none when complete.
std::optional<std::string> marking_refusal(const std::optional<std::string>& stamp_type,
                                           const std::optional<std::string>& gtin,
                                           const std::optional<std::string>& serial_number);

}  // namespace tessel_service::api::v2
