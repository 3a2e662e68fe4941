#pragma once
// OfdClient: the one TCP client of the service for its three remote peers (the fiscal data
// operator, the marking system, the marking-key server). It opens one plain TCP connection and
// runs exchanges over it: one request container, then one reply container.
//
// A caller creates a client for one job, connects, runs one or more exchanges and disconnects (or
// drops the client, which disconnects). Nothing is retried inside; every failure is returned. A
// failed send or receive leaves the connection in place, even when the peer has closed its side:
// the caller disconnects. The client belongs to one coroutine at a time and is not thread-safe.
//
// Each asynchronous operation honours the cancellation slot of its caller (the losing side of
// `||` against a cancellation wait): it stops at once, and the request may then have been sent
// without its answer being read.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ofd_client/codec.hpp"
#include "ofd_client/error.hpp"

namespace ofd_client {

using codec::ContainerKind;
using codec::OfdCodec;
using codec::OfdMessage;

// The time limits of a client. The defaults are those of the operator exchange, the marking
// notification exchange and the check of the operator connection.
struct ClientOptions {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);  // resolving and connecting
  std::chrono::milliseconds write_timeout = std::chrono::seconds(30);    // writing one container
  std::chrono::milliseconds read_timeout = std::chrono::seconds(300);    // receiving one container
};

class OfdClient {
 public:
  // A client of host:port with no connection. `host` is a name or a literal IPv4/IPv6 address.
  OfdClient(std::string host, std::uint16_t port, ClientOptions options = {});
  // Runs disconnet(), so every client logs its disconnect line at the end of its life.
  ~OfdClient();
  // The moved-from client holds no connection and logs nothing when dropped.
  OfdClient(OfdClient&& other) noexcept;
  OfdClient& operator=(OfdClient&&) = delete;
  OfdClient(const OfdClient&) = delete;
  OfdClient& operator=(const OfdClient&) = delete;

  // Resolves host and port (a literal address is used as it is; a name goes through the system
  // resolver) and connects to the addresses in turn, all within connect_timeout. A connection
  // held before is closed only once the new one stands; on failure it stays. Fails with Timeout,
  // or Io with the last attempt's error ("could not resolve to any address" when the name has
  // none).
  boost::asio::awaitable<Result<void>> connect();

  // Writes one container of `kind` within write_timeout. NotConnected writes nothing; a body
  // longer than 65535 bytes fails with Io before any byte is written.
  boost::asio::awaitable<Result<void>> send(ContainerKind kind, OfdMessage message);

  // Reads until one container of `kind` is complete, within read_timeout for the whole wait.
  // Bytes read behind that container are dropped. The peer's close gives ConnectionClosed, or Io
  // "bytes remaining on stream" in the middle of a container; a foreign signature FrameParseError.
  boost::asio::awaitable<Result<OfdMessage>> receive(ContainerKind kind);

  // send() then receive() with the same kind; a failed send reads nothing. Operator, marking
  // system and key server respectively.
  boost::asio::awaitable<Result<OfdMessage>> exchange(OfdMessage message);
  boost::asio::awaitable<Result<OfdMessage>> exchange_marking(OfdMessage message);
  boost::asio::awaitable<Result<OfdMessage>> exchange_keys(OfdMessage message);

  // One operator exchange of an empty body carrying `fiscal_drive_number`; the answer is only
  // logged (debug, "ofd_client"). Returns the exchange's failure.
  boost::asio::awaitable<Result<void>> check_connection(std::string fiscal_drive_number);

  // Logs "OfdClient::disconnet()" (also with no connection), closes the connection if any and
  // empties `stream`. Never fails.
  void disconnet();

  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds write_timeout;
  std::chrono::milliseconds read_timeout;
  std::string host;
  std::uint16_t port;
  std::optional<boost::asio::ip::tcp::socket> stream;

 private:
  boost::asio::awaitable<Result<OfdMessage>> exchange_of(ContainerKind kind, OfdMessage message);

  bool moved_from_ = false;
};

}  // namespace ofd_client
