#pragma once
// FFD 1.2 report on the closing of the fiscal drive (0x04 / 0x05). After it the drive registers
// no further fiscal documents.

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "docs_parser/ffd4/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd4 {

// The refusal when the operator has not confirmed the drive's last fiscal document.
inline constexpr std::string_view kUnconfirmedDocuments =
    "Невозможно закрыть архив ФН, поскольку ещё не получены подтверждения оператора для всех фискальных документов.";

// Needs a fiscalised, open drive with the shift closed and, unless the register works offline or
// holds no registration data, the operator's receipt for the drive's last fiscal document (asked
// with 0x41 before anything else is checked). Fills the caller's `request` (format version 4);
// `request` must stay alive until the operation completes. The report read back is returned as
// the drive gives it.
boost::asio::awaitable<Result<Ffd4Registration>> close_fiscal_storage(const Device& device,
                                                                      docs_parser::ffd4::CloseArchive& request);

}  // namespace kkt_device::ffd4
