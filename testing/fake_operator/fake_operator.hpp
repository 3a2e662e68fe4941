#pragma once
// The fake peers of the operator client on loopback: the fiscal data operator (kind 0), the
// marking system (kind 1) and the marking-key server (kind 2). One FakeServer serves one kind on
// 127.0.0.1 with a port of its own, on a thread of its own; dropping it stops and joins it.
//
// It reads every request container byte by byte, checks it against what the service must send
// and records a violation on any mismatch (tests assert there are none), records the headers and
// bodies, and answers in the body layouts of ofd_bodies/bodies.hpp:
//   - the operator (kind 0): a receipt naming the document of the message; an operator request
//     with an empty body is the connection check, answered with a scripted body;
//   - the marking system (kind 1), for a notification: a receipt naming it and carrying the
//     scripted records (or a scripted refusal); for a code check request: an answer naming the
//     request's code with the scripted records (set_code_check_answer), or a scripted "no data";
//     the request's code and records are kept (code_checks());
//   - the key server (kind 2): one key request per connection (a second container on a connection
//     is a violation); the request must name the drive of its header (and the expected drive, when
//     set); the answer names the same drive with the next scripted outcome (set_key_outcomes),
//     "complete" once they are used up.
//
// Each accepted connection takes the next script given with script(); its steps apply to the
// connection's requests in order, and requests beyond them (or on unscripted connections) are
// answered. NeverAnswer is the silent marking system or key server; OtherDocument answers for
// another document, notification, code (the request's with '0' appended) or drive. A connection
// that is refused is a port with no listener: see unused_port().
//
// Typical use in a test:
//   FakeServer ism(ContainerKind::MarkingSystem);
//   ism.set_code_check_answer({.records = check_records({{2100, 4}, {2005, 0x0F}})});
//   ... the service runs its check against 127.0.0.1:ism.port() ...
//   ism.code_checks()  -> the code and the records of each request
//   FakeServer keys(ContainerKind::KeyServer);
//   keys.set_key_outcomes({KeyOutcome::more(), KeyOutcome::refused(5)});
//   keys.connections(), keys.requests(), keys.violations()

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "ofd_bodies/bodies.hpp"
#include "ofd_client/container_format.hpp"

namespace fake_operator {

using Bytes = std::vector<std::uint8_t>;
using ofd_client::codec::ContainerKind;

// What the fake does with one request.
enum class Behaviour {
  Answer,             // the right answer at once
  NeverAnswer,        // stays silent; the connection stays open and later requests are read
  CloseAfterReading,  // closes the connection
  HalfContainer,      // writes the first half of the answer container, then closes
  ForeignKind,        // answers with a container of another kind (kind 1 for the operator, else kind 0)
  TwoContainers,      // the answer and a receipt for another document or notification, in one write
  DelayedAnswer,      // the right answer after the step's delay
  OtherDocument,      // a receipt for another document (notification) instead of the right one
};

struct Step {
  Behaviour behaviour = Behaviour::Answer;
  std::chrono::milliseconds delay{0};  // DelayedAnswer only
};

// The steps for the requests of one connection, in order.
using ConnectionScript = std::vector<Step>;

// The chances, each from 0 to 1 and together at most 1, that a connection without a script drops,
// stalls or half-answers its first request.
struct ConnectionFaults {
  double drop = 0;
  double stall = 0;
  double half = 0;

  friend bool operator==(const ConnectionFaults&, const ConnectionFaults&) = default;
};

// "drop=P,stall=P,half=P", any of them in any order; nullopt when malformed or out of range.
std::optional<ConnectionFaults> parse_connection_faults(std::string_view text);

// The behaviour's name in event lines: "answer", "drop", "stall", "half", "foreign", "two",
// "delayed", "other".
std::string_view behaviour_name(Behaviour behaviour);

// The marking system's answer to a notification.
struct NotificationAnswer {
  std::uint8_t refusal = 0;  // 0 accepts; otherwise the code the drive answers with
  Bytes records;             // what the drive hands back for an accepted notification
};

// Records 2006 and 2111 with one-byte values, the marking system's answer flags.
Bytes answer_records(std::uint8_t tag2006, std::uint8_t tag2111);

// Records with one-byte values, in the order given.
Bytes check_records(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> records);

// The marking system's answer to a code check request.
struct CodeCheckReply {
  bool no_data = false;  // "no data": the drive answers the check with code 0x20 and its result byte
  Bytes records = check_records({{2005, 0x0F}, {2105, 0}});  // handed back by the drive after its result byte
};

// The key server's answer to a key request, as the drive is to take it.
struct KeyOutcome {
  ofd_bodies::KeyOutcome kind = ofd_bodies::KeyOutcome::done;
  std::uint8_t status = 0;  // refused only

  static KeyOutcome done() { return {ofd_bodies::KeyOutcome::done, 0}; }
  static KeyOutcome more() { return {ofd_bodies::KeyOutcome::more, 0}; }
  static KeyOutcome refused(std::uint8_t status) { return {ofd_bodies::KeyOutcome::refused, status}; }
};

// One request container as it arrived.
struct Request {
  std::size_t connection = 0;  // the connection's number, from 0 in the order accepted
  std::array<std::uint8_t, ofd_client::codec::kHeaderSize> header{};
  Bytes body;

  Bytes container() const;  // header and body
};

class FakeServer {
 public:
  explicit FakeServer(ContainerKind kind);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  ContainerKind kind() const { return kind_; }
  std::uint16_t port() const { return port_; }

  // The steps of the next connection that has no script yet.
  void script(ConnectionScript steps);
  void script(Behaviour behaviour, std::chrono::milliseconds delay = {});

  // The body that answers the connection check (an operator request with an empty body).
  void set_check_answer(Bytes body);
  // The marking system's answer to every later notification (default: both flags 0).
  void set_notification_answer(NotificationAnswer answer);
  // The marking system's answer to every later code check request (default: records 2005 = 0x0F
  // and 2105 = 0).
  void set_code_check_answer(CodeCheckReply answer);
  // The key server's answers to the next key requests, one each, in order; "complete" after them.
  void set_key_outcomes(std::vector<KeyOutcome> outcomes);
  // Connections without a script misbehave with these chances, drawn from `seed`.
  void set_connection_faults(ConnectionFaults faults, std::uint64_t seed);
  // Called on the server's thread for every request container, once it is read whole, with what
  // the fake is about to do with it. Set it before clients connect.
  void on_container(std::function<void(const Request&, Behaviour)> observer);

  // Requests must carry this drive number (ASCII, as the header holds it before padding); any
  // space-padded number is accepted until it is set.
  void expect_drive_number(std::string number);

  std::vector<Request> requests() const;
  // The code check requests among them, decoded: the code and the request's records.
  std::vector<ofd_bodies::CodeCheckRequest> code_checks() const;
  std::vector<std::string> violations() const;
  // Connections accepted so far. A client that connects and closes at once may have returned
  // before the fake counted it: wait_for_connections() first.
  std::size_t connections() const;
  // Waits until at least `count` connections were accepted, at most `limit`; whether they were.
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until at least `count` connections have ended (closed by either side), at most `limit`.
  bool wait_for_closed(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until at least `count` requests arrived, at most `limit`; whether they did.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

  struct Shared;  // the records and scripts the server thread shares with the caller

 private:
  ContainerKind kind_;
  std::uint16_t port_ = 0;
  std::shared_ptr<Shared> shared_;
  boost::asio::io_context io_;
  std::thread thread_;
};

// A loopback port that nothing listens on (bound for a moment, then released).
std::uint16_t unused_port();

}  // namespace fake_operator
