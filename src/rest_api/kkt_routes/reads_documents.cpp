// The four fiscal document reads and the two report progress reads.

#include <limits>
#include <utility>

#include "backend/response.hpp"

#include "rest_api/kkt_routes/reads.hpp"
#include "rest_api/kkt_routes/replies.hpp"

namespace rest_api::kkt_routes::reads {

namespace detail_documents {

template <class T, class Write>
std::string document_body(backend::Result<T> result, Write write) {
  if (!result) return backend::response::reply(std::move(result.error()));
  return write(std::move(*result));
}

}  // namespace detail_documents

// Each read holds the register lock from before its source is asked until the body is written,
// so it never interleaves with other multi-step register work; the guard goes before the frame
// logs and answers.

Body read_document(const backend::Backend& backend, std::uint32_t number) {
  auto guard = co_await backend.lock_kkt();
  co_return detail_documents::document_body(co_await backend.document_by_number(number), write_fiscal_document_reply);
}

Body read_document_direct(const backend::Backend& backend, std::uint32_t number) {
  auto guard = co_await backend.lock_kkt();
  co_return detail_documents::document_body(co_await backend.kkt.read_document(number), write_fiscal_document_reply);
}

Body read_archive_document(const backend::Backend& backend, std::uint32_t number) {
  auto guard = co_await backend.lock_kkt();
  co_return detail_documents::document_body(co_await backend.kkt.find_fiscal_document(number),
                                            write_archive_document_reply);
}

Body read_fiscal_report(const backend::Backend& backend, std::uint32_t number) {
  // The drive numbers registrations with one byte: a larger number names none, and must never
  // be taken modulo 256 as another registration's.
  if (number > std::numeric_limits<std::uint8_t>::max()) co_return write_fiscal_document_reply(std::nullopt);
  auto guard = co_await backend.lock_kkt();
  co_return detail_documents::document_body(
      co_await backend.kkt.read_fiscal_report(static_cast<std::uint8_t>(number)), write_fiscal_document_reply);
}

std::string archive_report_status(const backend::Backend& backend) {
  const auto state = backend.archive_report->get();
  std::string response;
  state.serialize(response);
  std::string out;
  backend::response::write_ok_object(out, std::nullopt, response);
  return out;
}

std::string marking_report_status(const backend::Backend& backend) {
  const auto state = backend.marking_report->get();
  std::string response;
  state.serialize(response);
  std::string out;
  backend::response::write_ok_object(out, std::nullopt, response);
  return out;
}

}  // namespace rest_api::kkt_routes::reads
