#include "misc_util/tcp_address.hpp"

#include <charconv>

#include "misc_util/internal/pattern.hpp"
#include "util/utf.hpp"

namespace misc_util {
namespace {

const internal::Pattern& tcp_address_pattern() {
  // This function-local static is built on the first call and shared afterwards. The language
  // initialises it once even when threads make that first call together.
  static const internal::Pattern pattern(R"re(tcp://(.+):(\d+))re");
  return pattern;
}

}  // namespace

std::string_view describe(TcpAddressError error) {
  switch (error) {
    case TcpAddressError::NotFound:
      return "no tcp://host:port address in the text";
    case TcpAddressError::InvalidPort:
      return "the port is not an unsigned 32-bit decimal number";
  }
  return "unknown address error";
}

std::expected<TcpAddress, TcpAddressError> parse_tcp_address(std::string_view text) {
  // The search is told whether `text` is valid UTF-8. The tests show that text which is not still
  // gets split byte by byte.
  internal::Search search(tcp_address_pattern(), text, util::is_valid_utf8(text));
  if (search.find(0) != internal::Search::Result::found) return std::unexpected(TcpAddressError::NotFound);
  const internal::Span host = search.group(1);
  const internal::Span digits = search.group(2);
  const std::string_view port_text = text.substr(digits.begin, digits.end - digits.begin);
  std::uint32_t port = 0;
  // from_chars takes ASCII digits only: digits of other scripts stop it before the end.
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // `ec` reports a value above 4294967295. The end check catches digits the pattern accepted but
  // from_chars does not, as with "12" followed by an Arabic-Indic digit.
  if (ec != std::errc{} || end != port_text.data() + port_text.size()) {
    return std::unexpected(TcpAddressError::InvalidPort);
  }
  return TcpAddress{std::string(text.substr(host.begin, host.end - host.begin)), port};
}

}  // namespace misc_util
