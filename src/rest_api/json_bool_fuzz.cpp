// Fuzz target of the JSON boolean body reader (the "switch" body).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rest_api/json_bool.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto value = rest_api::common::read_json_bool(body);
  // Only the two literals, with JSON white space around them, read as a boolean.
  if (value) {
    const auto first = body.find_first_not_of(" \t\r\n");
    const auto last = body.find_last_not_of(" \t\r\n");
    const auto word = body.substr(first, last - first + 1);
    if (word != (*value ? "true" : "false")) std::abort();
  }
  return 0;
}
