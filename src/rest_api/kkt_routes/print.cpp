// The printing commands of POST /Kkt: nothing is registered, printing is the whole command, so a
// printing failure is the command's error and the replies carry no printer status.

#include <utility>
#include <variant>

#include "backend/document/parse.hpp"
#include "backend/print/print.hpp"
#include "backend/response.hpp"
#include "rest_api/kkt_routes/post_bodies.hpp"
#include "rest_api/kkt_routes/post_commands.hpp"
#include "util/log.hpp"

namespace rest_api::kkt_routes::post_commands {

namespace detail_print {

constexpr std::string_view kUnreadable = "Ошибка десериализации";

std::string outcome(backend::Result<void> printed) {
  if (!printed) return backend::response::reply(std::move(printed.error()));
  return backend::response::reply_json(
      backend::response::Ok<backend::response::Empty>{std::nullopt, backend::response::Empty{}});
}

// The reader's explanation (value-free) at debug level under "backend", then the error reply.
std::string unreadable(const std::string& explanation) {
  auto& log = util::log::get("backend");
  if (log.should_log(spdlog::level::debug)) log.debug("{}", explanation);
  return backend::response::reply(backend::Error::request_json(kUnreadable));
}

}  // namespace detail_print

Body print(backend::Backend backend, std::string body) {
  // The document reader logs its own reasons under "backend::document".
  auto document = backend::document::parse_request_document(body);
  body = {};
  if (!document) co_return backend::response::reply(backend::Error::request_json(detail_print::kUnreadable));
  if (auto* ffd2 = std::get_if<docs_parser::ffd2::Document>(&*document)) {
    co_return detail_print::outcome(co_await backend::print::print_document(std::move(backend), std::move(*ffd2)));
  }
  auto& ffd4 = std::get<docs_parser::ffd4::Document>(*document);
  co_return detail_print::outcome(co_await backend::print::print_document4(std::move(backend), std::move(ffd4)));
}

Body print_text(backend::Backend backend, std::string body) {
  auto document = read_text_document(body);
  if (!document) co_return detail_print::unreadable(document.error());
  auto value = document->to_value();
  co_return detail_print::outcome(
      co_await backend::print::print_text(std::move(backend), "1c/text.ptl", std::move(value), std::nullopt));
}

Body print_slip(backend::Backend backend, std::string body) {
  auto kkt = backend.kkt;
  co_return detail_print::outcome(co_await kkt.print_slip(std::move(body)));
}

Body print_archive_document(backend::Backend backend, std::string body) {
  auto document = read_archive_document(body);
  if (!document) co_return detail_print::unreadable(document.error());
  co_return detail_print::outcome(co_await backend::print::print_text(std::move(backend), "archiveDocument.ptl",
                                                                      std::move(*document), std::nullopt));
}

}  // namespace rest_api::kkt_routes::post_commands
