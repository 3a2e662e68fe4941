#include "shm_server/server_threads.hpp"

#include "shm_server/dispatch.hpp"
#include "shm_server/dispatch_3004.hpp"
#include "shm_server/request_body.hpp"

namespace tessel_service {

namespace tsm = tessel_shared_memory;

void run_channel(const tsm::ChannelThreadConfig& config, ChannelProtocol protocol, const ServiceContext& context,
                 const std::atomic<bool>& stop) {
  tsm::run_channel_thread(
      config,
      [&]() -> std::unique_ptr<tsm::RequestHandler> {
        // Each handler the loop asks for gets its own clone of the context. The references in the
        // lambda point into run_channel's frame, which lives as long as run_channel_thread runs.
        return protocol == ChannelProtocol::text ? shared_mem::text_handler(context.clone()) : shared_mem_3004::command_handler(context.clone());
      },
      stop);
}

namespace shared_mem {

// Both text channels log under the text protocol's target. They differ only in the channel they
// open: the legacy configuration or kChannelV2.
tsm::ChannelThreadConfig v1_thread_config() { return {.log_target = std::string(kTextLogTarget), .channel = tsm::v1::LegacyConfig{}}; }

tsm::ChannelThreadConfig v2_thread_config() { return {.log_target = std::string(kTextLogTarget), .channel = tsm::v2::kChannelV2}; }

void run_server_v1(ServiceContext context, std::shared_ptr<const std::atomic<bool>> stop) {
  // The shared_ptr parameter keeps the flag alive for the whole run, and the thread only reads it.
  run_channel(v1_thread_config(), ChannelProtocol::text, context, *stop);
}

void run_server_v2(ServiceContext context, std::shared_ptr<const std::atomic<bool>> stop) {
  run_channel(v2_thread_config(), ChannelProtocol::text, context, *stop);
}

}  // namespace shared_mem

namespace shared_mem_3004 {

// The 3004 channel uses kChannelV3 and its own log target.
tsm::ChannelThreadConfig thread_config() { return {.log_target = std::string(kLogTarget), .channel = tsm::v2::kChannelV3}; }

void run_server(ServiceContext context, std::shared_ptr<const std::atomic<bool>> stop) {
  run_channel(thread_config(), ChannelProtocol::command_3004, context, *stop);
}

}  // namespace shared_mem_3004

}  // namespace tessel_service
