/*
 * Turns a Base64 field into text in two steps, byte decoding and then a UTF-8 check. Absence and
 * either failure all collapse into one empty optional, never an error.
 */
#include "api/convert/v3004/base64_text.hpp"

#include "util/base64.hpp"
#include "util/utf.hpp"

namespace tessel_service::api::convert::v3004 {

std::optional<std::string> decode_base64_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto bytes = util::base64::decode(*text);
  if (!bytes) return std::nullopt;
  std::string decoded(bytes->begin(), bytes->end());
  if (!util::is_valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

}  // namespace tessel_service::api::convert::v3004
