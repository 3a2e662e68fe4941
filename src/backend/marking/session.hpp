#pragma once
// The code registration session: the short-lived state in which scanned marking codes are
// checked (by the fiscal drive, then online by the marking system) and confirmed by the cashier
// before a receipt with marked goods is registered. The service object holds one session through
// a shared pointer; the session timer holds a second while it runs.
//
// Every field sits behind one plain mutex that is held only while values are copied in or out,
// never across a wait. A code request's ResultSlot is the only signal between the request, its
// online check and the readers: its permit is taken while the check runs and given back exactly
// once; readers only ever try it.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/error.hpp"
#include "kkt_device/marking.hpp"
#include "ofd_client/client.hpp"
#include "util/async.hpp"

namespace backend::marking {

// The parameters of the drive's code-check request for the marking system (0xB5).
using CodeRequestData = kkt_device::marking::CodeRequestParams;

// The verdict of an online check: the drive's answer to the marking system's answer (0xB6).
struct CheckResult {
  std::uint8_t result_byte = 0;
  std::optional<std::string> product_id;          // 2101
  std::optional<std::uint8_t> code_type;          // 2100
  std::optional<std::uint8_t> processing_mode;    // 2102
  std::optional<std::uint8_t> processing_code;    // 2105
  std::optional<std::uint8_t> product_status;     // nothing fills it
  std::optional<std::uint8_t> request_result;     // 2005

  friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

// What the session keeps of a confirmed code.
struct CheckedCode {
  std::optional<CodeRequestData> request_data;  // absent when the request failed before building them
  std::optional<CheckResult> check_result;      // absent when the online check gave none
  std::uint8_t confirmation = 0;                // the drive's answer to the confirmation (0xB2)

  friend bool operator==(const CheckedCode&, const CheckedCode&) = default;
};

// One per code request, shared by the session, the request and the online check. Born with its
// permit taken; `request_data` and `check_result` are written only by the permit's holder and read
// only by whoever has taken the permit.
struct ResultSlot {
  util::AsyncMutex permit;
  std::optional<CodeRequestData> request_data;
  std::optional<CheckResult> check_result;
};

// The session's code request that has not been confirmed yet.
struct CodeRequest {
  std::string uid;
  std::vector<std::uint8_t> code;
  std::shared_ptr<ResultSlot> slot;
};

// How far the current request has come (MarkingSession::request_state).
struct RequestState {
  enum class Kind : std::uint8_t { None, FinishedWithoutResult, InProgress, Done };
  Kind kind = Kind::None;
  std::string uid;                         // all but None
  std::optional<CheckResult> check_result;  // Done only

  friend bool operator==(const RequestState&, const RequestState&) = default;
};

struct CodeBytesHash {
  std::size_t operator()(const std::vector<std::uint8_t>& bytes) const noexcept;
};
// Confirmed codes by their bytes.
using CheckedCodes = std::unordered_map<std::vector<std::uint8_t>, CheckedCode, CodeBytesHash>;

// The durations of the session and its online checks; the defaults are the service's, tests
// shorten them.
struct MarkingOptions {
  std::chrono::milliseconds session_lifetime = std::chrono::hours(1);
  ofd_client::ClientOptions online_check{std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(5)};
  // The drive's time-outs for 0xB1, 0xB2 and 0xB6 (write, read).
  std::chrono::milliseconds drive_write_timeout = std::chrono::seconds(5);
  std::chrono::milliseconds drive_read_timeout = std::chrono::seconds(5);
};

// The marking errors of the session's own steps.
inline constexpr std::string_view kSessionNotOpen = "Сессия регистрации КМ должна быть открыта.";
inline constexpr std::string_view kPreviousNotConfirmed = "Предыдущий КМ должен быть подтверждён.";
inline constexpr std::string_view kNoRequest = "Запрос КМ не был выполнен.";
inline constexpr std::string_view kRequestInProgress = "Запрос КМ выполняется.";

namespace codes {
struct TimerChannel;
class TimerReceiver;
}

class MarkingSession : public std::enable_shared_from_this<MarkingSession> {
 public:
  explicit MarkingSession(MarkingOptions options = {});
  ~MarkingSession();
  MarkingSession(const MarkingSession&) = delete;
  MarkingSession& operator=(const MarkingSession&) = delete;

  const MarkingOptions& options() const noexcept { return options_; }

  // The current request's state; MarkingError "Сессия регистрации КМ должна быть открыта." when
  // the session is not open.
  std::expected<RequestState, Error> request_state() const;
  // Drops the current request, if any (its slot lives on with its other holders).
  void clear_request();
  // A copy of the confirmed codes (empty when the session is closed).
  CheckedCodes checked_codes() const;

  // The rest is the session's own steps, used by the operations of codes.hpp.
  // Opens or reopens: open, table and current request emptied; a session timer started on
  // `executor` unless one runs already.
  void open(const boost::asio::any_io_executor& executor);
  // Closed and emptied; a running timer is told to stop.
  void clear();
  bool is_open() const;
  // Registers a new current request with a slot whose permit is taken, handing back the slot and
  // the permit; MarkingError when the session is not open or a request is current.
  std::expected<std::pair<std::shared_ptr<ResultSlot>, util::AsyncMutex::Guard>, Error> begin_request(
      std::string uid, std::vector<std::uint8_t> code);
  // The uid and code of the current request, if any.
  std::optional<CodeRequest> current_request() const;
  // The accepting end of a confirmation: stores the current request's data and result with the
  // drive's answer and drops the request.
  std::expected<void, Error> accept_current(std::uint8_t confirmation);
  // The end of a timer's hour: clear() when the session still holds the sending end of
  // `receiver`'s channel (a close and a reopen in between gave it a new timer, which this one
  // must not end).
  void expire(const codes::TimerReceiver& receiver);

 private:
  friend struct codes::TimerChannel;

  MarkingOptions options_;
  mutable std::mutex mutex_;
  bool open_ = false;
  CheckedCodes checked_;
  std::optional<CodeRequest> current_;
  std::shared_ptr<codes::TimerChannel> timer_;
};

}  // namespace backend::marking
