#pragma once
// The FFD 1.2 fiscal operations that are not receipts (receipts: receipts4.hpp). Each checks the
// session first (NotConnected or NotLoggedIn before any other step), registers the document
// through the register and completes it (completion.hpp). Around the register step:
//
//   fiscal_report4   after it: the marking flags of the current drive cleared (a failure is a
//                    warning)
//   open_shift4      before it: the marking keys updated (a failure is recorded in the document,
//                    never stops the opening); after it: the outcome filled into the read-back
//                    openShift, and after the completion the opening cash fixation (a warning)
//   marking::close_shift  before it: the documents of the shift's end (a failure ends it), the
//                    shift's marking flags read into tags 2112/2113 (a failure ends it); after
//                    it: the flags cleared (a warning)
//   fiscal_report_correction4, current_state_report4, close_archive4: nothing more
//
// The caller holds the register lock.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/fiscal/operation.hpp"
#include "backend/marking/shift_state.hpp"
#include "docs_parser/ffd4/document.hpp"

namespace backend::fiscal {

boost::asio::awaitable<Ffd4Result> fiscal_report4(Backend backend, docs_parser::ffd4::FiscalReport report, bool print);
boost::asio::awaitable<Ffd4Result> fiscal_report_correction4(Backend backend,
                                                             docs_parser::ffd4::FiscalReportCorrection report,
                                                             bool print);
boost::asio::awaitable<Ffd4Result> open_shift4(Backend backend, docs_parser::ffd4::OpenShift report, bool print);
boost::asio::awaitable<Ffd4Result> current_state_report4(Backend backend, docs_parser::ffd4::CurrentStateReport report,
                                                         bool print);
boost::asio::awaitable<Ffd4Result> close_archive4(Backend backend, docs_parser::ffd4::CloseArchive report, bool print);

// The key update's outcome as the openShift document records it.
struct MarkingKeysOutcome {
  std::optional<std::string> result;  // "updateMarkingKeysResult"
  std::optional<std::uint32_t> status;  // "updateMarkingKeysStatus"
  std::optional<std::string> error;   // "updateMarkingKeysError"

  friend bool operator==(const MarkingKeysOutcome&, const MarkingKeysOutcome&) = default;
};

// The values of tags 2112 and 2113 ("invalidMarkingCodeSigns", "invalidRequestOrNotificationSigns")
// that a shift's flags give: 2112 = 2·bit1 + 4·bit2, 2113 = bit0 + 2·bit1, each absent when 0;
// both absent without flags.
struct ShiftMarkingSigns {
  std::optional<std::uint8_t> invalid_marking_code_signs;
  std::optional<std::uint8_t> invalid_request_or_notification_signs;

  friend bool operator==(const ShiftMarkingSigns&, const ShiftMarkingSigns&) = default;
};
ShiftMarkingSigns shift_marking_signs(const std::optional<marking::MarkingShiftState>& flags);

}  // namespace backend::fiscal

namespace backend::marking {

// The FFD 1.2 shift closing (see above).
boost::asio::awaitable<fiscal::Ffd4Result> close_shift(Backend backend, docs_parser::ffd4::CloseShift report,
                                                       bool print);

}  // namespace backend::marking
