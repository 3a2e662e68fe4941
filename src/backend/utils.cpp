#include "backend/utils.hpp"

#include <cstddef>

#include "util/md5.hpp"

namespace backend::utils {

std::string md5_hex(std::string_view text, std::string_view salt) {
  std::string salted;
  salted.reserve(text.size() + salt.size());
  salted.append(text).append(salt);
  return detail::owner_code_of_digest(util::md5(salted));
}

namespace detail {

std::string owner_code_of_digest(const std::array<std::uint8_t, 16>& digest) {
  // The digest's first byte is the most significant (the order of its hexadecimal form).
  unsigned __int128 value = 0;
  for (std::uint8_t byte : digest) value = (value << 8) | byte;

  // Decimal digits, least significant first, then reversed; 2^128 has 39 of them.
  std::string reversed;
  do {
    reversed.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  constexpr std::size_t kOwnerCodeLength = 5;
  std::string code(reversed.rbegin(), reversed.rend());
  if (code.size() > kOwnerCodeLength) code.resize(kOwnerCodeLength);
  return code;
}

}  // namespace detail
}  // namespace backend::utils
