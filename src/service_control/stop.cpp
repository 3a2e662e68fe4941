/*
 * Sends an empty POST /stop to the loopback port with Boost.Beast and waits for the running
 * instance to release its lock. post_stop starts each asynchronous step and drives it to
 * completion by running the io_context once, then sorts the exchange into a Reply kind by how far
 * it got. stop_running_instance maps that kind to a StopOutcome. On a usable body it checks the
 * name, opens that system-wide lock and polls it until it can be taken or the wait limit passes. A
 * refused connection instead checks the service's lock under the command's own name space, and
 * replies that cannot be used wait fallback_pause before their outcome is returned.
 */
#include "service_control/stop.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/named_lock.hpp"
#include "util/utf.hpp"

namespace service_control {
namespace detail_stop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

// body is filled only for Kind::Body; the other kinds record which step of the exchange ended it.
struct Reply {
  enum class Kind { Refused, Failed, Status, BodyFailed, Body } kind;
  std::string body;
};

// Runs the io_context until the operation that was just started has completed.
void run_once(asio::io_context& io) {
  // run() leaves the context stopped once it runs out of work, so without restart() every later
  // run() would return at once and the next step would never complete.
  io.restart();
  io.run();
}

Reply post_stop(const StopOptions& options) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  error_code ec;
  // One deadline from now covers the connect, the write and the header read together; it is
  // renewed only before the body is read.
  stream.expires_after(options.request_timeout);
  stream.async_connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), options.port),
                       [&](error_code e) { ec = e; });
  run_once(io);
  // A refused connection is kept apart from other failures because it means nothing listens, which
  // leads to the lock check rather than RequestFailed.
  if (ec == asio::error::connection_refused) return {Reply::Kind::Refused, {}};
  if (ec) return {Reply::Kind::Failed, {}};

  http::request<http::empty_body> request{http::verb::post, "/stop", 11};
  request.set(http::field::host, "localhost:" + std::to_string(options.port));
  request.prepare_payload();  // Content-Length: 0
  http::async_write(stream, request, [&](error_code e, std::size_t) { ec = e; });
  run_once(io);
  if (ec) return {Reply::Kind::Failed, {}};

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body longer than 1 MiB makes the read fail, which ends as BodyFailed.
  parser.body_limit(1024 * 1024);
  http::async_read_header(stream, buffer, parser, [&](error_code e, std::size_t) { ec = e; });
  run_once(io);
  if (ec) return {Reply::Kind::Failed, {}};
  const unsigned status = parser.get().result_int();
  // The status is checked before any body is read. A 204 falls inside the range, so it goes on
  // with an empty body and ends as EmptyBody.
  if (status < 200 || status > 299) return {Reply::Kind::Status, {}};

  // The body gets a fresh full timeout, so a stalled reply can take twice request_timeout before
  // the pause.
  stream.expires_after(options.request_timeout);
  http::async_read(stream, buffer, parser, [&](error_code e, std::size_t) { ec = e; });
  run_once(io);
  if (ec) return {Reply::Kind::BodyFailed, {}};
  return {Reply::Kind::Body, parser.get().body()};
}

// After a refused connection: whether an instance still holds the service's lock.
StopOutcome refused(const StopOptions&) {
  auto lock = platform::NamedLock::open(kServiceLockName);
  // A lock that cannot be opened counts as held, so the command exits with 1.
  if (!lock) return StopOutcome::RefusedWhileHeld;
  auto taken = lock->try_lock();
  // The lock counts as free only if try_lock answered and succeeded; it is released at once so the
  // check itself never keeps it.
  if (taken && *taken) {
    lock->unlock();
    return StopOutcome::NothingRunning;
  }
  return StopOutcome::RefusedWhileHeld;
}

StopOutcome after_pause(const StopOptions& options, StopOutcome outcome) {
  std::this_thread::sleep_for(options.fallback_pause);
  return outcome;
}

}  // namespace detail_stop

using namespace detail_stop;

bool is_stop_command(int argc, const char* const* argv) {
  // A null argv[1] is rejected before it is turned into a string_view.
  return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kStopArgument;
}

bool is_instance_lock_name(std::string_view name) {
  // The ".." test runs on the whole name, so "a..b.ormix_tessel_service_lock" fails even though
  // every character is allowed.
  if (!name.ends_with(kServiceLockName) || name.find("..") != std::string_view::npos) return false;
  const auto prefix = name.substr(0, name.size() - kServiceLockName.size());
  // all_of is true on an empty prefix, so the bare kServiceLockName is accepted.
  return std::ranges::all_of(prefix, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

int exit_code(StopOutcome outcome) {
  return outcome == StopOutcome::Stopped || outcome == StopOutcome::NothingRunning ? 0 : 1;
}

StopOutcome stop_running_instance(const StopOptions& options) {
  const Reply reply = post_stop(options);
  switch (reply.kind) {
    case Reply::Kind::Refused: return refused(options);
    case Reply::Kind::Failed: return StopOutcome::RequestFailed;
    case Reply::Kind::Status: return StopOutcome::BadStatus;
    case Reply::Kind::BodyFailed: return after_pause(options, StopOutcome::BodyUnreadable);
    case Reply::Kind::Body: break;
  }
  // Surrounding Unicode white space, such as a trailing CRLF or a no-break space, is trimmed
  // before the name is checked.
  const std::string name = util::trim_unicode_space(reply.body);
  if (name.empty()) return after_pause(options, StopOutcome::EmptyBody);
  // The name is the instance's own, name space included: this command's TESSEL_NAMESPACE is not
  // added, so a service of any name space is waited for.
  if (!is_instance_lock_name(name)) return after_pause(options, StopOutcome::LockUnopenable);
  auto lock = platform::NamedLock::open_system_wide(name);
  if (!lock) return after_pause(options, StopOutcome::LockUnopenable);

  // The first attempt comes at once, so a lock nobody holds ends the wait straight away.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The limit is checked before each attempt, so the first try_lock always happens. With a 500
    // ms limit and 20 ms polls, the loop ends by about 520 ms.
    if (std::chrono::steady_clock::now() - start >= options.lock_wait_limit) return StopOutcome::LockStillHeld;
    auto taken = lock->try_lock();
    if (!taken) return StopOutcome::LockStillHeld;  // the lock cannot be asked: nothing to wait for
    if (*taken) {
      lock->unlock();
      return StopOutcome::Stopped;
    }
    std::this_thread::sleep_for(options.poll_interval);
  }
}

}  // namespace service_control
