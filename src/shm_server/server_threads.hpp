#pragma once
// The bodies of the service's three channel threads, one per channel, each serving for the
// service's whole run and recreating its channel after a failure (shared_memory/channel_thread.hpp
// tells the loop, its log lines and its pause):
//
//   thread                              channel                           handler          log target
//   shared_mem::run_server_v1           "ormix_tessel_ext_shared_mem"     text protocol    tessel_service::shared_mem
//   shared_mem::run_server_v2           "ormix_tessel_ext_shared_mem_v2"  text protocol    tessel_service::shared_mem
//   shared_mem_3004::run_server         "ormix_tessel_ext_shared_mem_v3"  interface 3.4    tessel_service::shared_mem_3004
//
// Each takes the context start-up gave it and the shared stop flag, and returns once it has
// seen the flag set. Every server run serves a fresh clone of the context. wiring() lists them
// in this order; start-up starts them in it and joins them in it before the database stops.

#include <atomic>
#include <memory>

#include "api/service_context.hpp"
#include "shared_memory/channel_thread.hpp"

namespace tessel_service {

namespace shared_mem {

void run_server_v1(ServiceContext context, std::shared_ptr<const std::atomic<bool>> stop);
void run_server_v2(ServiceContext context, std::shared_ptr<const std::atomic<bool>> stop);

// The thread configurations of the two text channels (tests shorten their pause and waits).
tessel_shared_memory::ChannelThreadConfig v1_thread_config();
tessel_shared_memory::ChannelThreadConfig v2_thread_config();

}  // namespace shared_mem

namespace shared_mem_3004 {

void run_server(ServiceContext context, std::shared_ptr<const std::atomic<bool>> stop);

tessel_shared_memory::ChannelThreadConfig thread_config();

}  // namespace shared_mem_3004

// What a channel's requests are.
enum class ChannelProtocol { text, command_3004 };

// The thread body of `config`, whose handlers serve clones of `context` by `protocol`.
void run_channel(const tessel_shared_memory::ChannelThreadConfig& config, ChannelProtocol protocol,
                 const ServiceContext& context, const std::atomic<bool>& stop);

}  // namespace tessel_service
