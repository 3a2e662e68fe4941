#pragma once
// The three register reads behind both register data tables (interfaces 2 and 3), in their
// order: the register's identity, the drive's status, the registration data the register keeps.
// Each is a register operation of its own under the device's lock; none is held between them.
// Also the table those reads make: each interface gives its own column names and order.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/error.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/info.hpp"
#include "transform/registration_data.hpp"

namespace tessel_service::api::helpers {

inline constexpr std::string_view kFfdVersionText = "1.0.5";

struct RegisterData {
  kkt_device::KktInfo info;
  kkt_device::FsStatus status;
  std::optional<transform::RegistrationData> registration;  // none: the register holds none

  // Only the life phase "fiscal mode" counts as fiscal.
  bool fiscal() const { return status.state == 3; }
};

// The first failing read ends it as KktError; later reads are not made.
boost::asio::awaitable<ApiResult<RegisterData>> read_register_data(const kkt_device::Device& device);

// A bit list as 1C's tables give it: the set bits' numbers, lowest first, joined by ","; a tag
// given with the value 0 gives ""; a tag not given gives nothing.
std::optional<std::string> bit_list_text(const std::vector<std::uint32_t>& bits, bool given);

// A registration field of `registration`, absent when there is none.
template <class T>
std::optional<T> registration_field(const std::optional<transform::RegistrationData>& registration,
                                    std::optional<T> transform::RegistrationData::*field) {
  if (!registration) return std::nullopt;
  return (*registration).*field;
}

// What a register data table's column shows besides a registration field: the register's and the
// drive's own values and the two bit lists.
enum class RegisterValue {
  kkt_serial_number,
  fiscal,
  fn_serial_number,
  document_number,
  ffd_version_fn,
  ffd_version_kkt,
  taxation_systems,
  agent_types,
};

// One column of a register data table: its attribute name and what it shows. The interfaces name
// and order their columns each their own way; the values behind them are the same.
using RegistrationText = std::optional<std::string> transform::RegistrationData::*;
using RegistrationFlag = std::optional<bool> transform::RegistrationData::*;
struct RegisterColumn {
  std::string_view name;
  std::variant<RegistrationText, RegistrationFlag, RegisterValue> value;
};

// The format versions a table tells; interface 3.4 reads them from the register and the drive.
struct FfdVersionTexts {
  std::string fn{kFfdVersionText};
  std::string kkt{kFfdVersionText};
};

// The "Parameters" element of `columns` in their order; a registration field of a register
// without registration data is left out, as is a value the register does not tell.
ApiResult<std::string> register_data_table(const RegisterData& data, std::span<const RegisterColumn> columns,
                                           const FfdVersionTexts& versions = {});

}  // namespace tessel_service::api::helpers
