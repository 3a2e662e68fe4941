// The fiscal drive's reads and the register's registration data.

#include <utility>

#include "docs_parser/json_write.hpp"
#include "rest_api/common/writers.hpp"
#include "rest_api/kkt_routes/reads.hpp"
#include "rest_api/kkt_routes/reads_support.hpp"
#include "rest_api/kkt_routes/replies.hpp"

namespace rest_api::kkt_routes::reads {

namespace json = docs_parser::json_write;
using support::body_of;

Body fs_check_connected(const backend::Backend& backend) {
  // Any failure means "not connected": no error form and no log line.
  const bool connected = (co_await backend.kkt.fs_get_number()).has_value();
  // The answer is true whenever the drive number read succeeds, even if the number is empty; no
  // other drive read is made.
  co_return backend::response::reply_json_typed(backend::response::Ok<bool>{std::nullopt, connected});
}

Body fs_get_status(const backend::Backend& backend) {
  // The status object writes itself through its own serialize into the response text that body_of
  // then wraps.
  co_return body_of(co_await backend.kkt.fs_get_status(),
                    [](std::string& out, const kkt_device::FsStatus& status) { status.serialize(out); });
}

// nonempty_text turns an empty number into an absent one, so the reply writer gets no value rather
// than an empty string; a failed read keeps its error.
Body fs_get_number(const backend::Backend& backend) { co_return common::write_value_reply(support::nonempty_text(co_await backend.kkt.fs_get_number())); }

Body fs_get_validity(const backend::Backend& backend) {
  co_return body_of(co_await backend.kkt.fs_get_validity(),
                    [](std::string& out, const kkt_device::FsValidity& validity) { validity.serialize(out); });
}

Body fs_get_shift_state(const backend::Backend& backend) {
  // The shift state is taken by value and written as the JSON string of its text form.
  co_return body_of(co_await backend.kkt.fs_get_shift_state(), [](std::string& out, kkt_device::ShiftState state) {
    json::write_string(out, kkt_device::shift_state_text(state));
  });
}

namespace detail_fiscal_drive {

// A drive that reports format 1.0 works as FFD 1.05.
std::uint8_t reported_ffd(std::uint8_t code) { return code == 1 ? 2 : code; }

}  // namespace detail_fiscal_drive

Body fs_get_ffd(const backend::Backend& backend) {
  co_return body_of(co_await backend.kkt.fs_get_ffd_version(),
                    [](std::string& out, const std::optional<kkt_device::FfdVersions>& versions) {
                      // A register that reports no versions answers null inside the success
                      // envelope, not an error.
                      if (!versions) {
                        out += "null";
                        return;
                      }
                      json::ObjectWriter object(out);
                      // Both codes go through reported_ffd, so a drive reporting current 1 and max
                      // 4 answers {"used":2,"supported":4}.
                      json::write_uint(object.plain_key("used"), detail_fiscal_drive::reported_ffd(versions->current));
                      json::write_uint(object.plain_key("supported"), detail_fiscal_drive::reported_ffd(versions->max));
                      // close finishes the object before the lambda returns, because body_of wraps
                      // the response text right after the writer.
                      object.close();
                    });
}

Body get_last_fiscal_report(const backend::Backend& backend) {
  co_return body_of(co_await backend.kkt.read_registration_parameters(),
                    [](std::string& out, const std::optional<transform::RegistrationData>& data) {
                      // With no registration data the response is null; otherwise only the present
                      // fields are written, in write_registration_parameters' fixed order.
                      if (data) write_registration_parameters(out, *data);
                      else out += "null";
                    });
}

}  // namespace rest_api::kkt_routes::reads
