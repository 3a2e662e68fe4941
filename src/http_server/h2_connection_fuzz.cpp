// Fuzz target: an HTTP/2 byte stream (after the connection preface) through the session's
// callbacks, the guard, a route tree of the service's shape and the replies.

#include <string>

#include "http_server/connection.hpp"
#include "http_server/fuzz_support.hpp"
#include "util/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (util::log::set_level(util::log::Level::off), true);
  (void)quiet;
  std::string input(http_server::detail::kH2Preface);
  input.append(reinterpret_cast<const char*>(data), size);
  http_server::fuzz::serve_input(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  return 0;
}
