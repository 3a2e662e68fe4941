#pragma once
// The register's summary (model, registration, shift, drive number, clock, registration details,
// documents waiting for the operator) read in one pass under the device lock.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "kkt_commands/kkt/common_info.hpp"
#include "kkt_device/device.hpp"

namespace kkt_device {

using kkt_commands::kkt::CommonInfo;

// kkt_commands::kkt::get_common_info in one operation frame: its reads go out back to back, and
// the first failure ends the pass with no partial record.
boost::asio::awaitable<Result<CommonInfo>> get_common_info(const Device& device);

// Appends the summary as a JSON object: keys in the record's order, absent fields left out.
void write_json(std::string& out, const CommonInfo& info);

}  // namespace kkt_device
