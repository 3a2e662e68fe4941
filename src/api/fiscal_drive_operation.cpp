/*
 * Runs the interfaces' fiscal-drive operation. It checks the device id, the drive's format and the
 * operation type, then reads the table through the reader the caller passes. Each of the three
 * types then builds its record (types 1 and 2 also validate it), asks whether to print, and hands
 * the backend operation to register_document. The read-back check only logs, and its result is
 * discarded, so a mismatch never fails the reply.
 */
#include "api/fiscal_drive_operation.hpp"

#include "api/open_devices.hpp"
#include "api/receipt_steps.hpp"
#include "api/registration_reports.hpp"
#include "api/report_checks.hpp"
#include "api/shared_commands.hpp"
#include "backend/fiscal/ffd2_operations.hpp"

namespace tessel_service::api {

boost::asio::awaitable<ApiResult<void>> register_from_table(const ServiceContext& context,
                                                           const DoFiscalStorageOperationRequest& request,
                                                           RegistrationTableReader read_table,
                                                           std::string_view log_target) {
  namespace d2 = docs_parser::ffd2;
  // These checks come before the table is parsed, so an unknown id or an unsupported drive format
  // is reported even for malformed XML.
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) co_return std::unexpected(known.error());
  if (auto ffd = co_await check_ffd(context.service_object, false); !ffd) co_return std::unexpected(ffd.error());
  const auto type = request.operation_type;
  if (type < 1 || type > 3) co_return std::unexpected(ApiError::UnknownOperation{});
  auto table = read_table(request.fiscal_report_data_xml);
  if (!table) co_return std::unexpected(table.error());

  const auto& backend = context.service_object;
  if (type == 1) {
    auto report = fiscal_report_record(*table);
    if (auto valid = validate_fiscal_report(report); !valid) co_return std::unexpected(valid.error());
    // The print setting is read in each branch after validation, so a refused report never queries
    // it.
    const bool print = co_await should_print(backend, false);
    auto registered = co_await register_document(context, backend::fiscal::fiscal_report(backend, std::move(report), print));
    if (!registered) co_return std::unexpected(registered.error());
    (void)registered_as<d2::FiscalReport>(*registered, log_target);
  } else if (type == 2) {
    auto report = fiscal_report_correction_record(*table);
    if (auto valid = validate_fiscal_report_correction(report); !valid) co_return std::unexpected(valid.error());
    const bool print = co_await should_print(backend, false);
    auto registered = co_await register_document(
        context, backend::fiscal::fiscal_report_correction(backend, std::move(report), print));
    if (!registered) co_return std::unexpected(registered.error());
    (void)registered_as<d2::FiscalReportCorrection>(*registered, log_target);
  } else {
    // Closing the archive has no validation step; its record goes straight to the print decision
    // and registration.
    auto archive = close_archive_record(*table);
    const bool print = co_await should_print(backend, false);
    auto registered = co_await register_document(context, backend::fiscal::close_archive(backend, std::move(archive), print));
    if (!registered) co_return std::unexpected(registered.error());
    (void)registered_as<d2::CloseArchive>(*registered, log_target);
  }
  // Success is returned whatever registered_as reported, since each branch discarded its result.
  co_return ApiResult<void>{};
}

}  // namespace tessel_service::api
