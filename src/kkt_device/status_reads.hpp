#pragma once
// What a current-status request reads from the fiscal drive, in one operation frame: the drive's
// status (0x30), then, unless the drive is in the archive phase, the exchange status (0x20) when
// asked for, the shift parameters (0x10) and the shift state (fs_get_shift_state's commands).
//
// One frame opens the port once for all of them instead of once per read, and holds the device
// lock across them, so no other caller's command comes between the status and the shift reads.
// The reads run in that order; the first failure ends the frame, its error is the operation's
// and nothing after it is sent. The shift-state check reads the drive's status once more: its
// probe decides on that reading, taken right before it.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

#include "kkt_commands/fs/service.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/ofd_exchange.hpp"
#include "kkt_session/session.hpp"

namespace kkt_device {

// The life phase of a drive whose fiscal mode is closed: only its archive can be read, so the
// shift and exchange reads are skipped.
inline constexpr std::uint8_t kArchivePhase = kkt_commands::fs::service::kPhaseArchiveRead;

// Whether the exchange status is read in the frame, between the drive's status and the shift
// reads. A caller that must read it later (after other work) reads it in a frame of its own.
enum class ExchangeRead : bool { skip, before_shift };

struct StatusReads {
  struct Shift {
    ShiftParameters parameters;
    ShiftState state = ShiftState::Closed;

    friend bool operator==(const Shift&, const Shift&) = default;
  };

  FsStatus status;
  // Read only outside the archive phase, and the exchange status only when asked for.
  std::optional<ofd::ExchangeStatus> exchange;
  std::optional<Shift> shift;

  bool archive() const { return status.state == kArchivePhase; }

  friend bool operator==(const StatusReads&, const StatusReads&) = default;
};

// The reads above in an operation frame of their own.
boost::asio::awaitable<Result<StatusReads>> read_current_status(const Device& device, ExchangeRead exchange);

// The same reads on the caller's open session; it neither opens, closes nor locks anything.
Result<StatusReads> read_current_status(kkt_session::OpenSession& session, ExchangeRead exchange);

}  // namespace kkt_device
