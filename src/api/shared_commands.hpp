#pragma once
// The operations every 1C interface shares (2, 3 and 3.4): device ids, driver parameters, the
// line length, the cash drawer, and the helpers of the fiscal operations. Each command returns
// its whole reply text (response/response.hpp) and never fails outside it.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/error.hpp"
#include "api/service_context.hpp"
#include "backend/backend.hpp"

namespace tessel_service::api {

// ---- Devices ------------------------------------------------------------------------------

// Connects the service, issues a new device id (which stays issued whatever follows), then
// brings the register's operator address in line with the driver parameters "ofdAddress" and
// "ofdPort": nothing is written when 1C set neither, or when the register holds the same
// address and port; otherwise the wanted record is written as it is (open_writes_ofd_address).
// Reply: {"device_id":…}; a register failure reading or writing the address is KktError.
boost::asio::awaitable<std::string> open(const ServiceContext& context);
// Withdraws `device_id` (UnknownDeviceId when it is not open). Reply: null.
boost::asio::awaitable<std::string> close(const ServiceContext& context, std::string device_id);
// {"status":"ok","response":"pong"}; touches nothing.
std::string ping();

// Whether open writes `wanted` over what the register holds (`current`): never without a wanted
// record; always when the register has none; otherwise when the addresses or the ports differ
// (one present and the other not counts as a difference).
bool open_writes_ofd_address(const std::optional<kkt_device::OfdAddress>& current,
                             const std::optional<kkt_device::OfdAddress>& wanted);

// ---- Driver parameters ------------------------------------------------------------------

// Stores `value` under `name` (nothing is checked). Reply: null.
boost::asio::awaitable<std::string> set_parameter(const ServiceContext& context, std::string name, std::string value);
// Reads the register's operator address (a failure counts as none, unreported), stores what it
// has into the parameters, and replies {"data_xml":…} with the "Settings" table of the operator
// group, whose default values are the register's.
boost::asio::awaitable<std::string> get_parameters(const ServiceContext& context);

// ---- Small commands ---------------------------------------------------------------------

// Checks `device_id`; replies {"len":32}: the width is fixed, the register is not asked.
boost::asio::awaitable<std::string> get_line_length(const ServiceContext& context, std::string device_id);
// Checks `device_id`, then pulses the cash drawer (one print-data command 1B 70 00 64 64);
// needs the register link only. Reply: null; a register failure is KktError.
boost::asio::awaitable<std::string> open_cash_drawer(const ServiceContext& context, std::string device_id);

// ---- Helpers of the fiscal operations -----------------------------------------------------

// Whether a document is printed, by the setting "1c_print_flag" compared byte for byte: "none"
// prints nothing, "service" everything but a receipt, any other value, no value or a failed
// read everything. (A receipt's own no_print is its caller's to add.)
boost::asio::awaitable<bool> should_print(const backend::Backend& backend, bool is_receipt);
// Whether the fiscal drive's format version suits the operation (backend::ffd_fits); a refusal
// or a failed query is BackendError.
boost::asio::awaitable<ApiResult<void>> check_ffd(const backend::Backend& backend, bool requires_ffd_1_2);
// The connected cash box's cash in roubles (kopecks × 0.01); a failure is BackendError.
boost::asio::awaitable<ApiResult<double>> cash_balance(const backend::Backend& backend);

}  // namespace tessel_service::api
