#pragma once
// The pending record of a receipt, correction receipt or shift closing (backend/document/
// pending.hpp), around the register's part of the write:
//
//   open_pending   before the start command: the drive's last document number read, the record
//                  written in one job. No record when either fails (the write goes on as before
//                  records existed: its document, if stored by the pass, is stored bare)
//   close_refused  the write failed: a refusal (nothing reached the drive) drops the record; a
//                  link failure keeps it, for the drive may have registered the document
//
// A registered write's record goes in the job that stores its document (completion.hpp).

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/document/save.hpp"
#include "backend/error.hpp"

namespace backend::fiscal {

// The document codes a record expects (a receipt on a strict reporting form has its own code,
// matched by pending_kind).
inline constexpr std::int32_t kReceiptCode = 3;
inline constexpr std::int32_t kCorrectionReceiptCode = 31;
inline constexpr std::int32_t kCloseShiftCode = 5;

boost::asio::awaitable<std::optional<std::int64_t>> open_pending(const Backend& backend, std::int32_t code_id,
                                                                 std::int64_t cash_change,
                                                                 std::optional<document::GoodsReferences> goods,
                                                                 std::optional<std::string> reference_number);

boost::asio::awaitable<void> close_refused(const Backend& backend, std::optional<std::int64_t> pending,
                                           const Error& error);

}  // namespace backend::fiscal
