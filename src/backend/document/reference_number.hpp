#pragma once
// The reference number stored with a fiscal document, looked up by its fiscal drive's number and
// its fiscal document number over the stored documents of every cash box.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/error.hpp"

namespace backend::document {

// The reference number of the newest stored document (the largest row id) of that drive and
// number; absent when there is none or it has none. A database failure is StorageError, never an
// absent number. Needs no cash box and no cashier.
boost::asio::awaitable<Result<std::optional<std::string>>> get_reference_number(Backend backend,
                                                                                std::string fiscal_drive_number,
                                                                                std::uint32_t fiscal_document_number);

}  // namespace backend::document
