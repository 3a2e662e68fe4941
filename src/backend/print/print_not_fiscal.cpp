#include <utility>

#include "backend/print/print.hpp"

namespace backend::print {

boost::asio::awaitable<Result<void>> print_not_fiscal_document(Backend backend, std::string template_name,
                                                               not_fiscal::CashBody document,
                                                               std::optional<kkt_device::PrintOptions> options,
                                                               bool print) {
  // Not asked to print: the print form settings are not even read.
  if (!print) co_return Result<void>{};

  // The header writer cannot fail and every value here is a plain JSON value, so the context is
  // always built.
  auto doc = nlohmann::json::object();
  document.header.write_fields(doc);
  doc["amount"] = document.amount;
  if (document.reason) doc["reason"] = std::move(*document.reason);
  if (document.comment) doc["comment"] = std::move(*document.comment);
  co_return co_await print_text(std::move(backend), std::move(template_name), std::move(doc), std::move(options));
}

}  // namespace backend::print
