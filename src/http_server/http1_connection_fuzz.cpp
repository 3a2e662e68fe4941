// Fuzz target: raw HTTP/1.1 bytes from a client through the parser, the guard, a route tree of
// the service's shape and the rejection replies.

#include "http_server/fuzz_support.hpp"
#include "util/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (util::log::set_level(util::log::Level::off), true);
  (void)quiet;
  http_server::fuzz::serve_input(data, size);
  return 0;
}
