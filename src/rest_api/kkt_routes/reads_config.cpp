// The settings the register keeps itself.

#include <utility>

#include "docs_parser/json_write.hpp"
#include "kkt_device/connection.hpp"
#include "kkt_device/parameters.hpp"
#include "rest_api/common/writers.hpp"
#include "rest_api/kkt_routes/reads.hpp"
#include "rest_api/kkt_routes/reads_support.hpp"

namespace rest_api::kkt_routes::reads {

namespace detail_config {

// A parameter the register does not hold is null, never an error.
template <class T>
auto or_null() {
  // The returned lambda has the (out, value) shape that body_of calls its writer with; ValueWriter
  // of the optional writes the value, or null when the register reports none.
  return [](std::string& out, const std::optional<T>& value) {
    docs_parser::json_write::ValueWriter<std::optional<T>>::write(out, value);
  };
}

}  // namespace detail_config

using support::body_of;

// The three address reads share one reply writer that takes an optional address. present only
// wraps a successful read into that optional and keeps a failure as the same error.
Body config_read_ofd_address(const backend::Backend& backend) {
  co_return common::write_ofd_address_reply(support::present(co_await backend.kkt.read_ofd_address()));
}

Body config_read_ism_address(const backend::Backend& backend) {
  co_return common::write_ofd_address_reply(support::present(co_await backend.kkt.read_ism_address()));
}

Body config_read_marking_keys_address(const backend::Backend& backend) {
  co_return common::write_ofd_address_reply(support::present(co_await backend.kkt.read_marking_keys_address()));
}

Body config_read_bluetooth_password(const backend::Backend& backend) {
  // The password result goes straight to write_ok_reply, without body_of or present.
  co_return common::write_ok_reply(co_await backend.kkt.read_bluetooth_password());
}

// The parameters arrive as an optional. A register without them answers "response":null inside the
// success envelope, while a failed read gives the error form.
Body config_read_wifi_access_point_parameters(const backend::Backend& backend) {
  co_return body_of(co_await backend.kkt.read_wifi_access_point_parameters(),
                    detail_config::or_null<kkt_device::WiFiAccessPointParameters>());
}

Body config_read_kkt_media(const backend::Backend& backend) {
  co_return body_of(co_await backend.kkt.read_kkt_media(), detail_config::or_null<kkt_config::ConnectionMedia>());
}

}  // namespace rest_api::kkt_routes::reads
