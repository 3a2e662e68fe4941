/*
 * Binds the six document-write commands to their operations. The FFD 1.05 pair goes to
 * backend::fiscal::write_document, the "4" pair to write_document_v4, which holds the register
 * lock, and the Nfd pair to the non-fiscal write. Within each pair only the print flag differs.
 */
#include <utility>

#include "backend/fiscal/write.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "rest_api/storage_routes.hpp"
#include "rest_api/storage_routes/commands.hpp"

namespace rest_api::storage_routes {

namespace detail_writes {

// Awaits the non-fiscal store, then turns its outcome, success or failure, into the reply text.
boost::asio::awaitable<std::string> not_fiscal(backend::Backend backend, std::string body, bool print) {
  auto stored = co_await backend::not_fiscal::write_document(std::move(backend), std::move(body), print);
  co_return backend::not_fiscal::write_document_reply(std::move(stored));
}

}  // namespace detail_writes

boost::asio::awaitable<std::string> document_write(backend::Backend backend, std::string body) {
  // Not a coroutine itself: it returns the operation's awaitable, so the caller's co_await runs
  // the write directly.
  return backend::fiscal::write_document(std::move(backend), std::move(body), false);
}

boost::asio::awaitable<std::string> document_write_and_print(backend::Backend backend, std::string body) {
  return backend::fiscal::write_document(std::move(backend), std::move(body), true);
}

boost::asio::awaitable<std::string> document_write4(backend::Backend backend, std::string body) {
  // Goes through write_document_v4 rather than the fiscal call, so the register lock spans the
  // whole write and its reply.
  return write_document_v4(std::move(backend), std::move(body), false);
}

boost::asio::awaitable<std::string> document_write_and_print4(backend::Backend backend, std::string body) {
  return write_document_v4(std::move(backend), std::move(body), true);
}

boost::asio::awaitable<std::string> document_write_nfd(backend::Backend backend, std::string body) {
  return detail_writes::not_fiscal(std::move(backend), std::move(body), false);
}

boost::asio::awaitable<std::string> document_write_and_print_nfd(backend::Backend backend, std::string body) {
  return detail_writes::not_fiscal(std::move(backend), std::move(body), true);
}

}  // namespace rest_api::storage_routes
