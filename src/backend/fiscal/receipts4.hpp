#pragma once
// The FFD 1.2 receipt and correction receipt. After the session check the receipt takes one of
// two register forms:
//
//   itemwise  the service's marking step gives one entry per row of "items" from the codes the
//             marking session checked, and at least one entry is present: the register gets the
//             matched items with their marking data (requisites from the receipt)
//   ordinary  otherwise (no marking step, no rows, no entry present)
//
// then the read-back document is stored with the goods references and reference number, printed
// when asked, and the request's cash booked into the drawer (completion.hpp). The caller holds
// the register lock and has checked the drive's format.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/document/save.hpp"
#include "backend/fiscal/operation.hpp"
#include "docs_parser/ffd4/document.hpp"

namespace backend::fiscal {

boost::asio::awaitable<Ffd4Result> receipt4(Backend backend, docs_parser::ffd4::Receipt receipt,
                                            document::GoodsReferences goods,
                                            std::optional<std::string> reference_number, bool print);
boost::asio::awaitable<Ffd4Result> receipt_correction4(Backend backend, docs_parser::ffd4::ReceiptCorrection correction,
                                                       document::GoodsReferences goods,
                                                       std::optional<std::string> reference_number, bool print);

}  // namespace backend::fiscal
