/*
 * Reads the owner-code salt from the security section of the configuration; the built-in salt is
 * used only when the section or its key is absent, and a failed read is returned as an error.
 */
#include "backend/security.hpp"

#include <optional>
#include <utility>

#include "kkt_config/records.hpp"

namespace backend::security {

Result<std::string> owner_code_salt(const kkt_config::ConfigStore& config) {
  auto section = config.read_section<kkt_config::SecurityConfig>(kkt_config::kSecuritySection);
  if (!section) return std::unexpected(Error(section.error()));
  if (*section && (*section)->owner_code_salt) return std::move(*(*section)->owner_code_salt);
  return std::string(kDefaultOwnerCodeSalt);
}

}  // namespace backend::security
