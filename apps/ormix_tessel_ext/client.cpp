/*
 * Each request to the service goes over a channel opened anew with the process-wide timings. The
 * request is written into a buffer sized in advance, and a masked copy of it is logged at debug
 * level. Then the request is exchanged and the reply checked, and every failure is turned into a
 * ClientError kind. The caller's template `call` holds EXCHANGE_LOCK around `detail::exchange`, so
 * the timings and the channel are used by one request at a time. `parse_error` is the other error
 * path: it takes the cause of a failed reply read, logs it and keeps only the kind.
 */
#include "ormix_tessel_ext/client.hpp"

#include "misc_util/sensetive_info.hpp"
#include "shared_memory/client.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace ormix_tessel_ext::client_3_4 {

namespace {

// The log target of every record here; the end-to-end test finds it in brackets in the info line.
constexpr std::string_view kClientTarget = "ormix_tessel_ext::client_3_4";

// A function-local static, so it exists before its first use. Every exchange reads it, and
// `set_client_timings` overwrites it without the exchange lock.
tessel_shared_memory::ClientTimings& timings() {
  static tessel_shared_memory::ClientTimings value;
  return value;
}

}  // namespace

// A function-local static, so it is built once, thread-safely, on the first call from any thread.
std::mutex& EXCHANGE_LOCK() {
  static std::mutex lock;
  return lock;
}

void set_client_timings(tessel_shared_memory::ClientTimings value) { timings() = value; }

namespace detail {

std::expected<std::string, ClientError> exchange(const CommandV3004& command, const CommandV3004* logged) {
  auto& log = util::log::get(kClientTarget);
  // When the channel cannot be opened, the request was never sent, so the result is Connection and
  // not OutcomeUnknown.
  auto client = tessel_shared_memory::v2::SharedMemoryClient::open(timings());
  if (!client) {
    log.info("Ошибка при открытии соединения с основной частью драйвера: {}", client.error().display());
    return std::unexpected(ClientError{ClientError::ChannelError, {}});
  }

  std::string request;
  // A 1 MiB check package is written into one allocation, without the buffer growing again and
  // again.
  request.reserve(command.size_hint());
  command.write(request);
  // The text as the record's message (no format): a large request is not copied again.
  if (log.should_log(util::log::Level::debug)) {
    // A pre-masked command is written as it is, so the large text is not masked a second time.
    // Without one, the written request itself is masked.
    if (logged != nullptr) {
      std::string line;
      line.reserve(logged->size_hint());
      logged->write(line);
      log.debug(std::string_view(line));
    } else {
      log.debug(misc_util::sensetive_info::mask(request).view());
    }
  }

  auto reply = client->exchange(request);
  if (!reply) {
    log.info("Ошибка при взаимодействии с основной частью дравера: {}", reply.error().display());
    // Only the transport's OutcomeUnknown is kept apart, because the service may have run that
    // request; any other failure means it did not.
    if (reply.error().kind == tessel_shared_memory::Error::Kind::OutcomeUnknown)
      return std::unexpected(ClientError{ClientError::Kind::OutcomeUnknown, {}});
    return std::unexpected(ClientError{ClientError::ChannelError, {}});
  }
  // A reply that is not UTF-8 is neither logged nor parsed: its log record gives only its size.
  if (!util::is_valid_utf8(*reply)) {
    log.error("invalid utf-8 sequence in the reply of {} bytes", reply->size());
    return std::unexpected(ClientError{ClientError::BadResponse, {}});
  }
  if (log.should_log(util::log::Level::debug))
    log.debug("server response: {}", misc_util::sensetive_info::mask(*reply).view());
  // The emptiness check comes after the debug line, so an empty reply still leaves a record.
  if (reply->empty()) return std::unexpected(ClientError{ClientError::BadResponse, {}});
  return std::move(*reply);
}

// The cause goes only to the log. The ClientError has empty text, so `fmt` gives the fixed
// reading-failure message.
ClientError parse_error(const std::string& cause) {
  util::log::get(kClientTarget).info("{}", cause);
  return ClientError{ClientError::ParseError, {}};
}

}  // namespace detail

}  // namespace ormix_tessel_ext::client_3_4
