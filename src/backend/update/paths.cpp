/*
 * Computes file digests and lays out the update folders. file_md5 streams a file through OpenSSL's
 * MD5 and returns it as hex text, reporting open and read failures as system error codes.
 * build_checksum combines the digests of the program and of the resources' app.asar. The remaining
 * helpers build paths under the data folder, and valid_release_id decides which ids may be turned
 * into file names at all.
 */
#include "backend/update/paths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "util/hex.hpp"
#include "util/md5.hpp"

namespace backend::update {
namespace detail_paths {

// Bytes read per call while hashing, 8 KiB.
constexpr std::size_t kBlock = 8 * 1024;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Closes the descriptor on every return path once open has succeeded.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace detail_paths

std::expected<std::string, std::error_code> file_md5(const std::filesystem::path& path) {
  using namespace detail_paths;
  Descriptor file;
  // Retried while interrupted by a signal; O_CLOEXEC keeps this descriptor from reaching a spawned
  // installer.
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) return std::unexpected(last_error());

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  // Both a failed allocation and a failed init are reported as not_enough_memory.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  std::array<unsigned char, kBlock> block;
  for (;;) {
    const ssize_t got = ::read(file.fd, block.data(), block.size());
    if (got < 0) {
      // An interrupted read is retried, and any other read failure ends the hash with its errno.
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A read of 0 marks the end of the file, so an empty file yields the digest of no bytes.
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got));
  }
  // EVP_DigestFinal_ex sets size; for MD5 it is 16, which gives 32 hex characters.
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &size);
  return util::to_hex(std::span<const std::uint8_t>(digest.data(), size));
}

// Loads OpenSSL's configuration for the digest calls.
void prepare_file_digests() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr); }

std::expected<std::string, std::error_code> build_checksum(const std::filesystem::path& resources_dir,
                                                           const std::filesystem::path& program) {
  auto program_sum = file_md5(program);
  if (!program_sum) return std::unexpected(program_sum.error());
  auto package_sum = file_md5(resources_dir / "app.asar");
  if (!package_sum) return std::unexpected(package_sum.error());
  // The result is the MD5 of the two hex texts joined, program first, not of the files' bytes.
  return util::md5_hex(*program_sum + *package_sum);
}

// For data folder "d", this gives "d/updates/releases".
std::filesystem::path releases_dir(const std::filesystem::path& base) { return base / "updates" / "releases"; }

std::string archive_name(std::string_view id) { return std::string(id) + ".zip"; }

std::filesystem::path archive_path(const std::filesystem::path& data_dir, std::string_view id) {
  return releases_dir(data_dir) / archive_name(id);
}

// For "d/updates/releases/42.zip", this gives "d/updates/releases/42..zip.clone".
std::filesystem::path copy_path(const std::filesystem::path& archive) {
  // replace_extension keeps the stem and appends the text as given when it starts with a point.
  return std::filesystem::path(archive).replace_extension("..zip.clone");
}

std::filesystem::path installer_path(const std::filesystem::path& data_dir) { return data_dir / "up2.exe"; }

bool valid_release_id(std::string_view id) {
  // The view is given length 3 so that it includes the NUL, which a plain literal would end at.
  // Any "/", "\", NUL or "..", even inside a name such as "a..b", refuses the id; the empty id
  // passes this check.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         id.find("..") == std::string_view::npos;
}

}  // namespace backend::update
