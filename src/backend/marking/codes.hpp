#pragma once
// The operations of a code registration session that clients call: opening and closing it, the
// code request, the result query and the confirmation. Callers hold the service's register lock
// (Backend::lock_kkt) around each call; the register steps inside take the device lock per
// command.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/marking/session.hpp"

namespace backend::marking {

// A code request as the clients send it (field names are the REST body's).
struct FractionQuantity {
  std::optional<std::uint64_t> numerator;
  std::optional<std::uint64_t> denominator;

  friend bool operator==(const FractionQuantity&, const FractionQuantity&) = default;
};

struct CheckRequest {
  std::optional<std::string> uid;
  std::optional<std::string> rawBarcodeBase64;
  std::optional<std::string> rawBarcodeWithSubstitution;
  std::optional<std::vector<std::uint8_t>> binBarcode;  // ignored
  std::optional<std::uint8_t> planningProductStatus;
  std::optional<double> quantity;
  std::optional<std::uint8_t> measure;
  std::optional<FractionQuantity> fractionQuantity;
  std::optional<bool> waitForResult;

  friend bool operator==(const CheckRequest&, const CheckRequest&) = default;
};

// The result query's answer, and the marking-system part of a waited request.
struct ProcessingResult {
  enum class State : std::uint8_t { done, inProgress, noResponse };
  State state = State::noResponse;
  std::string uid;
  bool result = false;                     // bit 1 of tag 2005
  std::uint8_t checkMarkingCodeResult = 0;  // the result byte
  std::optional<std::uint8_t> productStatus;
  std::uint8_t requestProcessingCode = 0;  // tag 2105

  friend bool operator==(const ProcessingResult&, const ProcessingResult&) = default;
};

// The code request's answer: the drive's check (0xB1) and, when the request waited, the
// marking system's part.
struct CheckReply {
  bool checked = false;  // bit 0 of the drive's result byte
  bool result = false;   // bit 1
  std::optional<ProcessingResult> processing;

  friend bool operator==(const CheckReply&, const CheckReply&) = default;
};

// Opens or reopens the session (0xB3 first). The first open of a closed session starts its timer
// on Backend::executor, else on the caller's executor, which must then keep running: a context run
// only until it is out of work would wait out the session's hour. The timer ends with the close
// (or clear_session), so a service closes the session before its runtime goes.
boost::asio::awaitable<Result<void>> open_session(Backend backend);
// Closes the session (0xB3 first).
boost::asio::awaitable<Result<void>> close_session(Backend backend);

// `may_wait`: whether the caller lets the request wait for the online check (checkSync and the
// 1C request do; check does not).
boost::asio::awaitable<Result<CheckReply>> request_marking_code(Backend backend, CheckRequest request, bool may_wait);
boost::asio::awaitable<Result<ProcessingResult>> get_processing_result(Backend backend);
// `accept`: true accepts the code, false rejects it.
boost::asio::awaitable<Result<void>> confirm_marking_code(Backend backend, std::string uid, bool accept);

namespace codes {
// Resets the session: closed, emptied, its timer told to stop. Cannot fail.
void clear_session(MarkingSession& session);

// The session timer's channel. The session holds the sending end while its timer runs; the timer
// task holds the receiving end. The only message is the stop; the channel is closed when the
// sending end goes. Either may come before the timer task first waits: it is kept until read.
struct TimerChannelState;

// What the timer task hears on its channel.
enum class TimerMessage : std::uint8_t { Stop, Closed };

class TimerReceiver {
 public:
  // Waits for the stop message or the close of the channel (a stop sent before the close is
  // read first). Throws operation_aborted when the wait is cancelled.
  boost::asio::awaitable<TimerMessage> receive() const;
  // Whether `sender` is the sending end of this channel.
  bool fed_by(const TimerChannel& sender) const noexcept;

 private:
  friend struct TimerChannel;
  explicit TimerReceiver(std::shared_ptr<TimerChannelState> state) : state_(std::move(state)) {}

  std::shared_ptr<TimerChannelState> state_;
};

struct TimerChannel {
  // A new channel: its sending end and its receiving end.
  static std::pair<std::shared_ptr<TimerChannel>, TimerReceiver> make();

  explicit TimerChannel(std::shared_ptr<TimerChannelState> s) : state(std::move(s)) {}
  // Dropping the sending end closes the channel.
  ~TimerChannel();
  TimerChannel(const TimerChannel&) = delete;
  TimerChannel& operator=(const TimerChannel&) = delete;

  void send_stop() const;

  std::shared_ptr<TimerChannelState> state;
};

// The timer task of one session timer: after the session's lifetime (an hour) it clears the
// session; a stop message or the close of its channel ends it first, without clearing. It holds
// its reference to the session until it ends.
boost::asio::awaitable<void> session_timer(std::shared_ptr<MarkingSession> session, TimerReceiver receiver);

// The validation of a code request: its uid and code bytes, or ValidationError with every
// message found, in order, joined by single spaces.
struct ValidRequest {
  std::string uid;
  std::vector<std::uint8_t> code;

  friend bool operator==(const ValidRequest&, const ValidRequest&) = default;
};
Result<ValidRequest> validate_request(const CheckRequest& request);

// The parameters of the drive's code-check request for a valid request: the planned status, and
// the quantity and measure for statuses 2 and 4 only, the fraction only with measure 0 besides;
// processing mode 0.
CodeRequestData request_data(const CheckRequest& request);
}  // namespace codes

}  // namespace backend::marking
