/*
 * Emulates one kind of binary-container peer (operator, marking system or key server) on a
 * loopback TCP port, served by coroutines on its own io_context thread. accept_all numbers each
 * connection and hands it the next queued script, or a randomly drawn fault when none is queued.
 * serve_requests reads a fixed-size header and then a body of the length the header gives, checks
 * both against the protocol rules and records any violations, records the request, and answers
 * according to the script's step. answer_body builds the answer bodies and container frames them.
 * All state lives in Shared under one mutex, whose condition variable wakes the wait_for_* calls;
 * the setters affect only later answers.
 */
#include "fake_operator/fake_operator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "ofd_bodies/bodies.hpp"

namespace fake_operator {

namespace asio = boost::asio;
using asio::ip::tcp;
namespace format = ofd_client::codec;

// State shared between the test thread and the server thread; each field is read or written only
// while `mutex` is held.
struct FakeServer::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // One script per future connection, taken from the front in accept order.
  std::deque<ConnectionScript> scripts;
  Bytes check_answer;
  // Until set_notification_answer is called, a notification is answered with refusal 0 and both
  // answer records set to 0.
  NotificationAnswer notification_answer{0, answer_records(0, 0)};
  CodeCheckReply code_check_answer;
  // Taken from the front by each key request answered with the request's own drive; when the queue
  // is empty a default KeyOutcome is used.
  std::deque<KeyOutcome> key_outcomes;
  // When empty, any well-formed drive number is accepted.
  std::optional<Bytes> drive_number;  // the 16 header bytes expected
  std::vector<Request> requests;
  std::vector<std::string> violations;
  std::size_t connections = 0;
  // Connections whose serving coroutine has ended, for whatever reason.
  std::size_t closed = 0;
  ConnectionFaults faults;
  // Seeded with 1 until set_connection_faults reseeds it, so fault draws repeat from run to run.
  std::mt19937_64 draws{1};
  std::function<void(const Request&, Behaviour)> observer;

  // Takes the mutex itself, so it must only be called while the mutex is not held; code that
  // already holds the lock pushes to `violations` directly.
  void violation(std::string text) {
    std::lock_guard lock(mutex);
    violations.push_back(std::move(text));
  }
};

namespace detail_fake {

// Header fields are read big-endian for the signature and versions and little-endian for length,
// flags and the check field; e.g. bytes 01 05 give be16 0x0105 and le16 0x0501.
std::uint16_t be16(const Request& r, std::size_t at) {
  return static_cast<std::uint16_t>((r.header[at] << 8) | r.header[at + 1]);
}
std::uint16_t le16(const Request& r, std::size_t at) {
  return static_cast<std::uint16_t>(r.header[at] | (r.header[at + 1] << 8));
}
std::uint32_t be32(const Request& r) {
  return (static_cast<std::uint32_t>(be16(r, 0)) << 16) | be16(r, 2);
}

// Whether `records` are whole records (tag u16 LE, length u16 LE, value) from end to end.
bool whole_records(const Bytes& records) {
  // Walks the records by the length in bytes 2 and 3 of each. Example: 5 bytes with length 1 end
  // exactly at 5, so true; 4 bytes with length 1 jump to 5, so false. Empty input is true, and 1
  // to 3 stray bytes are false.
  std::size_t at = 0;
  while (at + 4 <= records.size()) at += 4 + static_cast<std::size_t>(records[at + 2] | (records[at + 3] << 8));
  return at == records.size();
}

std::uint16_t session_of(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Operator: return format::kOperatorSession;
    case ContainerKind::MarkingSystem: return format::kMarkingSession;
    case ContainerKind::KeyServer: return format::kKeyServerSession;
  }
  // Reached only for a value outside the enum, which then matches no session.
  return 0;
}

// Whether the body is one the emulated drive produces for this kind.
bool body_is_from_drive(ContainerKind kind, const Bytes& body) {
  switch (kind) {
    // An empty operator body is a check request, which the drive also sends.
    case ContainerKind::Operator: return body.empty() || ofd_bodies::parse_operator_message(body).has_value();
    case ContainerKind::MarkingSystem:
      return ofd_bodies::parse_notification(body).has_value() || ofd_bodies::parse_code_check_request(body).has_value();
    case ContainerKind::KeyServer: return ofd_bodies::is_key_request(body);
  }
  return false;
}

// Every mismatch between the request and what the service must send.
std::vector<std::string> check(ContainerKind kind, const Request& r, const std::optional<Bytes>& drive_number) {
  std::vector<std::string> out;
  const auto add = [&](std::string what) {
    out.push_back(fmt::format("connection {}: {}", r.connection, what));
  };
  if (be32(r) != format::signature_of(kind)) add(fmt::format("signature {:08x}", be32(r)));
  if (be16(r, 4) != session_of(kind)) add(fmt::format("session version {:04x}", be16(r, 4)));
  const std::uint16_t protocol = be16(r, 6);
  const bool protocol_ok = kind == ContainerKind::Operator
                               ? protocol == format::kOperatorProtocolFfd105 || protocol == format::kOperatorProtocolFfd12
                               : protocol == format::kMarkingProtocol;
  if (!protocol_ok) add(fmt::format("protocol version {:04x}", protocol));
  const auto number_begin = r.header.begin() + format::kDriveNumberOffset;
  const auto number_end = number_begin + format::kDriveNumberSize;
  // The drive number field must be non-empty text of printable bytes followed only by spaces, e.g.
  // "ABC" then spaces; a leading space, a space inside the text, or a control byte fails.
  const auto text_end = std::find(number_begin, number_end, std::uint8_t{' '});
  if (text_end == number_begin || std::any_of(text_end, number_end, [](std::uint8_t b) { return b != ' '; }) ||
      std::any_of(number_begin, text_end, [](std::uint8_t b) { return b < 0x20; })) {
    add("drive number not a space-padded text");
  }
  if (drive_number && !std::equal(number_begin, number_end, drive_number->begin(), drive_number->end())) {
    add(fmt::format("drive number \"{}\"", std::string(number_begin, number_end)));
  }
  if (le16(r, format::kLengthOffset) != r.body.size()) add("length differs from the body");
  const std::uint16_t flags = le16(r, 26);
  // The flags must match whether a body is present, so a header claiming a body with an empty one
  // is reported.
  if (flags != (r.body.empty() ? format::kFlagsEmpty : format::kFlagsWithBody)) add(fmt::format("flags {:04x}", flags));
  if (le16(r, 28) != 0) add("check field not zero");
  if (!body_is_from_drive(kind, r.body)) add(fmt::format("body of {} bytes not from the drive", r.body.size()));
  if (const auto code_check = ofd_bodies::parse_code_check_request(r.body);
      code_check && !whole_records(code_check->records)) {
    add("code check records cut short");
  }
  // A key request must name the drive from its own header. The name is space-padded to the field's
  // size; a name longer than the field never compares equal.
  if (const auto named = ofd_bodies::parse_key_request(r.body); kind == ContainerKind::KeyServer && named) {
    Bytes padded = *named;
    padded.resize(std::max(padded.size(), format::kDriveNumberSize), ' ');
    if (!std::equal(number_begin, number_end, padded.begin(), padded.end())) {
      add(fmt::format("key request names drive \"{}\"", std::string(named->begin(), named->end())));
    }
  }
  return out;
}

// A container of `kind` answering `request`: the request's header with the kind's signature and
// versions and the body's length and flags.
Bytes container(ContainerKind kind, const Request& request, const Bytes& body) {
  // Starts from a copy of the request's header, so the drive number and other fields are echoed
  // back, then overwrites signature and session big-endian.
  Bytes out(request.header.begin(), request.header.end());
  const std::uint32_t signature = format::signature_of(kind);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(signature >> (24 - 8 * i));
  const std::uint16_t session = session_of(kind);
  out[4] = static_cast<std::uint8_t>(session >> 8);
  out[5] = static_cast<std::uint8_t>(session);
  // Non-operator kinds always answer with versions 0x0001; an operator answer keeps the request's
  // protocol version unless its first byte is 0.
  if (kind != ContainerKind::Operator) {
    out[6] = 0x00;
    out[7] = 0x01;
  } else if (request.header[6] == 0x00) {
    out[6] = 0x01;  // a marking request's versions turned into an operator's
    out[7] = 0x05;
  }
  // The body length is written little-endian into bytes 24 and 25, and the flags and check field
  // are reset, so a ForeignKind or "other" answer is still framed consistently.
  out[24] = static_cast<std::uint8_t>(body.size());
  out[25] = static_cast<std::uint8_t>(body.size() >> 8);
  out[26] = static_cast<std::uint8_t>(body.empty() ? format::kFlagsEmpty : format::kFlagsWithBody);
  out[27] = 0x00;
  out[28] = out[29] = 0x00;
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

constexpr std::uint32_t kOtherOffset = 1000;
constexpr std::uint8_t kOtherCode = '0';
constexpr std::string_view kOtherDrive = "0000000000000000";

// The body of the answer; `other` names another document, notification, code or drive than the
// request's. An answer to a key request for the request's drive takes the next key outcome.
Bytes answer_body(ContainerKind kind, const Request& request, FakeServer::Shared& shared, bool other) {
  // The whole body is built under the mutex because it reads the answer settings and may consume a
  // key outcome; callers must not hold the lock.
  std::lock_guard lock(shared.mutex);
  const std::uint32_t shift = other ? kOtherOffset : 0;
  switch (kind) {
    case ContainerKind::Operator: {
      if (request.body.empty()) return shared.check_answer;
      const auto message = ofd_bodies::parse_operator_message(request.body);
      // An operator message that does not parse gets a receipt for document 0; with `other` the
      // number is shifted by kOtherOffset, e.g. document 7 becomes 1007.
      return ofd_bodies::operator_receipt((message ? message->document : 0) + shift);
    }
    case ContainerKind::MarkingSystem: {
      if (auto check = ofd_bodies::parse_code_check_request(request.body)) {
        // With `other`, one extra character is appended to the checked code, so the answer names a
        // different code than the one asked about.
        if (other) check->code.push_back(kOtherCode);
        const auto& answer = shared.code_check_answer;
        return ofd_bodies::code_check_answer(check->code, answer.no_data, answer.records);
      }
      const auto notification = ofd_bodies::parse_notification(request.body);
      return ofd_bodies::notification_receipt((notification ? notification->number : 0) + shift,
                                              shared.notification_answer.refusal, shared.notification_answer.records);
    }
    case ContainerKind::KeyServer: {
      // An answer with `other` names kOtherDrive with a done outcome and does not consume a queued
      // outcome.
      if (other) {
        return ofd_bodies::key_answer({ofd_bodies::KeyOutcome::done, 0, Bytes(kOtherDrive.begin(), kOtherDrive.end())});
      }
      KeyOutcome outcome;
      if (!shared.key_outcomes.empty()) {
        outcome = shared.key_outcomes.front();
        shared.key_outcomes.pop_front();
      }
      return ofd_bodies::key_answer(
          {outcome.kind, outcome.status, ofd_bodies::parse_key_request(request.body).value_or(Bytes{})});
    }
  }
  return {};
}

asio::awaitable<void> write(tcp::socket& socket, const Bytes& bytes) {
  // Write errors are swallowed by as_tuple; a broken connection then shows up as a failed header
  // read on the next loop pass.
  co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
}

// One connection: requests read whole, checked, recorded and answered by the script's steps.
asio::awaitable<void> serve_requests(std::shared_ptr<FakeServer::Shared> shared, ContainerKind kind,
                                     tcp::socket socket, std::size_t connection, ConnectionScript script) {
  for (std::size_t index = 0;; ++index) {
    Request request;
    request.connection = connection;
    auto [header_error, header_size] =
        co_await asio::async_read(socket, asio::buffer(request.header), asio::as_tuple(asio::use_awaitable));
    // A clean close between containers reads 0 header bytes and just ends the connection; a
    // partial header is recorded as a violation.
    if (header_error) {
      if (header_size != 0) shared->violation(fmt::format("connection {}: ended inside a header", connection));
      co_return;
    }
    request.body.resize(le16(request, format::kLengthOffset));
    auto [body_error, body_size] =
        co_await asio::async_read(socket, asio::buffer(request.body), asio::as_tuple(asio::use_awaitable));
    // The body's read result matters only when a body was announced, so an empty body never counts
    // as a violation.
    if (body_error && !request.body.empty()) {
      shared->violation(fmt::format("connection {}: ended inside a body ({} of {} bytes)", connection, body_size,
                                    request.body.size()));
      co_return;
    }
    {
      std::lock_guard lock(shared->mutex);
      for (auto& v : check(kind, request, shared->drive_number)) shared->violations.push_back(std::move(v));
      // The key server takes one request per connection: each cycle of an update connects anew.
      if (kind == ContainerKind::KeyServer && index > 0) {
        shared->violations.push_back(fmt::format("connection {}: a second container", connection));
      }
      shared->requests.push_back(request);
    }
    shared->changed.notify_all();

    // Requests past the end of the script use a default-constructed Step; a drawn fault therefore
    // affects only the first request of its connection.
    const Step step = index < script.size() ? script[index] : Step{};
    // The observer is copied under the lock and called after releasing it, so it may call
    // FakeServer methods, which take the same non-recursive mutex, without deadlocking.
    std::function<void(const Request&, Behaviour)> observer;
    {
      std::lock_guard lock(shared->mutex);
      observer = shared->observer;
    }
    if (observer) observer(request, step.behaviour);
    switch (step.behaviour) {
      // Nothing is written, and the loop goes on to read the next request on the same connection.
      case Behaviour::NeverAnswer:
        break;
      case Behaviour::CloseAfterReading:
        // Returning destroys the socket, closing the connection without an answer.
        co_return;
      case Behaviour::HalfContainer: {
        const Bytes answer = container(kind, request, answer_body(kind, request, *shared, false));
        // Only the first half of the bytes, rounded down, is written before the connection closes.
        co_await write(socket, Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(answer.size() / 2)));
        co_return;
      }
      case Behaviour::ForeignKind: {
        // The body is built for the real kind but framed as another; the key server's foreign kind
        // is Operator.
        const auto foreign = kind == ContainerKind::Operator ? ContainerKind::MarkingSystem : ContainerKind::Operator;
        co_await write(socket, container(foreign, request, answer_body(kind, request, *shared, false)));
        break;
      }
      case Behaviour::TwoContainers: {
        Bytes both = container(kind, request, answer_body(kind, request, *shared, false));
        // The second body is built with `other`, so a key server consumes one queued outcome for
        // the first container only.
        const Bytes second = container(kind, request, answer_body(kind, request, *shared, true));
        both.insert(both.end(), second.begin(), second.end());
        co_await write(socket, both);
        break;
      }
      case Behaviour::DelayedAnswer: {
        asio::steady_timer timer(socket.get_executor(), step.delay);
        // The timer's result is ignored, so the answer is written even if the wait ends early.
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        co_await write(socket, container(kind, request, answer_body(kind, request, *shared, false)));
        break;
      }
      case Behaviour::OtherDocument:
        co_await write(socket, container(kind, request, answer_body(kind, request, *shared, true)));
        break;
      case Behaviour::Answer:
        co_await write(socket, container(kind, request, answer_body(kind, request, *shared, false)));
        break;
    }
  }
}

asio::awaitable<void> serve(std::shared_ptr<FakeServer::Shared> shared, ContainerKind kind, tcp::socket socket,
                            std::size_t connection, ConnectionScript script) {
  // Counts the connection as closed however serving ended, then wakes wait_for_closed.
  co_await serve_requests(shared, kind, std::move(socket), connection, std::move(script));
  {
    std::lock_guard lock(shared->mutex);
    ++shared->closed;
  }
  shared->changed.notify_all();
}

// A misbehaviour for a connection without a script, or none. Takes one draw per connection
// whatever the chances, so a seed gives the same sequence for the same connections.
std::optional<Behaviour> draw_fault(FakeServer::Shared& shared) {
  // The top 53 bits of one draw give u in [0, 1). Example: drop 0.1, stall 0.2, half 0 and u =
  // 0.25 yields NeverAnswer, since 0.25 < 0.1 + 0.2.
  const double u = static_cast<double>(shared.draws() >> 11) * 0x1.0p-53;
  const auto& f = shared.faults;
  if (u < f.drop) return Behaviour::CloseAfterReading;
  if (u < f.drop + f.stall) return Behaviour::NeverAnswer;
  if (u < f.drop + f.stall + f.half) return Behaviour::HalfContainer;
  return std::nullopt;
}

asio::awaitable<void> accept_all(std::shared_ptr<FakeServer::Shared> shared, ContainerKind kind, tcp::acceptor acceptor) {
  for (;;) {
    // An accept error, such as the acceptor being closed when io_ stops, ends the accept loop.
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    ConnectionScript script;
    std::size_t connection = 0;
    {
      std::lock_guard lock(shared->mutex);
      connection = shared->connections++;
      // A queued script takes precedence; faults are drawn only for connections without one, so
      // only those consume draws.
      if (!shared->scripts.empty()) {
        script = std::move(shared->scripts.front());
        shared->scripts.pop_front();
      } else if (auto drawn = draw_fault(*shared)) {
        script = {Step{*drawn}};
      }
    }
    // Wakes wait_for_connections once the connection has been counted.
    shared->changed.notify_all();
    asio::co_spawn(acceptor.get_executor(), serve(shared, kind, std::move(socket), connection, std::move(script)),
                   asio::detached);
  }
}

}  // namespace detail_fake

using namespace detail_fake;

// Parses "key=chance" items separated by commas, e.g. "drop=0.1,stall=0.2". Empty text, an empty
// item from a trailing comma, an unknown key, or a value outside [0, 1] (NaN included) gives
// nothing; a repeated key keeps its last value.
std::optional<ConnectionFaults> parse_connection_faults(std::string_view text) {
  ConnectionFaults faults;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view item = text.substr(at, comma - at);
    at = comma + 1;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto key = item.substr(0, eq);
    const auto value = item.substr(eq + 1);
    double chance = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), chance);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !(chance >= 0 && chance <= 1)) {
      return std::nullopt;
    }
    if (key == "drop") {
      faults.drop = chance;
    } else if (key == "stall") {
      faults.stall = chance;
    } else if (key == "half") {
      faults.half = chance;
    } else {
      return std::nullopt;
    }
  }
  // The chances are tried cumulatively in draw_fault, so together they may not exceed 1; the small
  // tolerance allows for rounding, e.g. 0.1 + 0.2 + 0.7.
  if (faults.drop + faults.stall + faults.half > 1 + 1e-9) return std::nullopt;
  return faults;
}

// The names of the three fault behaviours match the keys accepted by parse_connection_faults.
std::string_view behaviour_name(Behaviour behaviour) {
  switch (behaviour) {
    case Behaviour::Answer: return "answer";
    case Behaviour::NeverAnswer: return "stall";
    case Behaviour::CloseAfterReading: return "drop";
    case Behaviour::HalfContainer: return "half";
    case Behaviour::ForeignKind: return "foreign";
    case Behaviour::TwoContainers: return "two";
    case Behaviour::DelayedAnswer: return "delayed";
    case Behaviour::OtherDocument: return "other";
  }
  return "?";
}

Bytes answer_records(std::uint8_t tag2006, std::uint8_t tag2111) {
  Bytes out;
  ofd_bodies::append_record_u8(out, 2006, tag2006);
  ofd_bodies::append_record_u8(out, 2111, tag2111);
  return out;
}

Bytes check_records(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> records) {
  Bytes out;
  for (const auto& [tag, value] : records) ofd_bodies::append_record_u8(out, tag, value);
  return out;
}

// The request's bytes as received: the header followed by the body.
Bytes Request::container() const {
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

FakeServer::FakeServer(ContainerKind kind) : kind_(kind), shared_(std::make_shared<Shared>()) {
  // Port 0 lets the system pick a free loopback port. It is read before the acceptor is moved into
  // the coroutine and before the thread starts, so port() is valid at once.
  tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  port_ = acceptor.local_endpoint().port();
  asio::co_spawn(io_, accept_all(shared_, kind_, std::move(acceptor)), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

FakeServer::~FakeServer() {
  // stop makes run return on the server thread, and join waits for it; coroutines still pending
  // are not resumed.
  io_.stop();
  thread_.join();
}

void FakeServer::script(ConnectionScript steps) {
  std::lock_guard lock(shared_->mutex);
  shared_->scripts.push_back(std::move(steps));
}

// A one-step script for the next connection that takes a queued script.
void FakeServer::script(Behaviour behaviour, std::chrono::milliseconds delay) { script(ConnectionScript{{behaviour, delay}}); }

void FakeServer::set_connection_faults(ConnectionFaults faults, std::uint64_t seed) {
  std::lock_guard lock(shared_->mutex);
  shared_->faults = faults;
  // Reseeding restarts the draw sequence, so the same seed yields the same faults for the same
  // order of connections.
  shared_->draws.seed(seed);
}

void FakeServer::on_container(std::function<void(const Request&, Behaviour)> observer) {
  std::lock_guard lock(shared_->mutex);
  shared_->observer = std::move(observer);
}

void FakeServer::set_check_answer(Bytes body) {
  std::lock_guard lock(shared_->mutex);
  shared_->check_answer = std::move(body);
}

void FakeServer::set_notification_answer(NotificationAnswer answer) {
  std::lock_guard lock(shared_->mutex);
  shared_->notification_answer = std::move(answer);
}

void FakeServer::set_code_check_answer(CodeCheckReply answer) {
  std::lock_guard lock(shared_->mutex);
  shared_->code_check_answer = std::move(answer);
}

void FakeServer::set_key_outcomes(std::vector<KeyOutcome> outcomes) {
  std::lock_guard lock(shared_->mutex);
  // Replaces any outcomes still queued rather than appending to them.
  shared_->key_outcomes.assign(outcomes.begin(), outcomes.end());
}

void FakeServer::expect_drive_number(std::string number) {
  // Pads with spaces up to kDriveNumberSize and then cuts longer numbers, so the stored value
  // always fills the whole field, e.g. "ABC" followed by spaces.
  number.resize(std::max(number.size(), format::kDriveNumberSize), ' ');
  number.resize(format::kDriveNumberSize);
  std::lock_guard lock(shared_->mutex);
  shared_->drive_number = Bytes(number.begin(), number.end());
}

std::vector<Request> FakeServer::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

// Parses every recorded body, so only the bodies that read as code check requests appear, in
// arrival order.
std::vector<ofd_bodies::CodeCheckRequest> FakeServer::code_checks() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<ofd_bodies::CodeCheckRequest> out;
  for (const auto& request : shared_->requests) {
    if (auto check = ofd_bodies::parse_code_check_request(request.body)) out.push_back(std::move(*check));
  }
  return out;
}

std::vector<std::string> FakeServer::violations() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->violations;
}

std::size_t FakeServer::connections() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connections;
}

bool FakeServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  // The predicate is rechecked on every notify_all from the server thread; the result is false
  // when the limit passes first.
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->requests.size() >= count; });
}

bool FakeServer::wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->connections >= count; });
}

bool FakeServer::wait_for_closed(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->closed >= count; });
}

// Binds port 0 on loopback, reads the assigned port and closes the acceptor on return, so nothing
// is listening on that port afterwards.
std::uint16_t unused_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace fake_operator
