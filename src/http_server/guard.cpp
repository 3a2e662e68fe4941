/*
 * Does the textual checks behind the guard and combines them for a request: a host must be one of
 * the two local names as a whole, followed by nothing or a strictly parsed port. An Origin must be
 * a local host right after an http or https scheme. A /stop request also needs a loopback peer.
 */
#include "http_server/guard.hpp"

#include <charconv>
#include <cstdint>

#include "http_server/routing.hpp"

namespace http_server {

namespace detail_guard {

bool equal_ignoring_case(std::string_view a, std::string_view b) { return same_name(a, b); }

// A port number: one to five decimal digits, at most 65535.
bool port_number(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  // from_chars into an unsigned value takes no sign, so "+1" and "-1" fail, and the end check
  // refuses trailing text such as "1:2". The size limit and the 65535 bound refuse "65536" and
  // "123456".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value <= 65535;
}

}  // namespace detail_guard

bool local_host(std::string_view host) {
  // Splits at the first colon, so "localhost:" leaves an empty port (refused) and "[::1]" leaves
  // "[" as the name (refused).
  const auto colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (name != "127.0.0.1" && !detail_guard::equal_ignoring_case(name, "localhost")) return false;
  return colon == std::string_view::npos || detail_guard::port_number(host.substr(colon + 1));
}

bool local_origin(std::string_view origin) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (origin.size() > scheme.size() && detail_guard::equal_ignoring_case(origin.substr(0, scheme.size()), scheme))
      return local_host(origin.substr(scheme.size()));
  }
  return false;
}

bool request_allowed(const Request& request) {
  const auto host = request.host();
  if (!host || !local_host(*host)) return false;
  const auto origins = request.header_count("origin");
  // header_count catches a duplicated Origin, whatever the case of the second name.
  if (origins > 1 || (origins == 1 && !local_origin(*request.header("origin")))) return false;
  // segment("stop") matches "/stop", "/stop/" and "/stop?x" but not "/stopx", which the peer rule
  // leaves alone.
  if (PathCursor(request.path()).segment("stop") && !request.peer.is_loopback()) {
    // An IPv4 address seen through an IPv6 socket counts as what it is.
    const auto& peer = request.peer;
    if (!peer.is_v6() || !peer.to_v6().is_v4_mapped()) return false;
    if (!boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, peer.to_v6()).is_loopback()) return false;
  }
  return true;
}

Reply forbidden_reply() {
  Reply reply;
  reply.status = 403;
  reply.headers.push_back({"content-type", "text/plain; charset=utf-8"});
  reply.body = "Forbidden";
  return reply;
}

}  // namespace http_server
