#pragma once
// Interface 3's receipt copy (also the 3.4 command "printDocumentCopy"): a document the drive
// registered, found by its fiscal document number in the store or else read from the drive (and
// stored), printed again through the print of its format. Nothing is registered.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v3 {

// Connect, id check, the number, the lookup under the register lock (it may store what it read
// from the drive), the print. Reply: null; a number that is not one: "Номер фискального
// документа должен быть числом."; no such document: "Не найден ФД по номеру" (code 1 both).
boost::asio::awaitable<std::string> print_document_copy(const ServiceContext& context, PrintCheckCopyRequestV3 request);

// An optional "+", then decimal digits only, at most 4294967295.
std::optional<std::uint32_t> document_number(std::string_view text);

}  // namespace tessel_service::api::v3
