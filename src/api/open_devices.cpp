/*
 * Keeps two tables shared by every copy, each behind a shared_ptr with its own mutex, so const
 * methods change them under the lock. OpenDeviceTable issues device ids as a prefix plus a counter
 * and records them; check_device_id then rejects any id it never issued or has since removed.
 * DriverParameters holds named string values and reads or writes an address and port pair kept in
 * two of them. The OFD helpers apply that pair logic to "ofdAddress" and "ofdPort".
 */
#include "api/open_devices.hpp"

#include "api/data/common/numbers.hpp"

namespace tessel_service::api {

OpenDeviceTable::OpenDeviceTable(std::uint32_t next_number) : state_(std::make_shared<State>()) {
  state_->next_number = next_number;
}

std::string OpenDeviceTable::register_device() const {
  std::lock_guard lock(state_->mutex);
  std::string id(kDeviceIdPrefix);
  id += std::to_string(state_->next_number);
  // A set insert ignores a duplicate, so if the counter wraps and issues an id again, the table
  // still holds one entry, and one remove drops it for both holders.
  state_->ids.insert(id);
  ++state_->next_number;  // unsigned: wraps
  return id;
}

bool OpenDeviceTable::contains(std::string_view id) const {
  std::lock_guard lock(state_->mutex);
  return state_->ids.contains(std::string(id));
}

bool OpenDeviceTable::remove(std::string_view id) const {
  std::lock_guard lock(state_->mutex);
  return state_->ids.erase(std::string(id)) > 0;
}

std::string register_device(const OpenDeviceTable& devices) { return devices.register_device(); }

ApiResult<void> check_device_id(const OpenDeviceTable& devices, std::string_view device_id) {
  if (!devices.contains(device_id)) return std::unexpected(ApiError::UnknownDeviceId{});
  return {};
}

DriverParameters::DriverParameters() : state_(std::make_shared<State>()) {}

void DriverParameters::set(std::string name, std::string value) const {
  std::lock_guard lock(state_->mutex);
  state_->values.insert_or_assign(std::move(name), std::move(value));
}

std::optional<std::string> DriverParameters::get(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->values.find(name);
  if (it == state_->values.end()) return std::nullopt;
  return it->second;
}

std::optional<kkt_device::OfdAddress> DriverParameters::address_pair(std::string_view address_name,
                                                                     std::string_view port_name) const {
  std::lock_guard lock(state_->mutex);
  // With no parameters set at all, there is no pair, even before the names are looked up.
  if (state_->values.empty()) return std::nullopt;
  kkt_device::OfdAddress pair;
  // An empty address value counts as not set.
  if (const auto it = state_->values.find(address_name); it != state_->values.end() && !it->second.empty()) {
    pair.address = it->second;
  }
  if (const auto it = state_->values.find(port_name); it != state_->values.end()) {
    pair.port = data::common::parse_u32(it->second);
  }
  // A pair with only one side present is still returned; nullopt comes only when neither side
  // yields a value.
  if (!pair.address && !pair.port) return std::nullopt;
  return pair;
}

void DriverParameters::store_address_pair(std::string_view address_name, std::string_view port_name,
                                          const kkt_device::OfdAddress& pair) const {
  std::lock_guard lock(state_->mutex);
  // Only the sides that are present are written; an absent side leaves whatever value was stored
  // before.
  if (pair.address) state_->values.insert_or_assign(std::string(address_name), *pair.address);
  if (pair.port) state_->values.insert_or_assign(std::string(port_name), std::to_string(*pair.port));
}

std::optional<OfdConnectionSettings> ofd_connection_settings(const DriverParameters& parameters) {
  return parameters.address_pair("ofdAddress", "ofdPort");
}

void store_ofd_connection_settings(const DriverParameters& parameters,
                                   const std::optional<OfdConnectionSettings>& settings) {
  // Nullopt settings change nothing, so earlier stored values stay.
  if (settings) parameters.store_address_pair("ofdAddress", "ofdPort", *settings);
}

}  // namespace tessel_service::api
