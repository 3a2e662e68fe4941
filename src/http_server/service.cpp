/*
 * Turns a route tree into the callable that answers each request, and formats the timing text of
 * its access record. The tree is moved into a shared pointer that the returned closure captures.
 * Each call checks the guard, routes from the start of the path, turns a rejection into its reply
 * and a thrown std::exception into an empty 500, then writes one debug record under "api".
 * elapsed_text picks the largest unit of which the duration holds at least one, and lets scaled
 * write the remainder as decimals.
 */
#include "http_server/service.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <utility>

#include "http_server/guard.hpp"
#include "util/log.hpp"

namespace http_server {

namespace detail_service {

// `count` units, of which `per_unit` make one of the unit written as `suffix`.
std::string scaled(std::uint64_t count, std::uint64_t per_unit, int digits, std::string_view suffix) {
  // Example: scaled(1500000, 1000000, 6, "ms") starts with "1", writes the fraction 500000 as
  // "500000", trims it to "5" and gives "1.5ms". scaled(1001, 1000, 3, "µs") pads the fraction 1
  // to "001" and gives "1.001µs"; padding to `digits` keeps the fraction's leading zeros.
  std::string out = std::to_string(count / per_unit);
  std::uint64_t fraction = count % per_unit;
  if (fraction != 0) {
    std::string decimals = fmt::format("{:0{}}", fraction, digits);
    while (decimals.back() == '0') decimals.pop_back();
    out += '.';
    out += decimals;
  }
  out += suffix;
  return out;
}

}  // namespace detail_service

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
  // A negative duration counts as zero, so the unsigned conversion cannot wrap.
  const auto ns = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
  if (ns >= 1'000'000'000) return detail_service::scaled(ns, 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return detail_service::scaled(ns, 1'000'000, 6, "ms");
  if (ns >= 1'000) return detail_service::scaled(ns, 1'000, 3, "µs");
  return detail_service::scaled(ns, 1, 0, "ns");
}

std::string access_text(std::string_view method, std::string_view path, unsigned status,
                        std::chrono::nanoseconds elapsed) {
  return fmt::format("\"{} {}\" {} {}", method, path, status, elapsed_text(elapsed));
}

Service make_service(Route tree) {
  // Copies of the returned std::function share this one const tree instead of copying it.
  auto shared = std::make_shared<const Route>(std::move(tree));
  return [shared](Request& request) -> boost::asio::awaitable<Reply> {
    // Timing starts before the guard check, so refused requests are timed too.
    const auto start = std::chrono::steady_clock::now();
    Reply reply;
    if (!request_allowed(request)) {
      reply = forbidden_reply();
    } else {
      try {
        const PathCursor start_of_path(request.path());
        auto routed = co_await (*shared)(request, start_of_path);
        reply = routed ? std::move(*routed) : rejection_reply(routed.error());
      } catch (const std::exception& e) {
        util::log::get("http_server").error("request handler failed: {}", e.what());
        reply = Reply{500, {}, {}};
      }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    auto& log = util::log::get("api");
    // The check skips building the record text when debug is off.
    if (log.should_log(spdlog::level::debug))
      log.debug("{}", access_text(request.method, request.path(), reply.status, elapsed));
    co_return reply;
  };
}

}  // namespace http_server
