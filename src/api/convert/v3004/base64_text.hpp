#pragma once
// Base64 values of interface 3.4's tables back to text.

#include <optional>
#include <string>

namespace tessel_service::api::convert::v3004 {

// Absent stays absent; otherwise the standard Base64 decoding (strict: padding required, unused
// bits zero), which must be UTF-8; absent when either step fails.
std::optional<std::string> decode_base64_text(const std::optional<std::string>& text);

}  // namespace tessel_service::api::convert::v3004
