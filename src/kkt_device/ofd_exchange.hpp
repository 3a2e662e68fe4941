#pragma once
// The fiscal drive's side of the exchange with the fiscal data operator: the drive's exchange
// status, reading out the next message the drive holds for the operator, handing the operator's
// receipt back, and telling the drive that the connection to the operator is down.
//
// get_exchange_status, read_message, send_receipt and set_transport_disconnected are whole device
// operations: each takes the device lock and opens the session for its own commands only. The
// operator exchange task calls them one register step at a time and never holds the lock across
// a message's trip to the operator and back, so other callers' operations run in between.
// read_ofd_message and read_exchange_status are command sequences on the caller's open session;
// they neither open, close nor lock anything themselves.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "kkt_device/device.hpp"
#include "kkt_session/session.hpp"

namespace kkt_device::ofd {

// The drive's exchange status (0x20, 13 bytes).
struct ExchangeStatus {
  // Bit 0: the transport connection to the operator is up; bit 2: the drive waits for the
  // operator's answer to a message it handed out; other bits as the drive sends them.
  std::uint8_t status = 0;
  bool reading = false;  // a message read was started and not finished
  std::uint16_t message_count = 0;
  std::uint32_t first_document_number = 0;  // the first document not yet acknowledged
  std::uint32_t first_document_time = 0;    // its date and time, Unix seconds; 0 for none

  friend bool operator==(const ExchangeStatus&, const ExchangeStatus&) = default;
};

inline constexpr std::uint8_t kTransportConnected = 0x01;
inline constexpr std::uint8_t kWaitingForAnswer = 0x04;

// A message of the drive for the operator.
struct FsOfdMessage {
  std::vector<std::uint8_t> data;  // exactly as the drive handed it out
  bool ffd12 = false;              // the drive works in FFD 1.2 (version code 4)

  friend bool operator==(const FsOfdMessage&, const FsOfdMessage&) = default;
};

// 0x20 in an operation frame of its own. An answer of another length than 13 bytes is
// WrongResponseLength; date bytes that form no date are the drive's wrong-date error.
boost::asio::awaitable<Result<ExchangeStatus>> get_exchange_status(const Device& device);
// The same read on the caller's open session, for operations that read more in one frame.
Result<ExchangeStatus> read_exchange_status(kkt_session::OpenSession& session);

// The next message for the operator, on the caller's open session:
//   status (0x20); when the drive still waits for an answer, "no connection" (0x21 with 0) and
//   the status again; no message when the count is 0; cancel (0x24) of a read left unfinished;
//   "connected" (0x21 with 1) unless the connection bit is set already; the length (0x22), the
//   blocks of up to 1024 bytes (0x23; a failed block cancels the read with 0x24 and is the
//   error), the end of the read (0x25); no message when it is empty; otherwise the FFD versions
//   (0x3A) for `ffd12`.
// Blocks on the link. A failure leaves the session open for the caller to close.
Result<std::optional<FsOfdMessage>> read_ofd_message(kkt_session::OpenSession& session);

// read_ofd_message in an operation frame of its own.
boost::asio::awaitable<Result<std::optional<FsOfdMessage>>> read_message(const Device& device);

// The operator's receipt to the drive (0x26, checked as send_ofd_receipt checks it) and, in the
// same frame, the drive's next message. A refused receipt or an empty answer to it ends the
// operation: no message is read.
boost::asio::awaitable<Result<std::optional<FsOfdMessage>>> send_receipt(const Device& device,
                                                                         std::vector<std::uint8_t> receipt);

// 0x21 with 0 in an operation frame of its own.
boost::asio::awaitable<Result<void>> set_transport_disconnected(const Device& device);

}  // namespace kkt_device::ofd
