/*
 * Each input to parse_tcp_address is paired with the host and port or the error it must give. The
 * pairs are compared through std::expected's equality, so both the value and the error kind are
 * checked.
 */
#include "misc_util/tcp_address.hpp"

#include <gtest/gtest.h>

namespace misc_util {
namespace {

struct Case {
  std::string_view text;
  std::expected<TcpAddress, TcpAddressError> expected;
};

TEST(ParseTcpAddress, Cases) {
  // These builders let each row read as the text followed by its expected outcome.
  const auto found = [](std::string host, std::uint32_t port) {
    return std::expected<TcpAddress, TcpAddressError>(TcpAddress{std::move(host), port});
  };
  const auto error = [](TcpAddressError e) { return std::expected<TcpAddress, TcpAddressError>(std::unexpected(e)); };
  const Case cases[] = {
      {"tcp://keys.example:7777", found("keys.example", 7777)},
      {"tcp://a:b:1234", found("a:b", 1234)},
      {"keys.example:7777", error(TcpAddressError::NotFound)},
      {"http://keys.example:7777", error(TcpAddressError::NotFound)},
      {"tcp://keys.example:12x", found("keys.example", 12)},
      {"server at tcp://10.0.0.1:21101 (primary)", found("10.0.0.1", 21101)},
      {"tcp://h:1:2", found("h:1", 2)},
      {"tcp://h:007", found("h", 7)},
      {"tcp://h:", error(TcpAddressError::NotFound)},
      {"tcp://:80", error(TcpAddressError::NotFound)},
      {"tcp://a:1\nb:2", found("a", 1)},          // the host does not run past a line break
      {"tcp://a\nb:2", error(TcpAddressError::NotFound)},
      {"tcp://хост.рф:8080", found("хост.рф", 8080)},
      {"tcp://h:4294967295", found("h", 4294967295u)},
      {"tcp://h:4294967296", error(TcpAddressError::InvalidPort)},
      {"tcp://h:99999999999999999999999", error(TcpAddressError::InvalidPort)},
      {"tcp://h:\u0667\u0667", error(TcpAddressError::InvalidPort)},   // Arabic-Indic digits
      {"tcp://h:12\u0663", error(TcpAddressError::InvalidPort)},
      {"tcp://h\xFF:80", found("h\xFF", 80)},     // not UTF-8: still split, byte by byte
  };
  for (const auto& c : cases) {
    // PrintToString shows the input with its escapes, so rows holding line breaks or non-ASCII
    // bytes stay readable when they fail.
    EXPECT_EQ(parse_tcp_address(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace misc_util
