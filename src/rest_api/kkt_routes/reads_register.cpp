// The register's own reads: clock, identity, summary, firmware, capabilities, connection.

#include <filesystem>
#include <utility>

#include "backend/firmware/firmware.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_device/common_info.hpp"
#include "rest_api/common/writers.hpp"
#include "rest_api/kkt_routes/firmware.hpp"
#include "rest_api/kkt_routes/reads.hpp"
#include "rest_api/kkt_routes/reads_support.hpp"
#include "util/async.hpp"

namespace rest_api::kkt_routes::reads {

namespace json = docs_parser::json_write;
using support::body_of;

Body check_connection(const backend::Backend& backend) {
  auto result = co_await backend.kkt.get_date_time();
  // A failed clock read gives the error form; only a successful read decides the answer.
  if (!result) co_return backend::response::reply(std::move(result.error()));
  // Connected means the clock text is non-empty: an empty date-time answers false inside the
  // success envelope, not an error.
  co_return backend::response::reply_json_typed(backend::response::Ok<bool>{std::nullopt, !result->empty()});
}

// As with the drive number, an empty clock text reaches the writer as no value.
Body get_time(const backend::Backend& backend) { co_return common::write_value_reply(support::nonempty_text(co_await backend.kkt.get_date_time())); }

Body get_kkt_info(const backend::Backend& backend) {
  co_return body_of(co_await backend.kkt.get_kkt_info(),
                    [](std::string& out, const kkt_device::KktInfo& info) { info.serialize(out); });
}

Body get_common_info(const backend::Backend& backend) {
  // The common summary is written by kkt_device::write_json rather than by a serialize member.
  co_return body_of(co_await backend.kkt.get_common_info(),
                    [](std::string& out, const kkt_device::CommonInfo& info) { kkt_device::write_json(out, info); });
}

Body get_firmware_version(const backend::Backend& backend) {
  co_return common::write_value_reply(support::nonempty_text(co_await backend.kkt.get_firmware_version()));
}

Body has_inactive_secondary_firmware(const backend::Backend& backend) {
  co_return body_of(co_await backend.kkt.has_inactive_secondary_firmware(),
                    [](std::string& out, bool value) { json::write_bool(out, value); });
}

namespace detail_register {

// The firmware folder scan as a blocking job, built outside the awaiting expression.
auto scan_firmware_folder(std::filesystem::path data) {
  // The path is captured by move, so the job holds its own path and needs nothing from the
  // caller's frame when it runs.
  return [data = std::move(data)] { return backend::firmware::load_firmware_file(data); };
}

}  // namespace detail_register

Body has_firmware_to_update(const backend::Backend& backend) {
  // The current version is read first; if that read fails, the folder is never scanned.
  auto current = co_await backend.kkt.get_firmware_version();
  if (!current) co_return backend::response::reply(std::move(current.error()));
  auto job = detail_register::scan_firmware_folder(backend.config->data_dir());
  // The scan is awaited through run_blocking rather than done inline. Its result is either an
  // error or an optional image, which is empty when the folder gave none.
  auto image = co_await util::run_blocking(std::move(job));
  if (!image) co_return backend::response::reply(std::move(image.error()));
  std::string response;
  json::ObjectWriter object(response);
  // newer is false when there is no image; otherwise is_newer_firmware compares the file's version
  // with the register's current one.
  const bool newer = *image && is_newer_firmware((*image)->version, *current);
  json::write_bool(object.plain_key("hasFirmwareToUpdate"), newer);
  json::write_string(object.plain_key("currentVersion"), *current);
  // newVersion is always present: either the image's version string, or null alongside
  // hasFirmwareToUpdate false.
  auto& version = object.plain_key("newVersion");
  if (*image) json::write_string(version, (*image)->version);
  else version += "null";
  object.close();
  std::string out;
  // The object is wrapped in the success envelope by hand, as body_of would do, because each of
  // the two awaited steps has already handled its own failure.
  backend::response::write_ok_object(out, std::nullopt, response);
  co_return out;
}

Body get_capabilities(const backend::Backend& backend) {
  co_return body_of(co_await backend.kkt.get_capabilities(),
                    [](std::string& out, const kkt_device::KktCapabilities& value) { value.serialize(out); });
}

Body get_connection_info(const backend::Backend& backend) {
  // Like the address reads, present lifts the always-there connection info into the optional form
  // the shared writer takes.
  co_return common::write_connection_info_reply(support::present(co_await backend.kkt.get_connection_info()));
}

}  // namespace rest_api::kkt_routes::reads
