/*
 * Serves readDocuments. It parses the body into paging and filter parameters, needs a current cash
 * box, queries that cash box's documents and writes one page as page, itemsOnPage, docsTotal and
 * documents inside the ok envelope. Parse, session and query failures become error replies.
 */
#include "rest_api/storage_routes/search.hpp"

#include <utility>
#include <vector>

#include "backend/response.hpp"
#include "docs_parser/json_write.hpp"
#include "util/log.hpp"

namespace rest_api::storage_routes {

namespace detail_search {

// Builds the page object in its own string, then wraps it with write_ok_object, reserving its size
// plus 32 bytes. Elements are joined with commas, and an empty list gives "[]".
std::string page_reply(std::uint32_t page, std::uint32_t size, std::int64_t total,
                       const std::vector<docs_parser::JsonValue>& documents) {
  namespace json_write = docs_parser::json_write;
  std::string response;
  json_write::ObjectWriter object(response);
  json_write::write_uint(object.plain_key("page"), page);
  json_write::write_uint(object.plain_key("itemsOnPage"), size);
  json_write::write_int(object.plain_key("docsTotal"), total);
  auto& list = object.plain_key("documents");
  list.push_back('[');
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (i != 0) list.push_back(',');
    write_element(list, documents[i]);
  }
  list.push_back(']');
  object.close();
  std::string out;
  out.reserve(response.size() + 32);
  backend::response::write_ok_object(out, std::nullopt, response);
  return out;
}

}  // namespace detail_search

boost::asio::awaitable<std::string> read_documents(backend::Backend backend, std::string body) {
  auto params = read_documents_params(body);
  if (!params) {
    auto& log = util::log::get("rest_api::common");
    if (log.should_log(spdlog::level::debug)) log.debug("deserialization error: {}", params.error());
    co_return backend::response::reply(backend::Error::request_json("Ошибка десериализации"));
  }
  const auto page = effective_page(*params);
  const auto size = effective_page_size(*params);
  auto filter = document_filter(*params);

  // The session is checked before the empty-filter shortcut, so with no current cash box even an
  // out-of-range offset gets an error.
  auto current = backend.session->current();
  if (!current) co_return backend::response::reply(backend::Error(current.error()));

  // An offset past the signed 64-bit range lies past every stored document.
  if (!filter) co_return detail_search::page_reply(page, size, 0, {});

  auto found =
      co_await storage::document::queries::read_documents(backend.storage, current->cashbox_id, std::move(*filter));
  if (!found) co_return backend::response::reply(backend::Error(std::move(found.error())));

  std::vector<docs_parser::JsonValue> documents;
  documents.reserve(found->documents.size());
  for (auto& row : found->documents) {
    // Rows that documents_to_json cannot convert are dropped, so the list may be shorter than the
    // rows read while docsTotal still counts them.
    if (auto element = documents_to_json(std::move(row))) documents.push_back(std::move(*element));
  }
  co_return detail_search::page_reply(page, size, found->total_count, documents);
}

}  // namespace rest_api::storage_routes
