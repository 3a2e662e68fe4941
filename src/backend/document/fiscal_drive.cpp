#include "backend/document/fiscal_drive.hpp"

#include <string_view>
#include <utility>

#include "storage/queries/fiscal_drive.hpp"

namespace backend::document {

boost::asio::awaitable<Result<storage::fiscal_drive::FiscalDrive>> current_fiscal_drive(Backend backend,
                                                                                         std::string number) {
  auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));

  auto drive = co_await storage::fiscal_drive::find_or_create_current(backend.storage, current->cashbox_id,
                                                                       std::move(number));
  if (!drive) co_return std::unexpected(Error(std::move(drive.error())));

  // A document may name a drive other than the one the connect found (the drive was changed
  // since); from now on the session's drive is that one, unless a connect to another cash box
  // came in between.
  const std::int64_t drive_id = drive->id.value_or(0);
  if (drive_id != current->fiscal_drive_id && !backend.session->replace_fiscal_drive(current->cashbox_id, drive_id)) {
    co_return std::unexpected(Error(SessionError::NotConnected));
  }
  co_return std::move(*drive);
}

boost::asio::awaitable<Result<storage::fiscal_drive::FiscalDrive>> fiscal_drive_id_for(
    Backend backend, std::optional<std::string> number) {
  if (!number) co_return std::unexpected(Error::business(kNoDriveNumber));
  co_return co_await current_fiscal_drive(std::move(backend), std::move(*number));
}

}  // namespace backend::document
