#include "backend/firmware/firmware.hpp"

#include <boost/asio/co_spawn.hpp>

#include <cerrno>
#include <exception>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "docs_parser/json_write.hpp"
#include "util/log.hpp"

namespace backend::firmware {
namespace firmware_detail {

spdlog::logger& log() { return util::log::get(kLogTarget); }

// The whole content of `path`, or the reason it could not be read.
std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::vector<std::uint8_t> bytes;
  char buffer[16 * 1024];
  for (;;) {
    in.read(buffer, sizeof buffer);
    const auto got = static_cast<std::size_t>(in.gcount());
    bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(buffer),
                 reinterpret_cast<const std::uint8_t*>(buffer) + got);
    if (!in) break;
  }
  if (in.bad() || !in.eof()) return std::unexpected(std::string("read failed"));
  return bytes;
}

// The file at `path` when it is a usable firmware file; otherwise none, logged as the operator
// needs it to see why a file they put into the folder is not offered.
std::optional<FirmwareFile> checked_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) {
    log().debug("cannot read firmware file: {}: {}", path.string(), bytes.error());
    return std::nullopt;
  }
  auto version = check_firmware_file(*bytes);
  if (!version) {
    if (version.error() == FileFault::TooSmall) {
      log().debug("Файл прошивки слишком маленький: {}", path.string());
    } else {
      log().debug("Ошибка формата файла прошивки: {}", path.string());
    }
    return std::nullopt;
  }
  return FirmwareFile{std::move(*version), std::move(*bytes)};
}

FirmwareUpdateState state_of(std::string_view status, std::uint32_t progress, std::string_view message) {
  return FirmwareUpdateState{std::string(status), progress, std::string(message)};
}

// The update itself. The frame owns the guard, the device clone, the state cell and the file;
// the guard goes last, after the state holds its final value, so whoever takes the register lock
// next finds the update finished.
boost::asio::awaitable<void> run_update(kkt_device::Device device, std::shared_ptr<FirmwareUpdateCell> cell,
                                        util::AsyncMutex::Guard register_guard, FirmwareFile file,
                                        kkt_device::firmware::PortAccess ports) {
  std::optional<std::string> failure;
  try {
    // The register operation reports its stages here, outside its own lock.
    auto progress = std::make_shared<kkt_device::firmware::UpdateProgress>(
        [cell](const kkt_device::firmware::FirmwareUpdateProgress& step) {
          cell->set(state_of(step.finished ? kStatusDone : kStatusRunning, step.percent, step.stage));
        });
    auto updated = co_await kkt_device::firmware::update_firmware(std::move(device), std::move(file.bytes),
                                                                  std::move(progress), std::move(ports));
    if (!updated) failure = updated.error().text();
  } catch (const std::exception& error) {
    // Nothing below the register operation should throw; if something does (no memory, a thread
    // that could not start), the update still ends as a failure and the lock is freed.
    failure = error.what();
  }
  if (failure) {
    log().error("{}: {}", kUpdateFailed, *failure);
    cell->set(state_of(kStatusError, 0, kUpdateFailed));
  }
  file = FirmwareFile{};
  register_guard.unlock();
}

}  // namespace firmware_detail

Result<std::optional<FirmwareFile>> load_firmware_file(const std::filesystem::path& data_folder) {
  const auto folder = data_folder / kFolderName;
  std::error_code error;
  const auto folder_status = std::filesystem::status(folder, error);
  if (error || !std::filesystem::is_directory(folder_status)) return std::nullopt;

  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::unexpected(Error::io(error));

  std::optional<FirmwareFile> newest;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const auto& entry = *entries;
    std::error_code entry_error;
    // The entry itself: a symbolic link is not a firmware file, and a pipe is never opened.
    const auto entry_status = entry.symlink_status(entry_error);
    if (entry_error || !std::filesystem::is_regular_file(entry_status)) continue;
    auto file = firmware_detail::checked_file(entry.path());
    if (!file) continue;
    // Strictly greater: of equal versions the first listed stays.
    if (!newest || compare_versions(file->version, newest->version) > 0) newest = std::move(file);
  }
  // A listing broken off half way keeps what it found; the files it missed are as if absent.
  if (error) firmware_detail::log().debug("firmware folder listing stopped: {}", error.message());
  return newest;
}

void update_firmware(const Backend& backend, util::AsyncMutex::Guard register_guard, FirmwareFile file,
                     boost::asio::any_io_executor executor, kkt_device::firmware::PortAccess ports) {
  backend.firmware_update->set(firmware_detail::state_of(kStatusRunning, 0, kInitializing));
  boost::asio::co_spawn(std::move(executor),
                        firmware_detail::run_update(backend.kkt.device(), backend.firmware_update,
                                                    std::move(register_guard), std::move(file), std::move(ports)),
                        [](std::exception_ptr) {
                          // run_update catches what it awaits; nothing is left to report here.
                        });
}

FirmwareUpdateState no_firmware_state() {
  return firmware_detail::state_of(kStatusError, 0, kNoSuitableFirmware);
}

void write_json(std::string& out, const std::optional<FirmwareUpdateState>& state) {
  if (!state) {
    out += "null";
    return;
  }
  docs_parser::json_write::ObjectWriter object(out);
  docs_parser::json_write::write_string(object.plain_key("status"), state->status);
  docs_parser::json_write::write_uint(object.plain_key("progress"), state->progress);
  docs_parser::json_write::write_string(object.plain_key("message"), state->message);
  object.close();
}

}  // namespace backend::firmware
