#pragma once
// Writing a new firmware image into the register.
//
// The update checks that the register answers, reads its firmware version, restarts it into its
// primary firmware when the running one needs that (a version not starting with 1, 3 or 7),
// transfers the image in 512-byte blocks, restarts the register into the new firmware and reads
// the version again. After each restart the register may come back on another serial port: the
// update takes the first port, in the system's order, that was not present at its start (the
// configured port excepted).
//
// It holds the device lock for its whole run, across both 10-second waits (on the device's
// clock), so every other register operation waits for it; the session is out of the device
// meanwhile. Afterwards the device holds:
//   - on success, the session on the port the register came back on;
//   - after a failure before the register was restarted or written to (no 0x46 and no transfer
//     command sent yet), the session it held before;
//   - after a later failure, a session rebuilt from the "kkt" configuration section, as the
//     service builds it at start-up (none when the section names no wired port).
//
// Progress goes to a record shared with the caller, under a short lock of its own that is never
// held across a wait, so it can be read at any time:
//   10 "Подключение к ККТ", 20 "Проверка версии прошивки", 30 "Перезагрузка ККТ" (only with the
//   restart into the primary firmware), 40 "Подключение к ККТ", 50 "Запись прошивки",
//   60 "Перезагрузка ККТ", 70 "Подключение к ККТ", 80 "Проверка версии прошивки",
//   100 "Прошивка завершена" (finished). A failure leaves the last stage reached.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_session/session.hpp"
#include "platform/serial_ports.hpp"

namespace kkt_device::firmware {

// One progress step: percent (0 to 100), stage text, finished flag.
struct FirmwareUpdateProgress {
  std::uint32_t percent = 0;
  std::string stage;
  bool finished = false;

  friend bool operator==(const FirmwareUpdateProgress&, const FirmwareUpdateProgress&) = default;
};

// The progress record shared by the update, its caller and the routes that report it.
class UpdateProgress {
 public:
  // `on_change`, when given, is called with every new step (outside the record's lock).
  explicit UpdateProgress(std::function<void(const FirmwareUpdateProgress&)> on_change = {})
      : on_change_(std::move(on_change)) {}

  FirmwareUpdateProgress get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Replaces percent, stage and flag at once.
  void set(FirmwareUpdateProgress value);

 private:
  mutable std::mutex mutex_;
  FirmwareUpdateProgress value_;
  std::function<void(const FirmwareUpdateProgress&)> on_change_;
};

// How the update reaches the machine's serial ports; tests put an emulated register behind both.
struct PortAccess {
  // The machine's serial ports, in the system's order; read afresh after each restart.
  std::shared_ptr<const platform::serial_ports::PortList> ports;
  // A new, unopened session for a port name.
  std::function<kkt_session::Session(const std::string& port)> session_for;
};

// The system's port list and serial sessions at 19200 baud.
PortAccess system_ports();

inline constexpr std::chrono::seconds kRestartWait{10};
// Bytes of the image body one 0x44 carries.
inline constexpr std::size_t kBlockSize = 512;

// Writes `image` (bytes 0-1: header length L, little-endian; then the L-byte header; then the
// body) into the register of `device`. An image too short for its header fails with KktError
// (WrongResponseLength) before anything is sent or the lock is taken. The device and the
// progress record must stay alive until the operation completes.
boost::asio::awaitable<Result<void>> update_firmware(Device device, std::vector<std::uint8_t> image,
                                                     std::shared_ptr<UpdateProgress> progress,
                                                     PortAccess access = system_ports());

}  // namespace kkt_device::firmware
