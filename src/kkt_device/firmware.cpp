#include "kkt_device/firmware.hpp"

#include "kkt_device/connection.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "kkt_commands/kkt/firmware.hpp"
#include "kkt_commands/kkt/register.hpp"
#include "kkt_config/records.hpp"
#include "util/async.hpp"
#include "util/log.hpp"

namespace kkt_device::firmware {
namespace {

namespace kkt = kkt_commands::kkt;
using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view kLogTarget = "kkt_device::firmware";
constexpr std::string_view kConnecting = "Подключение к ККТ";
constexpr std::string_view kCheckingVersion = "Проверка версии прошивки";
constexpr std::string_view kRestarting = "Перезагрузка ККТ";
constexpr std::string_view kWriting = "Запись прошивки";
constexpr std::string_view kDone = "Прошивка завершена";

auto& log() { return util::log::get(kLogTarget); }

struct Image {
  Bytes header;
  Bytes body;
};

// The header and body of an image, or nothing when it is too short for its header.
std::optional<Image> split_image(Bytes image) {
  if (image.size() < 2) return std::nullopt;
  const std::size_t header_length = image[0] | (image[1] << 8);
  if (header_length > image.size() - 2) return std::nullopt;
  return Image{image.subspan(2, header_length), image.subspan(2 + header_length)};
}

// The primary firmware's versions begin with 1, 3 or 7; any other (or none) must first restart
// into it before a new image is taken.
bool needs_primary_restart(std::string_view version) {
  return version.empty() || (version.front() != '1' && version.front() != '3' && version.front() != '7');
}

// The first listed port that was not there at the start.
std::optional<std::string> find_port(const platform::serial_ports::PortList& ports,
                                     const std::vector<std::string>& snapshot) {
  for (auto& name : ports.list()) {
    if (std::find(snapshot.begin(), snapshot.end(), name) == snapshot.end()) return name;
  }
  return std::nullopt;
}

template <class T>
Result<void> drop_value(Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

// Steps after the lock was taken and the session taken out of the cell; runs on the blocking
// pool. `touched` becomes true just before the first command that changes the register's state
// (0x46 or the transfer's 0x42): from there on the old session can no longer be trusted.
class Run {
 public:
  Run(kkt_session::Session& original, const Image& image, std::vector<std::string> snapshot, const PortAccess& access,
      UpdateProgress& progress, platform::Clock& clock, bool& touched)
      : original_(original),
        image_(image),
        snapshot_(std::move(snapshot)),
        access_(access),
        progress_(progress),
        clock_(clock),
        touched_(touched) {}

  // The session on the port the register came back on, or why the update failed.
  Result<kkt_session::Session> operator()() {
    bool restarted = false;
    auto check = [&](kkt_session::OpenSession& open) -> Result<void> {
      if (auto answered = drop_value(lift(kkt::get_date_time(open))); !answered) return answered;
      step(20, kCheckingVersion);
      auto version = lift(kkt::get_firmware_version(open));
      if (!version) return std::unexpected(std::move(version.error()));
      if (!needs_primary_restart(*version)) return {};
      step(30, kRestarting);
      log().debug("Обновление прошивки - перезагрузка в первичную");
      touched_ = true;
      if (auto primary = lift(kkt::command_0x46(open)); !primary) return primary;
      kkt::reboot(open);
      restarted = true;
      return {};
    };
    auto checked = Device::run_open(original_, check);
    if (!checked) return std::unexpected(std::move(checked.error()));
    if (restarted) clock_.sleep_for(kRestartWait);

    step(40, kConnecting);
    auto session = reconnect();
    if (!session) return session;
    auto write = [&](kkt_session::OpenSession& open) -> Result<void> {
      if (auto answered = drop_value(lift(kkt::get_date_time(open))); !answered) return answered;
      step(50, kWriting);
      log().debug("Обновление прошивки - запись");
      touched_ = true;
      if (auto sent = transfer(open); !sent) return sent;
      step(60, kRestarting);
      log().debug("Обновление прошивки - перезагрузка");
      kkt::reboot(open);
      return {};
    };
    auto written = Device::run_open(*session, write);
    if (!written) return std::unexpected(std::move(written.error()));
    clock_.sleep_for(kRestartWait);

    step(70, kConnecting);
    session = reconnect();
    if (!session) return session;
    auto read_version = [&](kkt_session::OpenSession& open) -> Result<void> {
      if (auto answered = drop_value(lift(kkt::get_date_time(open))); !answered) return answered;
      step(80, kCheckingVersion);
      log().debug("Обновление прошивки - запрос версии");
      auto text = lift(kkt::get_firmware_version(open));
      if (!text) return std::unexpected(std::move(text.error()));
      progress_.set({100, std::string(kDone), true});
      log().debug("Обновление прошивки - текущая версия {}", *text);
      return {};
    };
    auto version = Device::run_open(*session, read_version);
    if (!version) return std::unexpected(std::move(version.error()));
    return session;
  }

 private:
  void step(std::uint32_t percent, std::string_view stage) { progress_.set({percent, std::string(stage), false}); }

  // A new session for the register's port after a restart; it is opened by the caller.
  Result<kkt_session::Session> reconnect() {
    auto port = find_port(*access_.ports, snapshot_);
    if (!port) return std::unexpected(DeviceError::no_connection());
    return access_.session_for(*port);
  }

  // 0x42, the header with 0x43, the body in blocks with 0x44, 0x45.
  Result<void> transfer(kkt_session::OpenSession& open) {
    if (auto started = lift(kkt::command_0x42(open)); !started) return started;
    if (auto header = lift(kkt::command_0x43(open, image_.header)); !header) return header;
    for (std::size_t offset = 0; offset < image_.body.size(); offset += kBlockSize) {
      const auto block = image_.body.subspan(offset, std::min(kBlockSize, image_.body.size() - offset));
      if (auto sent = lift(kkt::command_0x44(open, static_cast<std::uint32_t>(offset), block)); !sent) return sent;
    }
    return lift(kkt::command_0x45(open));
  }

  kkt_session::Session& original_;
  const Image& image_;
  const std::vector<std::string> snapshot_;
  const PortAccess& access_;
  UpdateProgress& progress_;
  platform::Clock& clock_;
  bool& touched_;
};

}  // namespace

void UpdateProgress::set(FirmwareUpdateProgress value) {
  {
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  if (on_change_) on_change_(value);
}

PortAccess system_ports() {
  return PortAccess{std::make_shared<platform::serial_ports::SystemPortList>(),
                    [](const std::string& port) { return kkt_session::Session::new_serial(port); }};
}

boost::asio::awaitable<Result<void>> update_firmware(Device device, std::vector<std::uint8_t> image,
                                                     std::shared_ptr<UpdateProgress> progress, PortAccess access) {
  progress->set({10, std::string(kConnecting), false});
  const auto parts = split_image(image);
  if (!parts) {
    log().error("Обновление прошивки - образ короче своего заголовка ({} байт)", image.size());
    co_return std::unexpected(DeviceError(kkt_commands::KktCommandError(kkt_commands::WrongResponseLength{})));
  }
  const auto configured = init_connection(*device.config());
  if (!configured) co_return std::unexpected(DeviceError::no_connection());
  auto snapshot = access.ports->list();
  std::erase(snapshot, *configured);

  auto held = co_await device.lock();
  std::optional<kkt_session::Session> original = std::exchange(held.session(), std::nullopt);
  if (!original) co_return std::unexpected(DeviceError::no_connection());

  bool touched = false;
  Run run(*original, *parts, std::move(snapshot), access, *progress, held.clock(), touched);
  auto updated = co_await util::run_blocking([&run] { return run(); });
  if (updated) {
    held.session() = std::move(*updated);
    co_return Result<void>{};
  }
  // The register was not restarted nor written to: its old session still fits. Otherwise the
  // register may be anywhere; the session is built again from the configuration, as at start-up.
  if (!touched) {
    held.session() = std::move(original);
  } else {
    original.reset();
    const auto port = init_connection(*device.config());
    if (port) held.session() = access.session_for(*port);
  }
  co_return std::unexpected(std::move(updated.error()));
}

}  // namespace kkt_device::firmware
