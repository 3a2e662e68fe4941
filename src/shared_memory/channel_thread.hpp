#pragma once
// The body of a channel's server thread: the service keeps each channel open for its whole run,
// one thread per channel, and recreates a channel after any failure so that a broken mapping or
// a failed event never takes it down for good.
//
//   log "Старт сервера общей памяти"                                     (once per thread)
//   loop:  stop flag set?  -> log "Остановка сервера общей памяти", end
//          make a handler, create the server (the legacy one for the v1 channel)
//          serve until the stop flag (-> the test above ends the thread) or an error
//          drop the server; log "Ошибка сервера общей памяти: " + the error, then "Перезапуск"
//          (an exception out of the handler or the server counts as such an error)
//          pause, in slices of at most a second that test the stop flag
//
// Every line is at debug level under `log_target`. The flag is also tested before every creation
// and during the pause, so a thread whose channel cannot be created still ends soon after it.
//
// The seam of the service's three channel threads: their bodies live on the service side (above
// the 1C operations, never in this library) and are this function with a handler of their own;
// wiring() in apps/tessel_service/wiring.cpp lists them as three ChannelThread entries in the
// order v1, v2, v3, and apps/tessel_service links this library. For example:
//
//   void run_server_v2(ServiceContext context, StopFlag stop) {
//     run_channel_thread({.log_target = "tessel_service::shared_mem", .channel = v2::kChannelV2},
//                        [&] { return text_dispatcher(context.clone()); }, *stop);
//   }
//
// with {.channel = v1::LegacyConfig{}} for the v1 thread (same target, the text dispatcher) and
// {.log_target = "tessel_service::shared_mem_3004", .channel = v2::kChannelV3} with the 3.4
// dispatcher for the v3 thread. Each handler factory boxes a fresh clone of the thread's
// ServiceContext as the RequestHandler of one server run. The error texts the thread logs are
// the transport's display texts, which the text protocol's error type carries unchanged.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "shared_memory/channel.hpp"

namespace tessel_shared_memory {

struct ChannelThreadConfig {
  std::string log_target;
  // The chunked channel's name and version, or the legacy channel's.
  std::variant<v2::ChannelConfig, v1::LegacyConfig> channel;
  std::chrono::milliseconds pause{30000};  // between a failure and the next creation
  ServerTimings timings{};
};

// Makes the handler of one server run.
using HandlerFactory = std::function<std::unique_ptr<RequestHandler>()>;

// Runs until `stop` is seen set; never fails.
void run_channel_thread(const ChannelThreadConfig& config, const HandlerFactory& make_handler,
                        const std::atomic<bool>& stop);

}  // namespace tessel_shared_memory
