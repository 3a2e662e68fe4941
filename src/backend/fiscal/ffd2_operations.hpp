#pragma once
// The FFD 1.05 fiscal operations, one per document kind. Each checks the session first (a
// connected cash box, a signed-in cashier: NotConnected or NotLoggedIn before any register
// command), registers the document through the register, and completes it (completion.hpp):
// stores and prints what the drive read back.
//
//   fiscal_report, fiscal_report_correction, current_state_report, close_archive: just that
//   open_shift     then the opening cash fixation (a failure is a warning)
//   close_shift    first the non-fiscal documents of the shift's end (a failure ends it, and the
//                  register is not asked)
//   receipt, receipt_correction  the receipt stored with the goods references and reference
//                  number (receipt only), then its cash booked into the drawer
//
// The caller holds the register lock; the operations take none of their own.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/document/save.hpp"
#include "backend/fiscal/operation.hpp"
#include "docs_parser/ffd2/document.hpp"

namespace backend::fiscal {

boost::asio::awaitable<Ffd2Result> fiscal_report(Backend backend, docs_parser::ffd2::FiscalReport report, bool print);
boost::asio::awaitable<Ffd2Result> fiscal_report_correction(Backend backend,
                                                            docs_parser::ffd2::FiscalReportCorrection report,
                                                            bool print);
boost::asio::awaitable<Ffd2Result> open_shift(Backend backend, docs_parser::ffd2::OpenShift report, bool print);
boost::asio::awaitable<Ffd2Result> current_state_report(Backend backend, docs_parser::ffd2::CurrentStateReport report,
                                                        bool print);
boost::asio::awaitable<Ffd2Result> receipt(Backend backend, docs_parser::ffd2::Receipt receipt,
                                           document::GoodsReferences goods, std::optional<std::string> reference_number,
                                           bool print);
boost::asio::awaitable<Ffd2Result> receipt_correction(Backend backend, docs_parser::ffd2::ReceiptCorrection correction,
                                                      bool print);
boost::asio::awaitable<Ffd2Result> close_shift(Backend backend, docs_parser::ffd2::CloseShift report, bool print);
boost::asio::awaitable<Ffd2Result> close_archive(Backend backend, docs_parser::ffd2::CloseArchive report, bool print);

}  // namespace backend::fiscal
