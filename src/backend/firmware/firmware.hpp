#pragma once
// The register firmware update as the service runs it: the firmware file taken from the folder
// `firmware` of the data folder, the update started as a background task that keeps the register
// to itself until it ends, and its progress in the service object's FirmwareUpdateCell, which
// clients poll.
//
// A REST command that starts an update does, inside its coroutine:
//
//   auto guard = co_await backend.lock_kkt();
//   auto file = co_await util::run_blocking([&] { return firmware::load_firmware_file(data_folder); });
//   if (!file) ...error reply...
//   if (!*file) { backend.firmware_update->set(firmware::no_firmware_state()); ...reply... }  // guard released
//   else firmware::update_firmware(backend, std::move(guard), std::move(**file),
//                                  co_await boost::asio::this_coro::executor);

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/firmware/file_format.hpp"
#include "backend/firmware/update_state.hpp"
#include "kkt_device/firmware.hpp"
#include "util/async.hpp"

namespace backend::firmware {

inline constexpr std::string_view kLogTarget = "backend::firmware";
// The folder of firmware files inside the data folder.
inline constexpr std::string_view kFolderName = "firmware";

inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusDone = "done";
inline constexpr std::string_view kStatusError = "error";
inline constexpr std::string_view kInitializing = "Инициализация";
inline constexpr std::string_view kUpdateFailed = "Во время прошивки ККТ произошла ошибка";
inline constexpr std::string_view kNoSuitableFirmware = "Подходящая прошивка не обнаружена";

// A checked firmware file: its version text and all its bytes, header first, as the register
// takes them.
struct FirmwareFile {
  std::string version;
  std::vector<std::uint8_t> bytes;

  friend bool operator==(const FirmwareFile&, const FirmwareFile&) = default;
};

// The firmware file with the greatest version (compare_versions) among the regular files of
// `data_folder`/firmware that pass check_firmware_file; of equal versions the one listed first.
// Entries are not followed: subfolders, symbolic links and special files are passed over (the
// folder `firmware` itself may be a link).
// None when the folder is missing, is not a folder, or holds no usable file; IoError when the
// folder exists but cannot be listed. Files that cannot be read are skipped, and files that fail
// the check are skipped with a debug record naming their path. Blocking file I/O: call it from a
// blocking section (util::run_blocking), not from the runtime's threads.
Result<std::optional<FirmwareFile>> load_firmware_file(const std::filesystem::path& data_folder);

// Starts writing `file` into the register of `backend` and returns at once.
//
// `register_guard` must be the owned guard of backend.kkt_lock (Backend::lock_kkt). The state
// becomes {"running", 0, "Инициализация"} before this returns; the update then runs as a task
// spawned on `executor` (a route passes its own: co_await boost::asio::this_coro::executor),
// which follows the register operation's stages into the state and ends it as
// {"done", 100, "Прошивка завершена"} or, on failure, {"error", 0, "Во время прошивки ККТ
// произошла ошибка"} with the failure in the error log. The task keeps the guard until the state
// holds its final value, so every other register operation waits for the whole update, reboots
// included. The executor must run until the task ends (stopping it drops the task, which releases
// the guard). `ports` is how the update finds the register again after its restarts.
void update_firmware(const Backend& backend, util::AsyncMutex::Guard register_guard, FirmwareFile file,
                     boost::asio::any_io_executor executor,
                     kkt_device::firmware::PortAccess ports = kkt_device::firmware::system_ports());

// The state an update command leaves when no usable file was found:
// {"error", 0, "Подходящая прошивка не обнаружена"}.
FirmwareUpdateState no_firmware_state();

// {"status":"running","progress":40,"message":"Подключение к ККТ"}, or null while no update has
// started in this run.
void write_json(std::string& out, const std::optional<FirmwareUpdateState>& state);

}  // namespace backend::firmware
