#pragma once
// For benchmarks of the service's core against the kkt-emulator program on its pty: the emulator
// (pty_bench.hpp), a real storage.sqlite in the emulator's scratch folder with its database thread,
// the built-in print templates, and one service object whose register session counts its bytes.
// Members end in reverse order: the service, the database thread, then the emulator.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_emulator/pty_bench.hpp"
#include "printer/renderer.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"

namespace backend::testing {

struct PtyService {
  kkt_emulator::testing::PtyEmulator emulator;
  std::optional<storage::DbThread> db_thread;
  std::optional<Backend> service;
  kkt_emulator::testing::CountingTransport* transport = nullptr;  // owned by the device's session

  // On a failure the benchmark is skipped with its reason (check state.error_occurred()). A
  // `start` state is the emulated register's at start (see PtyEmulator).
  PtyService(benchmark::State& state, std::string_view name, const kkt_emulator::State* start = nullptr)
      : emulator(state, name, start) {
    if (state.error_occurred()) return;
    const auto& dir = emulator.dir();
    auto templates = printer::renderer::init_templates(dir / "templates", printer::renderer::builtin_templates());
    if (!templates) {
      state.SkipWithError("cannot make the print templates");
      return;
    }
    std::filesystem::create_directories(dir / "data");
    auto conn = storage::open(dir / "data");
    if (!conn) {
      state.SkipWithError(("cannot open the database: " + conn.error().text()).c_str());
      return;
    }
    auto started = storage::executor::start(std::move(*conn));
    if (!started) {
      state.SkipWithError("cannot start the database thread");
      return;
    }
    db_thread.emplace(std::move(started->thread));

    auto config = std::make_shared<kkt_config::ConfigStore>(dir / "resources", std::vector<std::string>{});
    kkt_device::Device device(config);
    kkt_emulator::testing::run_sync(device.replace_session(emulator.counting_session(transport)));
    service.emplace(std::make_shared<const template_engine::Registry>(std::move(*templates)), config, device,
                    std::move(started->storage));
  }

  const kkt_device::Device& device() const { return service->kkt.device(); }
};

}  // namespace backend::testing
