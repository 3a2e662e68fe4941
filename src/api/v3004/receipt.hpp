#pragma once
// Interface 3.4's cash receipt and correction receipt. Steps: connect, the device id, the
// register lock (taken once, held to the end), the check package, the VAT 18 % ban, the drive's
// format (FFD 1.2 or else FFD 1.05), the conversion, the registration data (none: "ФН не
// зарегистрирован."), which fill the retail address and place when the package has none and the
// user name (the organisation, which a printed receipt must carry); a receipt also gets the tax
// service's site when the package names none and the VAT 20 % switch. The print decision
// ("1c_print_flag": "none" prints nothing, "service" prints no cash receipt; a receipt's
// no_print too), the fiscal operation, for a receipt with a cash part one drawer pulse, and the
// DocumentOutputParameters table from the document read back.
//
// Once the drive has registered the document the reply is a success: a read-back that is missing
// or of another kind is logged at error level with the document number, and the table holds
// the number and what else is known. The table's FiscalSign is the plain decimal text of the sign
// (interfaces 2 and 3 write 10 digits with leading zeros).

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/receipt_steps.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v3004 {

// How the reply table writes the fiscal sign.
inline constexpr FiscalSignForm kFiscalSignForm = FiscalSignForm::decimal;

boost::asio::awaitable<std::string> process_receipt(const ServiceContext& context, ProcessReceiptRequest request);
boost::asio::awaitable<std::string> process_receipt_correction(const ServiceContext& context,
                                                               ProcessReceiptCorrectionRequest request);

}  // namespace tessel_service::api::v3004
