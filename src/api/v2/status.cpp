/*
 * Builds interface 2's current status reply from the drive reads. The exchange and shift reads may
 * be absent, in which case no backlog, shift 0 and state 1 are used. The backlog goes into the
 * StatusParameters XML table, and the last document number, shift number, shift state and that
 * table are written as one JSON object. A failure in the id check, the reads or the XML writing
 * becomes an error reply.
 */
#include "api/v2/status.hpp"

#include "api/data/common/attributes.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_device/status_reads.hpp"

namespace tessel_service::api::v2 {

// Attributes are only written when a backlog is given; without one the Parameters element is
// written bare.
ApiResult<std::string> status_parameters(const std::optional<helpers::Backlog>& backlog) {
  data::common::Attributes attributes;
  if (backlog) {
    data::common::write_int_attribute(attributes, "BacklogDocumentsCounter", backlog->count);
    data::common::write_int_attribute(attributes, "BacklogDocumentFirstNumber", backlog->first_number);
    data::common::write_opt_str_attribute(attributes, "BacklogDocumentFirstDateTime", backlog->first_date_time);
  }
  misc_util::xml::Writer writer;
  writer.start_element("StatusParameters");
  // Each writer failure is mapped to an ApiError and ends the build; the two end_element calls
  // close what is still open, innermost first.
  if (auto step = data::common::map_write_error(data::common::write_element(writer, "Parameters", attributes)); !step) {
    return std::unexpected(step.error());
  }
  if (auto step = data::common::map_write_error(writer.end_element()); !step) return std::unexpected(step.error());
  if (auto step = data::common::map_write_error(writer.end_element()); !step) return std::unexpected(step.error());
  return data::common::finish_document(writer);
}

boost::asio::awaitable<std::string> get_current_status(const ServiceContext& context,
                                                       GetCurrentStatusRequest request) {
  // Only the id is checked here; no backend connection is made.
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  auto reads = co_await kkt_device::read_current_status(context.device, kkt_device::ExchangeRead::before_shift);
  if (!reads) co_return error_reply(ApiError(std::move(reads.error())));

  // The archive phase reads neither the exchange nor the shift: no backlog, shift 0, state 1.
  std::optional<helpers::Backlog> backlog;
  std::uint32_t shift_number = 0;
  std::uint32_t shift_state = 1;
  // The backlog exists only when the exchange was read.
  if (reads->exchange) backlog = helpers::backlog(*reads->exchange);
  if (reads->shift) {
    shift_number = reads->shift->parameters.shift_number;
    // The state code comes from the shift read and replaces the default 1 only when that read
    // happened.
    shift_state = helpers::shift_state_code(reads->shift->state);
  }

  auto table = status_parameters(backlog);
  // An XML writing failure turns the whole reply into an error.
  if (!table) co_return error_reply(table.error());
  namespace json = docs_parser::json_write;
  std::string object;
  json::ObjectWriter writer(object);
  // The last document number always comes from the status read, in every phase.
  json::write_uint(writer.key("last_fiscal_document_number"), reads->status.last_document_number);
  json::write_uint(writer.key("shift_number"), shift_number);
  json::write_uint(writer.key("shift_state"), shift_state);
  json::write_string(writer.key("ofd_status_xml"), *table);
  // The object is closed before it is handed to the reply.
  writer.close();
  co_return ok_reply(object);
}

}  // namespace tessel_service::api::v2
