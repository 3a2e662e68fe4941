#include "shared_memory/channel_thread.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "shared_memory/legacy_server.hpp"
#include "shared_memory/server.hpp"
#include "util/log.hpp"

namespace tessel_shared_memory {
namespace detail_channel_thread {

// One server run: create, then serve until the flag or an error. Success means the flag was seen.
template <class Server, class Create>
std::expected<void, Error> run_once(Create create, const std::atomic<bool>& stop) {
  std::expected<Server, Error> server = create();
  if (!server) return std::unexpected(server.error());
  while (!stop.load()) {
    if (auto served = server->serve(stop); !served) return std::unexpected(served.error());
  }
  return {};
}

// One server run with any exception turned into a transport failure: a failure of one request
// (its handler threw, memory ran out) costs a restart of the channel, never the channel thread.
template <class Run>
std::expected<void, Error> run_guarded(Run run) {
  try {
    return run();
  } catch (const std::exception& error) {
    return std::unexpected(Error{Error::Kind::Other, std::string("exception: ") + error.what()});
  } catch (...) {
    return std::unexpected(Error{Error::Kind::Other, "an unknown exception"});
  }
}

void pause(std::chrono::milliseconds length, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + length;
  while (!stop.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::seconds(1)));
  }
}

}  // namespace detail_channel_thread

using namespace detail_channel_thread;

void run_channel_thread(const ChannelThreadConfig& config, const HandlerFactory& make_handler,
                        const std::atomic<bool>& stop) {
  auto& log = util::log::get(config.log_target);
  log.debug("Старт сервера общей памяти");
  for (;;) {
    if (stop.load()) break;
    std::expected<void, Error> run = run_guarded([&] { return std::visit(
        [&](const auto& channel) -> std::expected<void, Error> {
          using Channel = std::decay_t<decltype(channel)>;
          if constexpr (std::is_same_v<Channel, v1::LegacyConfig>) {
            return run_once<v1::SharedMemoryServer>(
                [&] { return v1::SharedMemoryServer::create(make_handler(), channel, config.timings); }, stop);
          } else {
            return run_once<v2::SharedMemoryServer>(
                [&] { return v2::SharedMemoryServer::create(channel, make_handler(), config.timings); }, stop);
          }
        },
        config.channel); });
    if (run) break;
    log.debug("Ошибка сервера общей памяти: {}", run.error().display());
    log.debug("Перезапуск");
    pause(config.pause, stop);
  }
  log.debug("Остановка сервера общей памяти");
}

}  // namespace tessel_shared_memory
