/*
 * Installs an offered release and answers the two lighter update requests from the stored update
 * state. install takes the update lock and loads the state. It finds the release by id and refuses
 * ids that valid_release_id rejects. It then downloads the archive through a back-office client
 * that keeps the caller's runtime alive, unpacks the installer as a blocking job, resets and saves
 * the state, and only then starts the installer detached. Each failure returns at once, so the
 * state is saved only after a successful unpack. The lock guard lives in the coroutine frame, so
 * it is held across every co_await until the coroutine returns.
 */
#include "backend/update/install.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "backend/update/blocking.hpp"
#include "backend/update/download.hpp"
#include "backend/update/paths.hpp"
#include "backend/update/state.hpp"
#include "backend/update/unpack.hpp"
#include "backoffice/client.hpp"
#include "platform/spawn.hpp"
#include "util/log.hpp"

namespace backend::update {
namespace detail_install {

// The business messages install returns; the tests compare them by their exact text, so changing
// one changes what callers see.
constexpr std::string_view kNotFound = "Не удалось найти обновление";
constexpr std::string_view kUnpackFailed = "Ошибка при распаковке обновления.";
constexpr std::string_view kInvalidId = "Недопустимый идентификатор обновления";

// The blocking job of the unpacking, built outside the awaiting expression.
auto unpack_job(std::filesystem::path data_dir, std::string name) {
  // The lambda owns its own folder and name, so the job keeps no references into the awaiting
  // coroutine's frame.
  return [data_dir = std::move(data_dir), name = std::move(name)] { return unpack_installer(data_dir, name); };
}

// Starts the installer on its own: resources folder, data folder, archive, version, "1c".
Result<void> start_installer(const std::filesystem::path& installer, const std::filesystem::path& resources_dir,
                             const std::filesystem::path& data_dir, const std::filesystem::path& archive,
                             const std::string& version) {
  // absolute reports its failure through this error_code instead of throwing, and that failure is
  // returned as an IoError.
  std::error_code error;
  // The platform starts programs by absolute path only (never through the working folder).
  const auto program = std::filesystem::absolute(installer, error);
  if (error) return std::unexpected(Error::io(error));
  // The order is resources folder, data folder, archive, version, then the literal "1c"; the
  // end-to-end test checks these five lines in exactly this order.
  const std::vector<std::string> args{resources_dir.string(), data_dir.string(), archive.string(), version, "1c"};
  auto started = platform::spawn_detached(program.string(), args);
  if (!started) {
    // A spawn failure that carries code 0 is reported as ENOENT, so the returned IoError never
    // holds a zero code.
    const int code = started.error().code != 0 ? started.error().code : ENOENT;
    return std::unexpected(Error::io(std::error_code(code, std::system_category())));
  }
  return {};
}

}  // namespace detail_install

// Reads without taking the update lock; it only loads and converts.
boost::asio::awaitable<UpdateInfo> update_info(Backend backend) {
  const UpdateState state = co_await load_state(backend);
  co_return update_info_of(state);
}

boost::asio::awaitable<Result<void>> remind_later(Backend backend, std::string id) {
  // The guard lives until the coroutine ends, so the load, the postponement and the save form one
  // step that a concurrent run_check cannot split.
  auto guard = co_await lock::acquire(backend);
  UpdateState state = co_await load_state(backend);
  postpone(state, id);
  auto saved = co_await save_state(backend, state);
  co_return saved;
}

boost::asio::awaitable<Result<void>> install(Backend backend, std::string id, UpdateOptions options) {
  using namespace detail_install;
  auto& log = util::log::get("backend::update");
  auto guard = co_await lock::acquire(backend);
  UpdateState state = co_await load_state(backend);
  // found points into state, and the test shows that near-misses such as "42\n" or " 42" are not
  // found; on a miss the guard is released on return and nothing is saved.
  const auto* found = find_release(state, id);
  if (found == nullptr) {
    log.error("Не найдено обновление с id {}", id);
    co_return std::unexpected(Error::business(kNotFound));
  }
  // Copied because reset_after_install later changes state, which would leave the pointer invalid.
  const UpdateStateRelease release = *found;
  // Checked before any download, so a refused id makes no request and creates no folder.
  if (!valid_release_id(release.id)) co_return std::unexpected(Error::business(kInvalidId));

  log.trace("Скачиваем обновление, если необходимо");
  backoffice::ClientOptions client_options = options.client;
  // The client's exchange keeps the runtime alive while it is in flight.
  client_options.keep_alive = options.runtime;
  const auto client = backoffice::BackofficeClient::create(*backend.config, false, std::nullopt, client_options);
  const std::filesystem::path data_dir = backend.config->data_dir();
  // download takes its folder by value, so a copy is moved in and data_dir stays for the unpack
  // and the start.
  std::filesystem::path download_dir = data_dir;
  auto archive = co_await download(client, std::move(download_dir), release);
  // A download failure, such as a wrong md5 sum, returns before anything is unpacked or saved.
  if (!archive) co_return std::unexpected(std::move(archive.error()));

  log.trace("Распаковываем инсталлятор обновления");
  // For id "42" the job unpacks from "42.zip".
  auto job = unpack_job(data_dir, archive_name(release.id));
  std::weak_ptr<const void> runtime = options.runtime;
  Result<std::filesystem::path> installer;
  // An exception from the job and an error result lead to the same business message; only the
  // logged text differs.
  try {
    installer = co_await detail_blocking::run_kept(std::move(job), std::move(runtime));
  } catch (const std::exception& failure) {
    log.error("cannot unpack updater: {}", failure.what());
    co_return std::unexpected(Error::business(kUnpackFailed));
  }
  if (!installer) {
    log.error("cannot unpack updater: {}", installer.error().text());
    co_return std::unexpected(Error::business(kUnpackFailed));
  }

  log.trace("Сбрасываем в состоянии номер текущей версии и информацию об имеющихся обновлениях");
  // The reset is saved before the start, so if starting fails the state is already reset.
  reset_after_install(state);
  if (auto saved = co_await save_state(backend, state); !saved) co_return std::unexpected(std::move(saved.error()));

  log.trace("Запускаем инсталлятор");
  // install's result is the start's result; the installer then runs on its own, and install does
  // not wait for it.
  co_return start_installer(*installer, backend.config->defaults_dir(), data_dir, *archive, release.version);
}

}  // namespace backend::update
