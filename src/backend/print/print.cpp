/*
 * Three print calls share one path: read the cash box's print form settings through the settings
 * module, then hand them with the document or template to the matching print call of the register
 * device.
 */
#include "backend/print/print.hpp"

#include <string_view>
#include <utility>

#include "backend/print_form_settings.hpp"
#include "util/log.hpp"

namespace backend::print {

namespace print_detail {
constexpr std::string_view kLogTarget = "backend::print";
}  // namespace print_detail

// Each print reads the settings anew: a cash box's change of its print form shows on the next
// printout without any restart. A failed read prints nothing.

boost::asio::awaitable<Result<void>> print_document(Backend backend, docs_parser::ffd2::Document document) {
  util::log::get(print_detail::kLogTarget).trace("print document");
  auto settings = co_await settings::print_form_settings(backend);
  // The settings error is returned as it is, and the register gets no command.
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  co_return co_await backend.kkt.print_document(std::move(document), std::move(*settings));
}

boost::asio::awaitable<Result<void>> print_document4(Backend backend, docs_parser::ffd4::Document document) {
  util::log::get(print_detail::kLogTarget).trace("print document 4");
  auto settings = co_await settings::print_form_settings(backend);
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  co_return co_await backend.kkt.print_document4(std::move(document), std::move(*settings));
}

// Unlike the two document prints, this one logs no trace line.
boost::asio::awaitable<Result<void>> print_text(Backend backend, std::string template_name, nlohmann::json document,
                                                std::optional<kkt_device::PrintOptions> options) {
  auto settings = co_await settings::print_form_settings(backend);
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  // `options` may be empty and is passed on as it is; the register's print call receives the
  // settings last.
  co_return co_await backend.kkt.print_template(std::move(template_name), std::move(document), std::move(options),
                                                std::move(*settings));
}

}  // namespace backend::print
