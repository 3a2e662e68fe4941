/*
 * Fetches a release archive into the releases folder and proves its MD5 sum before handing back
 * its path. `download` first rejects a bad id, then hashes any file already at the archive path,
 * and returns that path when the sum matches. Otherwise it fetches the archive again through the
 * back office client and hashes the result. `verify_file_sum` runs the hashing on the blocking
 * pool, and both calls to it share one error mapping. A thrown exception becomes a business error,
 * and a failed read becomes an I/O error.
 */
#include "backend/update/download.hpp"

#include <sys/stat.h>

#include <exception>
#include <utility>

#include "backend/update/blocking.hpp"
#include "backend/update/paths.hpp"
#include "util/log.hpp"

namespace backend::update {
namespace detail_download {

// Returned when `valid_release_id` rejects the id, before any path is built or request sent.
constexpr std::string_view kInvalidId = "Недопустимый идентификатор обновления";
// Both logged (with path and expected sum) and returned as the business error.
constexpr std::string_view kWrongSum = "Неверная md5-сумма только что скачанного архива";

// Whether anything is at `path`: a failed query (not found, no access) counts as nothing.
bool present(const std::filesystem::path& path) {
  // `stat` follows symbolic links, and a directory also succeeds here, so a folder at the archive
  // path counts as present and fails later while hashing.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The blocking job of a file sum, built outside the awaiting expression.
auto hash_job(std::filesystem::path path) {
  // The lambda owns the path by value, so the blocking job never refers to the coroutine frame's
  // locals while it is suspended.
  return [path = std::move(path)] { return file_md5(path); };
}

}  // namespace detail_download

boost::asio::awaitable<Result<std::string>> verify_file_sum(std::filesystem::path path,
                                                            std::weak_ptr<const void> runtime) {
  // Declared outside the `try` so the result survives it; hashing exceptions and error codes take
  // different routes below.
  std::expected<std::string, std::error_code> sum;
  prepare_file_digests();
  auto job = detail_download::hash_job(std::move(path));
  try {
    // A thrown exception is logged and turned into a business error. A returned `error_code`
    // becomes `Error::io` on the next line.
    sum = co_await detail_blocking::run_kept(std::move(job), std::move(runtime));
  } catch (const std::exception& failure) {
    util::log::get("backend::update").error("cannot calc md5: {}", failure.what());
    co_return std::unexpected(Error::business("Ошибка при проверке контрольной суммы файла."));
  }
  if (!sum) co_return std::unexpected(Error::io(sum.error()));
  co_return std::move(*sum);
}

boost::asio::awaitable<Result<std::filesystem::path>> download(const backoffice::BackofficeClient& client,
                                                               std::filesystem::path data_dir,
                                                               const UpdateStateRelease& release) {
  using namespace detail_download;
  auto& log = util::log::get("backend::update");
  log.trace("Вызов download");
  // Runs before `releases_dir`/`archive_name`, so a refused id never reaches the disk or the
  // network.
  if (!valid_release_id(release.id)) co_return std::unexpected(Error::business(kInvalidId));
  const auto folder = releases_dir(data_dir);
  const auto name = archive_name(release.id);
  const auto archive = folder / name;
  log.trace("Путь до обновления: {}", archive.string());

  // A present file with a matching sum avoids any request. A mismatch falls through to a new
  // fetch, while a hashing failure returns at once without one.
  if (present(archive)) {
    log.trace("Обновление уже скачано. Проверяем сумму архива");
    std::filesystem::path present_path = archive;
    std::weak_ptr<const void> runtime = client.options().keep_alive;
    auto kept = co_await verify_file_sum(std::move(present_path), std::move(runtime));
    if (!kept) co_return std::unexpected(std::move(kept.error()));
    // Plain string equality: an upper-case or truncated announced sum never matches the lower-case
    // digest.
    if (*kept == release.md5) {
      log.trace("Сумма архива совпадает. Повторно скачивать не надо");
      co_return archive;
    }
    log.trace("Сумма архива не совпадает. Необходимо повторное скачивание");
  } else {
    log.trace("Обновление еще не скачано");
  }

  log.trace("Скачиваем обновление");
  // Arguments are built before the co_await: g++ 12 mishandles temporaries inside it.
  std::string address = client.api_address();
  std::string id = release.id;
  std::filesystem::path into = folder;
  std::string file = name;
  backoffice::ClientOptions options = client.options();
  auto fetched = co_await backoffice::download_release(std::move(address), std::move(id), std::move(into),
                                                       std::move(file), std::move(options));
  if (!fetched) co_return std::unexpected(Error(std::move(fetched.error())));

  log.trace("Проверяем сумму архива");
  // The sum is taken from `folder / name`, the same place `download_release` was told to write, so
  // a file written elsewhere would not be the one checked.
  std::filesystem::path fetched_path = archive;
  std::weak_ptr<const void> runtime = client.options().keep_alive;
  auto sum = co_await verify_file_sum(std::move(fetched_path), std::move(runtime));
  if (!sum) co_return std::unexpected(std::move(sum.error()));
  if (*sum != release.md5) {
    // Code whose sum is not the announced one is never unpacked or started.
    log.error("{} {}. Ожидаемая сумма: {}", kWrongSum, archive.string(), release.md5);
    co_return std::unexpected(Error::business(kWrongSum));
  }
  log.trace("Сумма архива совпадает");
  co_return archive;
}

}  // namespace backend::update
