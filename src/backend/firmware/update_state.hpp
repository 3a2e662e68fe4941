#pragma once
// The progress of the register firmware update, kept in the service object for clients to poll.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace backend::firmware {

struct FirmwareUpdateState {
  std::string status;  // "running", "done" or "error"
  std::uint32_t progress = 0;  // per cent
  std::string message;

  friend bool operator==(const FirmwareUpdateState&, const FirmwareUpdateState&) = default;
};

// The shared cell: absent until the first update of the run starts; each read and change takes a
// short lock, so readers see each change whole.
class FirmwareUpdateCell {
 public:
  std::optional<FirmwareUpdateState> get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void set(FirmwareUpdateState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<FirmwareUpdateState> state_;
};

}  // namespace backend::firmware
