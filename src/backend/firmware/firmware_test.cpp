// The firmware folder (which file is offered, which are passed over and what is logged), and the
// update run against the emulated register through the service object: the states it goes
// through, the register lock it keeps to its end, and how a failure leaves the state and the
// register.

#include "backend/firmware/firmware.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "backend/firmware/test_files.hpp"
#include "backend/test_support.hpp"
#include "kkt_config/records.hpp"
#include "kkt_emulator/loopback_transport.hpp"
#include "platform/transport.hpp"
#include "storage/test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::firmware::firmware_tests {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::file_of;
using testing::FileBuilder;
using testing::golden_1_10;
using testing::golden_1_9;
using testing::hex;
using backend::testing::TestBackend;
using util::log::LogCapture;

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A data folder with an empty folder `firmware`.
struct DataFolder {
  DataFolder() { fs::create_directory(folder()); }
  fs::path folder() const { return dir.path() / "firmware"; }
  fs::path add(const std::string& name, const Bytes& bytes) const {
    write_file(folder() / name, bytes);
    return folder() / name;
  }
  storage::test::TempDir dir;
};

std::string describe(const Result<std::optional<FirmwareFile>>& loaded) {
  if (!loaded) return "error " + loaded.error().debug_string();
  return *loaded ? "version '" + (*loaded)->version + "'" : "none";
}

TEST(FirmwareFolder, TheGreatestVersionByBytesIsOffered) {
  struct Case {
    std::vector<std::string> versions;
    std::string offered;
  };
  const std::vector<Case> cases = {
      {{"1.10", "1.9"}, "1.9"},
      {{"1.9", "1.10"}, "1.9"},
      {{"1.2.10", "1.2.9", "1.2"}, "1.2.9"},
      {{"1.2", "1.2.10"}, "1.2.10"},
      {{"3.5.30"}, "3.5.30"},
      {{"", "0"}, "0"},
  };
  for (const auto& c : cases) {
    DataFolder data;
    for (std::size_t i = 0; i < c.versions.size(); ++i) data.add("file" + std::to_string(i), file_of(c.versions[i]));
    auto loaded = load_firmware_file(data.dir.path());
    ASSERT_TRUE(loaded && *loaded) << describe(loaded);
    EXPECT_EQ((*loaded)->version, c.offered);
    EXPECT_EQ((*loaded)->bytes, file_of(c.offered)) << "the whole file, header first";
  }
}

TEST(FirmwareFolder, OfTheKeptExamples1_9IsOffered) {
  DataFolder data;
  data.add("a.bin", golden_1_10());
  data.add("b.bin", golden_1_9());
  auto loaded = load_firmware_file(data.dir.path());
  ASSERT_TRUE(loaded && *loaded) << describe(loaded);
  EXPECT_EQ(**loaded, (FirmwareFile{"1.9", golden_1_9()}));

  // Each on its own is kept too.
  DataFolder alone;
  alone.add("only", golden_1_10());
  loaded = load_firmware_file(alone.dir.path());
  ASSERT_TRUE(loaded && *loaded) << describe(loaded);
  EXPECT_EQ(**loaded, (FirmwareFile{"1.10", golden_1_10()}));
}

// A failed check passes the file over with a debug record naming it; a good file beside it is
// still offered, even when the broken one claims a greater version.
TEST(FirmwareFolder, FilesFailingTheCheckArePassedOverWithTheirPath) {
  const std::string too_small = "Файл прошивки слишком маленький: ";
  const std::string bad_format = "Ошибка формата файла прошивки: ";
  struct Case {
    std::string name;
    Bytes file;
    std::string text;
  };
  const auto changed_image = [] {
    auto bytes = file_of("9.9");
    bytes.back() ^= 0x80;
    return bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}, too_small},
      {"two bytes", {0x10, 0x00}, too_small},
      {"12 bytes with H 12", hex("0c 00 00 00 00 00 ff ff 00 00 00 00"), bad_format},
      {"H 11", FileBuilder{.version = "9.9", .header_length = 11}.build(), bad_format},
      {"H 513", FileBuilder{.version = "9.9", .image = Bytes(600, 1), .header_length = 513}.build(), bad_format},
      {"size", FileBuilder{.version = "9.9", .image_size = 4}.build(), bad_format},
      {"CRC", changed_image(), bad_format},
      {"V + 12 not H", FileBuilder{.version = "9.9", .version_length = 2}.build(), bad_format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder data;
    const auto good = data.add("good", file_of("1.0"));
    const auto bad = data.add("bad", c.file);
    LogCapture log(util::log::Level::debug);
    auto loaded = load_firmware_file(data.dir.path());
    ASSERT_TRUE(loaded && *loaded) << describe(loaded);
    EXPECT_EQ((*loaded)->version, "1.0");
    EXPECT_EQ(log.lines("debug [backend::firmware]"),
              std::vector<std::string>{"debug [backend::firmware] " + c.text + bad.string()});
  }
}

TEST(FirmwareFolder, OnlyRegularFilesOfTheFolderItselfAreRead) {
  DataFolder data;
  data.add("good", file_of("1.0"));
  // A greater version in a subfolder, behind a symbolic link and in a pipe: none is taken.
  fs::create_directory(data.folder() / "sub");
  data.add("sub/deeper", file_of("9.9"));
  write_file(data.dir.path() / "outside", file_of("9.9"));
  fs::create_symlink(data.dir.path() / "outside", data.folder() / "link");
  fs::create_symlink(data.folder() / "loop", data.folder() / "loop");
  ASSERT_EQ(::mkfifo((data.folder() / "pipe").c_str(), 0600), 0);

  LogCapture log(util::log::Level::debug);
  auto loaded = load_firmware_file(data.dir.path());
  ASSERT_TRUE(loaded && *loaded) << describe(loaded);
  EXPECT_EQ((*loaded)->version, "1.0");
  EXPECT_TRUE(log.lines("debug [backend::firmware]").empty());
}

TEST(FirmwareFolder, NoUsableFolderOrFileMeansNone) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& data)> make;
  };
  const std::vector<Case> cases = {
      {"no folder", [](const fs::path&) {}},
      {"a file named firmware", [](const fs::path& d) { write_file(d / "firmware", file_of("1.0")); }},
      {"a link loop named firmware", [](const fs::path& d) { fs::create_symlink(d / "firmware", d / "firmware"); }},
      {"an empty folder", [](const fs::path& d) { fs::create_directory(d / "firmware"); }},
      {"only broken files",
       [](const fs::path& d) {
         fs::create_directory(d / "firmware");
         write_file(d / "firmware" / "x", {1, 2});
       }},
  };
  for (const auto& c : cases) {
    storage::test::TempDir dir;
    c.make(dir.path());
    auto loaded = load_firmware_file(dir.path());
    ASSERT_TRUE(loaded) << c.name << ": " << describe(loaded);
    EXPECT_FALSE(*loaded) << c.name << ": " << describe(loaded);
  }
  // A link to a folder is the folder.
  storage::test::TempDir dir;
  fs::create_directory(dir.path() / "elsewhere");
  write_file(dir.path() / "elsewhere" / "f", file_of("2.0"));
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "firmware");
  auto loaded = load_firmware_file(dir.path());
  ASSERT_TRUE(loaded && *loaded) << describe(loaded);
  EXPECT_EQ((*loaded)->version, "2.0");
}

// The process's open-file limit lowered to the next free descriptor, so that the next open fails
// while the metadata of paths can still be read; restored on destruction.
class NoFreeDescriptor {
 public:
  NoFreeDescriptor() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int next = ::open("/dev/null", O_RDONLY);  // the lowest free descriptor
    if (next >= 0) ::close(next);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(next);
    ok_ = next >= 0 && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~NoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// The tests run as root, for whom a folder without read permission can still be listed; a
// process out of file descriptors cannot open the folder while its metadata is still readable.
TEST(FirmwareFolder, AFolderThatCannotBeListedIsAnIoError) {
  DataFolder data;
  data.add("good", file_of("1.0"));
  Result<std::optional<FirmwareFile>> loaded = std::nullopt;
  {
    NoFreeDescriptor limit;
    ASSERT_TRUE(limit.ok());
    loaded = load_firmware_file(data.dir.path());
  }
  ASSERT_FALSE(loaded) << describe(loaded);
  const auto* io = loaded.error().get<Error::IoError>();
  ASSERT_NE(io, nullptr) << loaded.error().debug_string();
  EXPECT_EQ(io->error, std::errc::too_many_files_open);
}

// ---------------------------------------------------------------------------------------------
// The update over the emulated register.

constexpr std::uint16_t kBlockCommand = 0x4401;

// A port list that never changes: after each restart the register is found on its configured
// port again.
class FixedPorts final : public platform::serial_ports::PortList {
 public:
  std::vector<std::string> list() const override { return {"COM1", "COM5"}; }
};

// The emulator's transport, calling `on_write` before each frame leaves for the register.
class WatchedTransport final : public platform::Transport {
 public:
  WatchedTransport(kkt_emulator::Emulator& emulator, platform::Clock& clock, std::function<void()> on_write)
      : inner_(emulator, clock), on_write_(std::move(on_write)) {}
  std::expected<void, platform::TransportError> open(std::chrono::nanoseconds t) override { return inner_.open(t); }
  std::expected<void, platform::TransportError> set_timeout(std::chrono::nanoseconds t) override {
    return inner_.set_timeout(t);
  }
  void close() override { inner_.close(); }
  bool is_open() const override { return inner_.is_open(); }
  std::expected<std::size_t, platform::IoError> read(std::span<std::uint8_t> buffer) override {
    return inner_.read(buffer);
  }
  std::expected<std::size_t, platform::IoError> write(std::span<const std::uint8_t> bytes) override {
    on_write_();
    return inner_.write(bytes);
  }
  std::expected<void, platform::IoError> flush() override { return inner_.flush(); }
  std::expected<void, platform::IoError> discard_input() override { return inner_.discard_input(); }

 private:
  kkt_emulator::LoopbackTransport inner_;
  std::function<void()> on_write_;
};

// The service object over an emulated register wired on COM5, whose every session (the first
// one and those the update opens after the restarts) notes the update state and whether the
// register lock is held each time a frame is sent.
class UpdateRig {
 public:
  explicit UpdateRig(std::string firmware_version) : test_([&] {
    kkt_emulator::State state;
    state.kkt.firmware_version = std::move(firmware_version);
    return state;
  }()) {
    EXPECT_TRUE(test_.kkt.config->write_section(
        "kkt", kkt_config::Config{.wiredSerialName = "COM5", .media = kkt_config::ConnectionMedia::WIRE}));
    kkt_device::testing::run_sync(test_.kkt.device.replace_session(watched_session()));
    ports.ports = std::make_shared<FixedPorts>();
    ports.session_for = [this](const std::string&) { return watched_session(); };
  }

  Backend& backend() { return test_.backend; }
  kkt_device::testing::TestDevice& kkt() { return test_.kkt; }

  // Starts the update with the register lock taken here, on `context`.
  void start(boost::asio::io_context& context, const Bytes& file, std::string version = "9.9") {
    auto guard = TestBackend::run(backend().lock_kkt());
    update_firmware(backend(), std::move(guard), FirmwareFile{std::move(version), file}, context.get_executor(), ports);
  }

  // The distinct states seen while frames were sent, in order.
  std::vector<FirmwareUpdateState> states_seen() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  // Whether the register lock was held at every frame sent.
  bool lock_held_at_every_frame() const {
    std::lock_guard lock(mutex_);
    return frames_ > 0 && frames_without_lock_ == 0;
  }

  kkt_device::firmware::PortAccess ports;

 private:
  kkt_session::Session watched_session() {
    return kkt_session::Session(
        std::make_unique<WatchedTransport>(test_.kkt.emulator, test_.kkt.clock, [this] { note_frame(); }),
        test_.kkt.clock);
  }

  void note_frame() {
    const auto state = test_.backend.firmware_update->get();
    const bool lock_free = test_.backend.kkt_lock->try_lock().has_value();
    std::lock_guard lock(mutex_);
    ++frames_;
    if (lock_free) ++frames_without_lock_;
    if (state && (states_.empty() || states_.back() != *state)) states_.push_back(*state);
  }

  TestBackend test_;
  mutable std::mutex mutex_;
  std::vector<FirmwareUpdateState> states_;
  int frames_ = 0;
  int frames_without_lock_ = 0;
};

FirmwareUpdateState running(std::uint32_t progress, std::string message) {
  return {"running", progress, std::move(message)};
}

TEST(FirmwareUpdate, GoesThroughEveryStageAndEndsDone) {
  UpdateRig rig("5.0");  // a version that first restarts into the primary firmware
  EXPECT_EQ(rig.backend().firmware_update->get(), std::nullopt) << "no state before any update";
  std::string json;
  write_json(json, rig.backend().firmware_update->get());
  EXPECT_EQ(json, "null");

  const Bytes file = FileBuilder{.version = "5.1", .image = Bytes(1300, 0x5a)}.build();
  boost::asio::io_context context;
  rig.start(context, file, "5.1");
  // Returned at once: the state says so, and nothing has reached the register yet.
  EXPECT_EQ(rig.backend().firmware_update->get(), (FirmwareUpdateState{"running", 0, "Инициализация"}));
  EXPECT_TRUE(rig.kkt().commands().empty());
  context.run();

  EXPECT_EQ(rig.states_seen(),
            (std::vector<FirmwareUpdateState>{running(10, "Подключение к ККТ"), running(20, "Проверка версии прошивки"),
                                              running(30, "Перезагрузка ККТ"), running(40, "Подключение к ККТ"),
                                              running(50, "Запись прошивки"), running(60, "Перезагрузка ККТ"),
                                              running(70, "Подключение к ККТ"), running(80, "Проверка версии прошивки")}));
  const auto final_state = rig.backend().firmware_update->get();
  EXPECT_EQ(final_state, (FirmwareUpdateState{"done", 100, "Прошивка завершена"}));
  json.clear();
  write_json(json, final_state);
  EXPECT_EQ(json, R"({"status":"done","progress":100,"message":"Прошивка завершена"})");

  // The register got the whole file: its header record, then the image in blocks.
  EXPECT_EQ(rig.kkt().state().kkt.firmware_image, Bytes(file.begin() + 2, file.end()));
  EXPECT_EQ(rig.kkt().payloads_of(kBlockCommand).size(), 3u);
  EXPECT_TRUE(rig.backend().kkt_lock->try_lock().has_value()) << "the lock is free again";
}

// While the update runs nobody else gets the register: a second taker of the lock waits until
// the update has ended, and then finds its final state.
TEST(FirmwareUpdate, KeepsTheRegisterLockToItsEnd) {
  UpdateRig rig("5.0");
  boost::asio::io_context context;
  rig.start(context, file_of("5.1"), "5.1");

  std::optional<FirmwareUpdateState> state_at_second_lock;
  std::size_t frames_before_second_lock = 0;
  std::optional<std::string> version_read;
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        auto guard = co_await rig.backend().lock_kkt();
        state_at_second_lock = rig.backend().firmware_update->get();
        frames_before_second_lock = rig.kkt().commands().size();
        auto version = co_await rig.backend().kkt.get_firmware_version();
        if (version) version_read = *version;
      },
      boost::asio::detached);
  context.run();

  EXPECT_TRUE(rig.lock_held_at_every_frame());
  EXPECT_EQ(state_at_second_lock, (FirmwareUpdateState{"done", 100, "Прошивка завершена"}));
  // The update's last command (the version read after the restart) came before the second taker.
  const auto commands = rig.kkt().commands();
  ASSERT_GE(frames_before_second_lock, 2u);
  EXPECT_EQ(commands[frames_before_second_lock - 1], 0x4001);
  EXPECT_EQ(commands.size(), frames_before_second_lock + 1);
  EXPECT_TRUE(version_read) << "the register answers the next operation";
}

// A failure ends as "error" with progress 0 and the failure in the error log; the lock is free
// and the register answers at once, whether the failure came before the register was touched or
// after it was written to.
TEST(FirmwareUpdate, AFailureEndsAsErrorAndFreesTheRegister) {
  struct Case {
    std::string name;
    std::string register_version;
    std::function<void(kkt_device::testing::TestDevice&)> fault;
    std::uint32_t last_stage;
    std::string log_line;
  };
  const std::vector<Case> cases = {
      {"the version read refused", "5.0", [](auto& k) { k.pass(1), k.reply(4, 0); }, 20,
       "error [backend::firmware] Во время прошивки ККТ произошла ошибка: Ошибка ККТ (4)"},
      {"a block refused", "3.0", [](auto& k) { k.pass(5), k.reply(4, 9); }, 50,
       "error [backend::firmware] Во время прошивки ККТ произошла ошибка: Ошибка ККТ (4)"},
      {"an image shorter than its header", "3.0", nullptr, 10,
       "error [backend::firmware] Во время прошивки ККТ произошла ошибка: Ответ ККТ имеет неожиданный размер"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRig rig(c.register_version);
    if (c.fault) c.fault(rig.kkt());
    const Bytes file = c.fault ? FileBuilder{.image = Bytes(700, 1)}.build() : hex("ff 00 01");
    LogCapture log(util::log::Level::info);
    boost::asio::io_context context;
    rig.start(context, file);
    context.run();

    EXPECT_EQ(rig.backend().firmware_update->get(),
              (FirmwareUpdateState{"error", 0, "Во время прошивки ККТ произошла ошибка"}));
    const auto seen = rig.states_seen();
    if (c.fault) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back().progress, c.last_stage);
    }
    EXPECT_EQ(log.lines("error [backend::firmware]"), std::vector<std::string>{c.log_line});
    EXPECT_TRUE(rig.backend().kkt_lock->try_lock().has_value());
    auto answered = TestBackend::run(rig.backend().kkt.get_firmware_version());
    EXPECT_TRUE(answered) << answered.error();
  }
}

TEST(FirmwareUpdate, NoFileFoundState) {
  std::string json;
  write_json(json, no_firmware_state());
  EXPECT_EQ(json, R"({"status":"error","progress":0,"message":"Подходящая прошивка не обнаружена"})");
}

}  // namespace backend::firmware::firmware_tests
