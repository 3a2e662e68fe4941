// Time of 100 fiscal-drive status exchanges over the pty against kkt-emulator --baud 115200,
// compared with the time the bytes of both directions take on a 115200 baud line (10 bits a
// byte). The counter "ratio" is the measured time over that wire time, for all runs together;
// "best_ratio" is that of the fastest run of 100 exchanges (least disturbed by other load).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kkt_session/frame_codec.hpp"
#include "kkt_session/session.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr int kBaud = 115200;
constexpr int kExchanges = 100;

std::size_t line_length(const kkt_session::codec::Frame& frame) {
    std::vector<std::uint8_t> line;
    kkt_session::codec::FrameCodec::encode(frame, line);
    return line.size();
}

void BM_StatusExchanges(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("kkt-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto link = (dir / "kkt").string();
    std::string program = KKT_EMULATOR_PROGRAM;
    std::string baud = std::to_string(kBaud);
    std::array<char*, 6> argv{program.data(), const_cast<char*>("--link"), const_cast<char*>(link.c_str()),
                              const_cast<char*>("--baud"), baud.data(), nullptr};
    int out[2];
    if (::pipe(out) != 0) return state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        return state.SkipWithError("cannot start kkt-emulator");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* ready = ::fdopen(out[0], "r");
    std::array<char, 512> line{};
    if (!::fgets(line.data(), line.size(), ready)) return state.SkipWithError("kkt-emulator did not start");

    auto session = kkt_session::Session::new_serial(link);
    auto open = session.open(5s);
    if (!open) return state.SkipWithError(open.error().debug_string().c_str());

    double measured = 0;
    double wire = 0;
    double best_ratio = 1e9;
    for (auto _ : state) {
        std::size_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kExchanges; ++i) {
            auto answer = open->execute(kkt_session::Request{0x3002, {}, 5s, 5s});
            if (!answer) return state.SkipWithError(answer.error().debug_string().c_str());
            const auto id = session.frame_id();
            bytes += line_length({id, 0x30, 0x02, {}}) + line_length({id, answer->code, answer->klass, answer->payload});
        }
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        const double run_wire = static_cast<double>(bytes) * 10.0 / kBaud;
        measured += elapsed;
        wire += run_wire;
        best_ratio = std::min(best_ratio, elapsed / run_wire);
    }
    state.counters["wire_ms"] = benchmark::Counter(wire * 1000 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(measured / wire);
    state.counters["best_ratio"] = benchmark::Counter(best_ratio);

    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::fclose(ready);
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_StatusExchanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
