// Time of 100 fiscal-drive status exchanges over the pty against kkt-emulator --baud 115200,
// compared with the time the bytes of both directions take on the line (see pty_bench.hpp for the
// counters; here a run is 100 exchanges, and its bytes are the frames' encoded lengths).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kkt_emulator/pty_bench.hpp"
#include "kkt_session/frame_codec.hpp"
#include "kkt_session/session.hpp"

namespace {

using namespace std::chrono_literals;
constexpr int kExchanges = 100;

std::size_t line_length(const kkt_session::codec::Frame& frame) {
    std::vector<std::uint8_t> line;
    kkt_session::codec::FrameCodec::encode(frame, line);
    return line.size();
}

void BM_StatusExchanges(benchmark::State& state) {
    kkt_emulator::testing::PtyEmulator emulator(state, "kkt-bench");
    if (state.error_occurred()) return;
    auto session = kkt_session::Session::new_serial(emulator.link());
    auto open = session.open(5s);
    if (!open) return state.SkipWithError(open.error().debug_string().c_str());

    kkt_emulator::testing::WireTimes times;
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
        times.add(elapsed, bytes);
    }
    times.report(state);
}

BENCHMARK(BM_StatusExchanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
