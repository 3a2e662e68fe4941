/*
 * Reprints a fiscal document the drive registered, looked up by its fiscal document number. The
 * steps run in a fixed order: connect the backend, check the device id, parse the number, look the
 * document up under the register lock, then print it with the print of its format. The first
 * failing step becomes the error reply. Success is an empty ok reply.
 */
#include "api/v3/document_copy.hpp"

#include "api/data/common/numbers.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/steps.hpp"
#include "backend/print/print.hpp"

namespace tessel_service::api::v3 {

namespace {

constexpr std::string_view kNotANumber = "Номер фискального документа должен быть числом.";
constexpr std::string_view kNotFound = "Не найден ФД по номеру";

}  // namespace

std::optional<std::uint32_t> document_number(std::string_view text) { return data::common::parse_u32(text); }

boost::asio::awaitable<std::string> print_document_copy(const ServiceContext& context,
                                                        PrintCheckCopyRequestV3 request) {
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  // A malformed number is refused as a business error before any lookup.
  const auto number = document_number(request.document_number);
  if (!number) co_return error_reply(ApiError(backend::Error::business(kNotANumber)));
  const auto& backend = context.service_object;
  std::optional<kkt_commands::FiscalDocument> found;
  {
    // The lookup may store a document read from the drive: under the register lock, so the
    // missing-documents pass never stores it a second time.
    auto guard = co_await backend.lock_kkt();
    auto looked_up = co_await backend.document_by_number(*number);
    // Returning here destroys the guard, so a failed lookup still releases the register lock.
    if (!looked_up) co_return error_reply(ApiError(std::move(looked_up.error())));
    // An empty optional means the lookup succeeded but found no document; it is told apart from a
    // lookup error below.
    found = std::move(*looked_up);
  }
  if (!found) co_return error_reply(ApiError(backend::Error::business(kNotFound)));
  // The guard's scope has ended, so the print runs without the lock taken for the lookup. An
  // ffd2::Document goes to print_document and any other alternative goes to print_document4.
  auto printed = co_await std::visit(
      [&backend](auto& document) -> boost::asio::awaitable<backend::Result<void>> {
        if constexpr (std::is_same_v<std::decay_t<decltype(document)>, docs_parser::ffd2::Document>) {
          // Moves out of `found`, which is not read after the visit.
          return backend::print::print_document(backend, std::move(document));
        } else {
          return backend::print::print_document4(backend, std::move(document));
        }
      },
      *found);
  if (!printed) co_return error_reply(ApiError(std::move(printed.error())));
  co_return ok_reply();
}

}  // namespace tessel_service::api::v3
