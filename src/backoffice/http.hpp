#pragma once
// One HTTP exchange of the back-office client: a fresh transfer per request (no connection,
// TLS session or DNS answer shared with another request), a bound on the whole exchange, TLS
// with peer and host name verified, and the answer read whole.
//
// Transfers run on one thread of their own that drives the transfer library's multi interface:
// any number of exchanges proceed side by side there and the awaiting coroutine resumes on its
// own executor when its exchange ends. So a back office that answers slowly ties up neither the
// runtime's threads nor the pool that blocking register I/O uses (util::run_blocking), however
// many requests wait for their time-out at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "backoffice/error.hpp"

namespace backoffice {

enum class Method : std::uint8_t { Get, Post };

using QueryPair = std::pair<std::string, std::string>;
using Query = std::vector<QueryPair>;

// A multipart/form-data body with one text field.
struct FormField {
  std::string name;
  std::string value;
};
// No body, a text body (sent as it is, with no Content-Type), or a one-field form.
using Body = std::variant<std::monostate, std::string, FormField>;

struct HttpRequest {
  Method method = Method::Get;
  std::string address;  // absolute http or https address, possibly with a query of its own
  Query query;          // appended in order, form-encoded
  Body body;
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  std::optional<std::filesystem::path> ca_file;  // trust these instead of the system store
  std::vector<std::string> secrets;              // texts cut out of any error text (the token)
  // What the waiter's io_context lives in (its runtime), when the waiter may be a task the runtime
  // drops at its stop: held from the start of the exchange until the waiter has been handed the
  // outcome, so that an exchange still in flight then resumes into a stopped context, never into a
  // destroyed one. Held weakly until the exchange starts.
  std::weak_ptr<const void> keep_alive;
};

// What came back: the status, the Content-Type header (empty when absent) and the raw body.
struct HttpAnswer {
  std::uint16_t status = 0;
  std::string content_type;
  std::string body;
};

// The largest answer body read; a longer one fails the transfer. A page of twenty records is a
// few kilobytes.
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

// `address` with `query` appended after any query it already has ("&" between): names and values
// encoded as application/x-www-form-urlencoded (space as "+", everything but ASCII letters,
// digits and "*-._" as %XX). Nothing when `address` is no absolute URL.
std::optional<std::string> build_address(std::string_view address, const Query& query);

// Sends the request and reads the whole answer. Every failure (a bad address, connection, TLS,
// the time-out, an answer cut short or too long) is an HttpError whose text names no address.
// The awaiting coroutine resumes on its own executor, whose io_context must outlive the exchange
// (at most the time-out): an exchange cannot be cancelled once sent.
boost::asio::awaitable<std::expected<HttpAnswer, HttpError>> perform(HttpRequest request);

// A download: sends `request` and streams the answer's body into `folder`/`file_name` instead of
// memory. The status must be exactly 200, else HttpDownloadError, with the body left unread and
// nothing on disk touched. On 200 the folder is created with its parents, the file created or
// truncated, and each piece of the body written whole before the next is read; the file is
// closed before this returns. A broken or timed-out body is HttpClientError and a failed folder,
// file or write step IoError; the file keeps what was written. The pieces are written on the
// transfer thread, never on a worker of the caller's runtime.
boost::asio::awaitable<Result<void>> perform_download(HttpRequest request, std::filesystem::path folder,
                                                      std::string file_name);

}  // namespace backoffice
