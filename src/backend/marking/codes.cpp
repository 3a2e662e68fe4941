/*
 * Runs the client operations of a code registration session and the timer that ends the session.
 * Every operation first passes entry_checks. request_marking_code validates the request and claims
 * the session's current slot and its permit. It then has the drive check the parsed code and
 * stores the request data in the slot. From there it waits for the online check, spawns that check
 * in the background, or finishes offline, and a waited request ends by reading the same state that
 * get_processing_result reports. The timer's two channel ends share one TimerChannelState: the
 * sender sets a flag under the mutex and then cancels `wake`, and the receiver wakes and reads the
 * flag.
 */
#include "backend/marking/codes.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <mutex>
#include <string_view>
#include <utility>

#include "backend/marking/online_check.hpp"
#include "backend/ofd/address.hpp"
#include "kkt_device/marking.hpp"
#include "marking/classify.hpp"
#include "util/async.hpp"
#include "util/base64.hpp"
#include "util/log.hpp"

namespace backend::marking {

namespace detail_codes {

constexpr std::string_view kLogTarget = "backend::marking";

// Client-facing error texts; validate_request joins several of them with spaces, the others go out
// alone as business or marking errors.
constexpr std::string_view kDemoMode = "Операция не допустима в демо-режиме.";
constexpr std::string_view kNoUid = "Не указан уникальный идентификатор запроса.";
constexpr std::string_view kBadBase64 = "Код контрольной марки содержит не валидную строку Base64.";
constexpr std::string_view kNoCode = "Не указан код контрольной марки.";
constexpr std::string_view kNoStatus = "Не указан планируемый статус товара.";
constexpr std::string_view kBadStatus = "Планируемый статус товара имеет недопустимое значение.";
constexpr std::string_view kNoNumerator = "Не указан числитель дробного количества маркированного товара.";
constexpr std::string_view kNoDenominator = "Не указан знаменатель дробного количества маркированного товара.";
constexpr std::string_view kNotRecognised = "Код контрольной марки не распознан.";
constexpr std::string_view kNoIsmAddress = "Укажите адрес ОИСМ в настройках ККТ.";
constexpr std::string_view kOtherUid = "UID выполненного запроса КМ отличается от переданного для подтверждения.";

// In rawBarcodeWithSubstitution a ']' stands for this byte.
constexpr std::uint8_t kGroupSeparator = 0x1D;

spdlog::logger& marking_log() { return util::log::get(kLogTarget); }

// Status 0 and values 5 to 254 are rejected with kBadStatus.
bool is_allowed_status(std::uint8_t status) { return (status >= 1 && status <= 4) || status == 255; }
// Only these two statuses carry quantity, measure and fraction into the drive's request data.
bool counts_quantity(std::uint8_t status) { return status == 2 || status == 4; }

// The two checks every client operation of the session begins with: demo mode, then a drive
// working in FFD 1.2. Neither failure sends anything more.
boost::asio::awaitable<Result<void>> entry_checks(const Backend& backend) {
  // Demo mode is tested before the drive is asked anything, so a demo session never reaches the
  // register.
  if (backend.session->demo_mode()) co_return std::unexpected(Error::business(kDemoMode));
  auto versions = co_await backend.check_fiscal_storage_ffd(RequestedFfd::Ffd12);
  if (!versions) co_return std::unexpected(std::move(versions.error()));
  co_return Result<void>{};
}

// Where the service's own tasks go: the service's runtime, else the caller's.
boost::asio::awaitable<boost::asio::any_io_executor> task_executor(const Backend& backend) {
  // A null Backend::executor falls back to the executor of the coroutine that calls this.
  if (backend.executor) co_return backend.executor;
  co_return co_await boost::asio::this_coro::executor;
}

// The marking system's address, absent in offline mode (registration tag 1002). Online, an
// address without a host name or a usable port is none at all.
boost::asio::awaitable<Result<std::optional<MarkingSystemAddress>>> marking_system_address(const Backend& backend) {
  auto registration = co_await backend.kkt.read_registration_parameters();
  if (!registration) co_return std::unexpected(std::move(registration.error()));
  // Missing registration parameters, or an unset offlineMode, both count as online.
  const bool offline = *registration && (*registration)->offlineMode.value_or(false);
  std::optional<MarkingSystemAddress> address;
  if (!offline) {
    auto ism = co_await ofd::ism_address(backend.kkt.device());
    if (!ism) co_return std::unexpected(std::move(ism.error()));
    // Only the host is tested here; an address that is absent or has an empty host fails the
    // request instead of turning it offline.
    if (!*ism || (*ism)->host.empty()) co_return std::unexpected(Error::marking(kNoIsmAddress));
    address = MarkingSystemAddress{(*ism)->host, (*ism)->port};
  }
  marking_log().trace("ism address: {}", address ? fmt::format("{}:{}", address->host, address->port) : "null");
  co_return address;
}

// The offline end of a request: the drive still forms its request unless the registration says
// offline mode; the check is then over without a result.
boost::asio::awaitable<Result<void>> finish_offline(const Backend& backend, const CodeRequestData& data,
                                                    util::AsyncMutex::Guard permit) {
  auto registration = co_await backend.kkt.read_registration_parameters();
  if (!registration) co_return std::unexpected(std::move(registration.error()));
  // Same offline test as marking_system_address; in offline mode the drive is not asked to form
  // the request.
  if (!(*registration && (*registration)->offlineMode.value_or(false))) {
    auto formed = co_await kkt_device::marking::form_code_request(backend.kkt.device(), data);
    if (!formed) co_return std::unexpected(Error(std::move(formed.error())));
  }
  // The permit is released explicitly only after the drive step succeeded; an error return leaves
  // it to the guard's end.
  permit.unlock();
  co_return Result<void>{};
}

// Maps the session's request state to the query answer. Callers reject Kind::None before this, and
// Kind::Done must carry a check_result, which is dereferenced without a test.
ProcessingResult processing_of(const RequestState& state) {
  ProcessingResult out;
  out.uid = state.uid;
  switch (state.kind) {
    case RequestState::Kind::InProgress:
      out.state = ProcessingResult::State::inProgress;
      break;
    case RequestState::Kind::FinishedWithoutResult:
    case RequestState::Kind::None:
      out.state = ProcessingResult::State::noResponse;
      break;
    case RequestState::Kind::Done: {
      const CheckResult& result = *state.check_result;
      out.state = ProcessingResult::State::done;
      // Bit 1 of the request result: 0x0F & 0x02 gives true, 0x01 gives false, and an absent
      // request result gives false.
      out.result = result.request_result && (*result.request_result & 0x02) != 0;
      out.checkMarkingCodeResult = result.result_byte;
      out.productStatus = result.product_status;
      out.requestProcessingCode = result.processing_code.value_or(0);
      break;
    }
  }
  return out;
}

}  // namespace detail_codes

// ---------------------------------------------------------------------------------------------
// The timer channel

namespace codes {

// Shared by both channel ends. Both flags may end up set, and `wake` is cancelled once for
// whichever comes first, so a message sent before the receiver waits is not lost.
struct TimerChannelState {
  std::mutex mutex;
  bool stop = false;
  bool closed = false;
  util::CancellationToken wake;  // set by the first message or the close
};

std::pair<std::shared_ptr<TimerChannel>, TimerReceiver> TimerChannel::make() {
  auto state = std::make_shared<TimerChannelState>();
  return {std::make_shared<TimerChannel>(state), TimerReceiver(state)};
}

// The flag is set before the cancel so that the woken receiver already sees it under the mutex.
TimerChannel::~TimerChannel() {
  {
    std::lock_guard lock(state->mutex);
    state->closed = true;
  }
  state->wake.cancel();
}

// A stop followed by the close still reads as Stop, since receive tests `stop` first.
void TimerChannel::send_stop() const {
  {
    std::lock_guard lock(state->mutex);
    state->stop = true;
  }
  state->wake.cancel();
}

// If `wake` was already cancelled, the wait returns at once. `closed` itself is never read:
// anything but a stop reads as Closed.
boost::asio::awaitable<TimerMessage> TimerReceiver::receive() const {
  co_await state_->wake.cancelled();
  std::lock_guard lock(state_->mutex);
  co_return state_->stop ? TimerMessage::Stop : TimerMessage::Closed;
}

// Identity of the shared state, not equality of its contents.
bool TimerReceiver::fed_by(const TimerChannel& sender) const noexcept { return sender.state == state_; }

// Races the session lifetime against the channel. Only an expiry touches the session; a stop, a
// close or a cancelled task leave it as it is.
boost::asio::awaitable<void> session_timer(std::shared_ptr<MarkingSession> session, TimerReceiver receiver) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto& log = detail_codes::marking_log();
  boost::asio::steady_timer hour(co_await boost::asio::this_coro::executor, session->options().session_lifetime);
  log.trace("marking session timer started");
  try {
    // The || operator cancels the losing wait; index 0 means the timer finished first, carrying
    // its error code in the tuple.
    auto first = co_await (hour.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)) || receiver.receive());
    if (first.index() == 0) {
      // An aborted wait (the task itself cancelled) is no expiry.
      if (std::get<0>(std::get<0>(first))) co_return;
      log.debug("marking session expired");
      // The receiver goes along with the expiry, so the session can compare it with its current
      // sending end by fed_by.
      session->expire(receiver);
    } else {
      log.trace(std::get<1>(first) == TimerMessage::Stop ? "marking session timer stopped"
                                                         : "marking session timer channel closed");
    }
  } catch (const std::exception& error) {
    // Only a cancellation of the task itself gets here; the session stays as it is.
    log.debug("marking session timer ended: {}", error.what());
  }
}

void clear_session(MarkingSession& session) { session.clear(); }

// Collects every problem instead of stopping at the first. For example, a missing uid plus status
// 0 gives kNoUid and kBadStatus joined by one space.
Result<ValidRequest> validate_request(const CheckRequest& request) {
  using namespace detail_codes;
  std::vector<std::string_view> messages;
  if (!request.uid || request.uid->empty()) messages.push_back(kNoUid);

  std::optional<std::vector<std::uint8_t>> code;
  // An empty Base64 string counts as absent. A Base64 string that decodes wins over the
  // substitution string.
  if (request.rawBarcodeBase64 && !request.rawBarcodeBase64->empty()) {
    auto decoded = util::base64::decode(*request.rawBarcodeBase64);
    if (decoded) {
      code = std::move(*decoded);
    } else {
      messages.push_back(kBadBase64);
    }
  }
  // A Base64 string that fails to decode still falls back to the substitution string, but its
  // kBadBase64 message keeps the request invalid.
  if (!code) {
    if (request.rawBarcodeWithSubstitution && !request.rawBarcodeWithSubstitution->empty()) {
      code.emplace();
      code->reserve(request.rawBarcodeWithSubstitution->size());
      for (const char c : *request.rawBarcodeWithSubstitution) {
        // For example "...]91EE06" becomes the same bytes with 0x1D in place of ']'.
        code->push_back(c == ']' ? kGroupSeparator : static_cast<std::uint8_t>(c));
      }
    } else {
      messages.push_back(kNoCode);
    }
  }

  if (!request.planningProductStatus) {
    messages.push_back(kNoStatus);
  } else if (!is_allowed_status(*request.planningProductStatus)) {
    messages.push_back(kBadStatus);
  }
  // Both parts are required only when a fraction is sent at all.
  if (request.fractionQuantity) {
    if (!request.fractionQuantity->numerator) messages.push_back(kNoNumerator);
    if (!request.fractionQuantity->denominator) messages.push_back(kNoDenominator);
  }

  if (!messages.empty()) {
    std::string text;
    for (const auto message : messages) {
      if (!text.empty()) text += ' ';
      text += message;
    }
    return std::unexpected(Error::validation(std::move(text)));
  }
  // Both dereferences hold: a missing uid or code always adds a message, so an empty list means
  // both are set.
  return ValidRequest{*request.uid, std::move(*code)};
}

// Example: status 2, no quantity, measure 0 and fraction 1/3 give quantity 1.0, measure 0 and
// fraction {1,3}. Status 1 gives only the planned status and mode 0. An unset measure never gets a
// fraction.
CodeRequestData request_data(const CheckRequest& request) {
  CodeRequestData data;
  data.planned_status = request.planningProductStatus;
  if (request.planningProductStatus && detail_codes::counts_quantity(*request.planningProductStatus)) {
    data.quantity = request.quantity.value_or(1.0);
    data.measure = request.measure;
    if (request.measure == std::uint8_t{0} && request.fractionQuantity) {
      data.fraction = kkt_device::marking::Fraction{request.fractionQuantity->numerator,
                                                    request.fractionQuantity->denominator};
    }
  }
  data.processing_mode = 0;
  return data;
}

}  // namespace codes

// ---------------------------------------------------------------------------------------------
// The operations

boost::asio::awaitable<Result<void>> open_session(Backend backend) {
  // The drive's stored check results are cleared before the session opens, so a failed clear
  // leaves the session untouched.
  if (auto checked = co_await detail_codes::entry_checks(backend); !checked) co_return checked;
  auto cleared = co_await kkt_device::marking::clear_check_results(backend.kkt.device());
  if (!cleared) co_return std::unexpected(Error(std::move(cleared.error())));
  const auto executor = co_await detail_codes::task_executor(backend);
  backend.marking_session->open(executor);
  co_return Result<void>{};
}

// The session is reset only after the drive clear succeeds.
boost::asio::awaitable<Result<void>> close_session(Backend backend) {
  if (auto checked = co_await detail_codes::entry_checks(backend); !checked) co_return checked;
  auto cleared = co_await kkt_device::marking::clear_check_results(backend.kkt.device());
  if (!cleared) co_return std::unexpected(Error(std::move(cleared.error())));
  codes::clear_session(*backend.marking_session);
  co_return Result<void>{};
}

boost::asio::awaitable<Result<CheckReply>> request_marking_code(Backend backend, CheckRequest request, bool may_wait) {
  using namespace detail_codes;
  if (auto checked = co_await entry_checks(backend); !checked) co_return std::unexpected(std::move(checked.error()));
  auto valid = codes::validate_request(request);
  if (!valid) co_return std::unexpected(std::move(valid.error()));

  // From here the request is the session's current one and holds its slot's permit; every
  // failure below gives the permit back as `permit` goes, and the request stays current.
  const auto session = backend.marking_session;
  // From here on, a failure leaves this request current, so it has to be confirmed or the session
  // cleared before another begins.
  auto begun = session->begin_request(valid->uid, valid->code);
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  auto [slot, permit] = std::move(*begun);

  const auto scanned = ::marking::parse_code(valid->code);
  if (!scanned) co_return std::unexpected(Error::marking(kNotRecognised));

  auto address = co_await marking_system_address(backend);
  if (!address) co_return std::unexpected(std::move(address.error()));

  const auto& options = session->options();
  auto answer = co_await kkt_device::marking::check_marking_code(
      backend.kkt.device(), scanned->code_type(), scanned->raw, static_cast<std::uint8_t>(scanned->ai91_start),
      static_cast<std::uint8_t>(scanned->ai92_start), options.drive_write_timeout, options.drive_read_timeout);
  if (!answer) co_return std::unexpected(Error(std::move(answer.error())));
  marking_log().debug("CheckMarkingCodeResponse {{ result: {}, fail_reason: {} }}", answer->result, answer->reason);

  CheckReply reply;
  // Bit 0 and bit 1 of the drive's result byte.
  reply.checked = (answer->result & 0x01) != 0;
  reply.result = (answer->result & 0x02) != 0;

  const CodeRequestData data = codes::request_data(request);
  slot->request_data = data;  // written while the permit is ours

  // An unset waitForResult means wait, but a caller passing may_wait false never waits.
  const bool waits = may_wait && request.waitForResult.value_or(true);
  if (*address) {
    if (waits) {
      // The check's own failure is no failure of the request: the slot then has no result.
      auto check = check_code_online(backend, **address, data, slot, std::move(permit), options);
      (void)co_await std::move(check);
    } else {
      auto executor = co_await task_executor(backend);
      // The permit moves into the detached task, which therefore holds the slot after this reply
      // has been returned without a processing part.
      auto task = spawn_online_check(backend, **address, data, slot, std::move(permit), options);
      boost::asio::co_spawn(std::move(executor), std::move(task), boost::asio::detached);
      co_return reply;
    }
  } else {
    auto finished = co_await finish_offline(backend, data, std::move(permit));
    if (!finished) co_return std::unexpected(std::move(finished.error()));
    // A waited offline request falls through and reports the state finish_offline left behind.
    if (!waits) co_return reply;
  }

  // This runs the entry checks again and reads whatever the online check wrote to the slot,
  // including no result when the check failed.
  auto processing = co_await get_processing_result(backend);
  if (!processing) co_return std::unexpected(std::move(processing.error()));
  reply.processing = std::move(*processing);
  co_return reply;
}

boost::asio::awaitable<Result<ProcessingResult>> get_processing_result(Backend backend) {
  if (auto checked = co_await detail_codes::entry_checks(backend); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  auto state = backend.marking_session->request_state();
  if (!state) co_return std::unexpected(std::move(state.error()));
  if (state->kind == RequestState::Kind::None) co_return std::unexpected(Error::marking(kNoRequest));
  co_return detail_codes::processing_of(*state);
}

// Only a finished request can be confirmed, with or without a result, and only under its own uid.
boost::asio::awaitable<Result<void>> confirm_marking_code(Backend backend, std::string uid, bool accept) {
  using namespace detail_codes;
  if (auto checked = co_await entry_checks(backend); !checked) co_return checked;
  const auto session = backend.marking_session;
  auto state = session->request_state();
  if (!state) co_return std::unexpected(std::move(state.error()));
  switch (state->kind) {
    case RequestState::Kind::None:
      co_return std::unexpected(Error::marking(kNoRequest));
    case RequestState::Kind::InProgress:
      co_return std::unexpected(Error::marking(kRequestInProgress));
    case RequestState::Kind::FinishedWithoutResult:
    case RequestState::Kind::Done:
      break;
  }
  if (uid != state->uid) co_return std::unexpected(Error::marking(kOtherUid));

  const auto& options = session->options();
  // The drive is asked before the session changes; if it fails, the session keeps its request.
  auto confirmed = co_await kkt_device::marking::confirm_marking_code(backend.kkt.device(), accept,
                                                                      options.drive_write_timeout,
                                                                      options.drive_read_timeout);
  if (!confirmed) co_return std::unexpected(Error(std::move(confirmed.error())));
  // A rejection just drops the current request. An acceptance passes the drive's answer to
  // accept_current, whose result is returned.
  if (!accept) {
    session->clear_request();
    co_return Result<void>{};
  }
  co_return session->accept_current(**confirmed);
}

}  // namespace backend::marking
