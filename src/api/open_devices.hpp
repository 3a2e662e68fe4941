#pragma once
// The two pieces of state the 1C driver API keeps for the whole run, shared by every 1C channel
// and interface (2, 3 and 3.4), held in memory only and lost when the service stops:
//   - OpenDeviceTable: the device ids `open` handed out ("ORMIX_KKT_" and a decimal number, the
//     first of a run ending in 0), against which every device-bound command checks its id;
//   - DriverParameters: the values 1C sets by name ("setParameter"); the service reads
//     "ofdAddress"/"ofdPort" and "ismAddress"/"ismPort" of them.
// Both are handles: copies (the clones of the service context) share one table. Each holds its
// own plain mutex for one lookup, insertion, removal or store only, never across a wait, so
// neither can deadlock with the register lock, which is always taken after it is released.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "api/error.hpp"
#include "kkt_device/parameters.hpp"

namespace tessel_service::api {

class OpenDeviceTable {
 public:
  // An empty table whose next id carries `next_number`.
  explicit OpenDeviceTable(std::uint32_t next_number = 0);

  // Under the lock: the id of `next_number`, added to the ids unless an equal one is there;
  // `next_number` advances by one (from 4294967295 to 0). Concurrent calls get distinct ids.
  std::string register_device() const;
  // Whether `id` is open: exact, byte for byte (case and blanks count).
  bool contains(std::string_view id) const;
  // Removes `id`; false when it was not open.
  bool remove(std::string_view id) const;

 private:
  struct State {
    std::mutex mutex;
    std::unordered_set<std::string> ids;
    std::uint32_t next_number = 0;
  };
  std::shared_ptr<State> state_;
};

inline constexpr std::string_view kDeviceIdPrefix = "ORMIX_KKT_";

// A new id from `devices` (OpenDeviceTable::register_device).
std::string register_device(const OpenDeviceTable& devices);
// Success when `device_id` is open, otherwise UnknownDeviceId.
ApiResult<void> check_device_id(const OpenDeviceTable& devices, std::string_view device_id);

class DriverParameters {
 public:
  DriverParameters();

  // Stores `value` under `name`, replacing an earlier value. Any name and value are taken.
  void set(std::string name, std::string value) const;
  std::optional<std::string> get(std::string_view name) const;

  // An address and a port stored under two names, read under one hold of the lock: absent when
  // the store is empty or when neither is present. The address is present when its value is a
  // non-empty text; the port when its value is an unsigned 32-bit decimal number ("+" allowed,
  // digits only).
  std::optional<kkt_device::OfdAddress> address_pair(std::string_view address_name, std::string_view port_name) const;
  // Within one hold of the lock: the present fields of `pair` stored under their names (the
  // port in decimal); absent fields leave their names as they were.
  void store_address_pair(std::string_view address_name, std::string_view port_name,
                          const kkt_device::OfdAddress& pair) const;

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
  };
  std::shared_ptr<State> state_;
};

// The operator's connection settings 1C set: "ofdAddress" and "ofdPort".
using OfdConnectionSettings = kkt_device::OfdAddress;
std::optional<OfdConnectionSettings> ofd_connection_settings(const DriverParameters& parameters);
// With settings: their present fields stored under "ofdAddress"/"ofdPort"; without: nothing.
void store_ofd_connection_settings(const DriverParameters& parameters,
                                   const std::optional<OfdConnectionSettings>& settings);

}  // namespace tessel_service::api
