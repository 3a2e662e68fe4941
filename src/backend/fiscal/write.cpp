#include "backend/fiscal/write.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "backend/fiscal/ffd2_operations.hpp"
#include "backend/fiscal/ffd4_operations.hpp"
#include "backend/fiscal/receipts4.hpp"
#include "backend/fiscal/write_request.hpp"
#include "docs_parser/parse.hpp"
#include "util/log.hpp"

namespace backend::fiscal {

namespace write_detail {

namespace d2 = docs_parser::ffd2;
namespace d4 = docs_parser::ffd4;

// The FFD 1.2 re-registration that moves a drive from FFD 1.05 to FFD 1.2 (reason code 21) is
// registered while the drive still reports FFD 1.05.
constexpr std::uint32_t kMoveToFfd12Reason = 21;

Result<WriteDocumentRequest> read_request(std::string_view body) {
  auto request = read_write_document_request(body);
  if (!request) {
    util::log::get(kLogTarget).debug("{}", request.error());
    return std::unexpected(Error::request_json(kUnreadableRequest));
  }
  return std::move(*request);
}

bool skips_format_check(const d4::Document& document) {
  const auto* correction = std::get_if<d4::FiscalReportCorrection>(&document);
  return correction != nullptr && correction->correctionReasonCodes &&
         std::ranges::find(*correction->correctionReasonCodes, kMoveToFfd12Reason) !=
             correction->correctionReasonCodes->end();
}

document::GoodsReferences goods_of(WriteDocumentRequest& request) {
  return request.items ? std::move(*request.items) : document::GoodsReferences{};
}

boost::asio::awaitable<Ffd2Result> run2(Backend backend, d2::Document document, WriteDocumentRequest request,
                                        bool print) {
  switch (document.index()) {
    case 0: co_return co_await fiscal_report(backend, std::get<0>(std::move(document)), print);
    case 1: co_return co_await fiscal_report_correction(backend, std::get<1>(std::move(document)), print);
    case 2: co_return co_await open_shift(backend, std::get<2>(std::move(document)), print);
    case 3: co_return co_await current_state_report(backend, std::get<3>(std::move(document)), print);
    case 4:
      co_return co_await receipt(backend, std::get<4>(std::move(document)), goods_of(request), std::move(request.rrn),
                                 print);
    case 5: co_return co_await receipt_correction(backend, std::get<5>(std::move(document)), print);
    case 6: co_return co_await close_shift(backend, std::get<6>(std::move(document)), print);
    default: co_return co_await close_archive(backend, std::get<7>(std::move(document)), print);
  }
}

boost::asio::awaitable<Ffd4Result> run4(Backend backend, d4::Document document, WriteDocumentRequest request,
                                        bool print) {
  switch (document.index()) {
    case 0: co_return co_await fiscal_report4(backend, std::get<0>(std::move(document)), print);
    case 1: co_return co_await fiscal_report_correction4(backend, std::get<1>(std::move(document)), print);
    case 2: co_return co_await open_shift4(backend, std::get<2>(std::move(document)), print);
    case 3: co_return co_await current_state_report4(backend, std::get<3>(std::move(document)), print);
    case 4:
      co_return co_await receipt4(backend, std::get<4>(std::move(document)), goods_of(request), std::move(request.rrn),
                                  print);
    case 5:
      co_return co_await receipt_correction4(backend, std::get<5>(std::move(document)), goods_of(request),
                                             std::move(request.rrn), print);
    case 6: co_return co_await marking::close_shift(backend, std::get<6>(std::move(document)), print);
    default: co_return co_await close_archive4(backend, std::get<7>(std::move(document)), print);
  }
}

}  // namespace write_detail

boost::asio::awaitable<std::string> write_document(Backend backend, std::string body, bool print) {
  // Even an unreadable body waits for the register: writes are answered in their arrival order.
  auto guard = co_await backend.lock_kkt();
  auto result = co_await dispatch_document(backend, std::move(body), print);
  std::string reply = reply_text(std::move(result));
  co_return reply;
}

boost::asio::awaitable<Ffd2Result> dispatch_document(Backend backend, std::string body, bool print) {
  auto request = write_detail::read_request(body);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto document = docs_parser::parse_ffd2(request->document);
  if (!document) co_return std::unexpected(std::move(document.error()));
  if (auto fits = co_await backend.check_fiscal_storage_ffd(RequestedFfd::Ffd105); !fits) {
    co_return std::unexpected(std::move(fits.error()));
  }
  co_return co_await write_detail::run2(backend, std::move(*document), std::move(*request), print);
}

boost::asio::awaitable<Ffd4Result> write_document4(Backend backend, std::string body, bool print) {
  auto request = write_detail::read_request(body);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto document = docs_parser::parse_ffd4(request->document);
  if (!document) co_return std::unexpected(std::move(document.error()));
  if (!write_detail::skips_format_check(*document)) {
    if (auto fits = co_await backend.check_fiscal_storage_ffd(RequestedFfd::Ffd12); !fits) {
      co_return std::unexpected(std::move(fits.error()));
    }
  }
  co_return co_await write_detail::run4(backend, std::move(*document), std::move(*request), print);
}

}  // namespace backend::fiscal
