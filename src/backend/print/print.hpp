#pragma once
// Printing through the register: the cash box's print form settings are read anew for every
// print and handed with the document to the register's print operation. Printing never changes
// stored data; a failure is the caller's to report.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/not_fiscal/document.hpp"
#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_device/printing.hpp"

namespace backend::print {

// An FFD 1.05 fiscal document through its kind's template.
boost::asio::awaitable<Result<void>> print_document(Backend backend, docs_parser::ffd2::Document document);
// An FFD 1.2 fiscal document through its kind's template.
boost::asio::awaitable<Result<void>> print_document4(Backend backend, docs_parser::ffd4::Document document);
// Any JSON document through a named template; the template sees {"doc": document, "opts": options}.
boost::asio::awaitable<Result<void>> print_text(Backend backend, std::string template_name, nlohmann::json document,
                                                std::optional<kkt_device::PrintOptions> options);
// A cash document through a named template, only when `print` is set (otherwise nothing is read
// or sent). The template's `doc` holds the header's keys, "amount", and "reason" and "comment"
// when the document has them.
boost::asio::awaitable<Result<void>> print_not_fiscal_document(Backend backend, std::string template_name,
                                                               not_fiscal::CashBody document,
                                                               std::optional<kkt_device::PrintOptions> options,
                                                               bool print);

}  // namespace backend::print
