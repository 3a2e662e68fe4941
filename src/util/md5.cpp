#include "util/md5.hpp"

#include <cstdlib>

#include <openssl/evp.h>

#include "util/hex.hpp"
#include "util/log.hpp"

namespace util {

std::array<std::uint8_t, 16> md5(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 ||
      size != digest.size()) {
    // Only a broken OpenSSL installation gets here; a wrong digest would be worse than stopping.
    log::get("util::md5").critical("OpenSSL cannot compute MD5");
    std::abort();
  }
  return digest;
}

std::array<std::uint8_t, 16> md5(std::string_view data) {
  return md5(std::span{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

std::string md5_hex(std::span<const std::uint8_t> data) { return to_hex(md5(data)); }

std::string md5_hex(std::string_view data) { return to_hex(md5(data)); }

}  // namespace util
