/*
 * Runs interface 3.4's fiscal storage operation under the register lock. After connecting and
 * checking the device id, it reads the request's XML table, settles on FFD 1.2 or 1.05 from the
 * table's version, and by operation_type builds a fiscal report (1), a correction report (2) or an
 * archive close (3). Each record then passes through register_record, which logs it, validates it
 * unless no check is given, asks whether to print and registers it.
 */
#include "api/v3004/fiscal_storage.hpp"

#include "api/data/v3004/parameters_fiscal.hpp"
#include "api/open_devices.hpp"
#include "api/receipt_steps.hpp"
#include "api/registration_reports.hpp"
#include "api/report_checks.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "backend/fiscal/ffd2_operations.hpp"
#include "backend/fiscal/ffd4_operations.hpp"
#include "util/log.hpp"

namespace tessel_service::api::v3004 {

namespace {

// The record's debug line, built only when debug is on.
template <class Record>
void log_record(std::string_view prefix, const Record& record) {
  auto& log = util::log::get(kLogTarget);
  // Returns before serializing, so no JSON is built when debug lines are dropped.
  if (!log.should_log(spdlog::level::debug)) return;
  std::string json;
  record.serialize(json);
  log.debug("{}{}", prefix, json);
}

// Builds, logs, checks and registers one record; the lock is the caller's.
template <class Record, class Check, class Operation>
boost::asio::awaitable<ApiResult<void>> register_record(const ServiceContext& context, Record record,
                                                        std::string_view prefix, Check check, Operation operation) {
  log_record(prefix, record);
  // A nullptr check, as the archive close passes, skips validation at compile time.
  if constexpr (!std::is_same_v<Check, std::nullptr_t>) {
    if (auto valid = check(record); !valid) co_return std::unexpected(valid.error());
  }
  const bool print = co_await should_print(context.service_object, false);
  // The record is moved into the backend operation; a backend error becomes an ApiError.
  auto registered = co_await operation(context.service_object, std::move(record), print);
  if (!registered) co_return std::unexpected(ApiError(std::move(registered.error())));
  co_return ApiResult<void>{};
}

constexpr std::string_view kFfd12 = "ffd 1.2: ";
constexpr std::string_view kFfd105 = "ffd 1.05: ";

}  // namespace

boost::asio::awaitable<ApiResult<void>> do_fiscal_storage_operation(const ServiceContext& context,
                                                                   const DoFiscalStorageOperationRequest& request) {
  if (auto connected = co_await connect_backend(context); !connected) co_return std::unexpected(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) co_return std::unexpected(known.error());
  // Taken after the connect and id checks; the guard is held until the coroutine returns, across
  // parsing and registration.
  auto guard = co_await context.service_object.lock_kkt();

  auto table = data::v3004::read_parameters_fiscal(request.fiscal_report_data_xml);
  if (!table) co_return std::unexpected(table.error());
  // No version takes the 1.05 path, "1.2" the 1.2 path and "1.0.5" the 1.05 path; any other value,
  // such as "1.1", is refused before any record is built.
  bool ffd12 = false;
  if (table->ffd_version && *table->ffd_version == "1.2") {
    ffd12 = true;
  } else if (table->ffd_version && *table->ffd_version != "1.0.5") {
    co_return std::unexpected(ApiError::validation(std::string(kFfdVersionMessage)));
  }

  switch (request.operation_type) {
    case 1:
      if (ffd12) {
        co_return co_await register_record(context, fiscal_report4_record(*table), kFfd12, &validate_fiscal_report4,
                                           &backend::fiscal::fiscal_report4);
      }
      co_return co_await register_record(context, fiscal_report_record(*table), kFfd105, &validate_fiscal_report,
                                         &backend::fiscal::fiscal_report);
    case 2:
      if (ffd12) {
        co_return co_await register_record(context, fiscal_report_correction4_record(*table), kFfd12,
                                           &validate_fiscal_report_correction4,
                                           &backend::fiscal::fiscal_report_correction4);
      }
      co_return co_await register_record(context, fiscal_report_correction_record(*table), kFfd105,
                                         &validate_fiscal_report_correction, &backend::fiscal::fiscal_report_correction);
    case 3: {
      // Archive close follows the FFD that the drive reports, not the table's version, so ffd12
      // plays no part here.
      auto drive = co_await fiscal_drive_ffd(context.device);
      if (!drive) co_return std::unexpected(drive.error());
      if (*drive == FiscalDriveFfd::ffd12) {
        co_return co_await register_record(context, close_archive4_record(*table), kFfd12, nullptr,
                                           &backend::fiscal::close_archive4);
      }
      co_return co_await register_record(context, close_archive_record(*table), kFfd105, nullptr,
                                         &backend::fiscal::close_archive);
    }
    // Any other number, such as 0 or 4, is UnknownOperation.
    default:
      co_return std::unexpected(ApiError::UnknownOperation{});
  }
}

}  // namespace tessel_service::api::v3004
