#pragma once
// The reader of a request body that holds one JSON boolean.

#include <expected>
#include <string>
#include <string_view>

namespace rest_api::common {

// Reads `body` as one JSON boolean, white space (space, tab, CR, LF) allowed around it and
// nothing else. Failure: the reader's message (it never quotes the body).
std::expected<bool, std::string> read_json_bool(std::string_view body);

}  // namespace rest_api::common
