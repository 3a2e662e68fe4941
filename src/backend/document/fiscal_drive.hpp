#pragma once
// The fiscal drive row of a stored document.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "storage/fiscal_drive.hpp"

namespace backend::document {

// The refusal of a document or operation that names no fiscal drive.
inline constexpr std::string_view kNoDriveNumber = "Не определен номер ФН";

// The row of drive `number` of the connected cash box, created when missing and made the cash
// box's only current drive; the session's drive follows it (NotConnected when the session lost
// its cash box meanwhile).
boost::asio::awaitable<Result<storage::fiscal_drive::FiscalDrive>> current_fiscal_drive(Backend backend,
                                                                                         std::string number);
// current_fiscal_drive of an optional number; an absent one fails "Не определен номер ФН".
boost::asio::awaitable<Result<storage::fiscal_drive::FiscalDrive>> fiscal_drive_id_for(
    Backend backend, std::optional<std::string> number);

}  // namespace backend::document
