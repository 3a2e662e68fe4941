/*
 * Fills the service's single start-up list: three shared-memory channel threads, one detached task
 * that starts the update loop, the Kkt and Storage route groups, POST /Marking, and
 * handle_v3004_task as the command handler.
 */
#include "tessel_service/wiring.hpp"

#include "api/v3004/handler.hpp"
#include "backend/update/loop.hpp"
#include "rest_api/kkt_routes/kkt_routes.hpp"
#include "rest_api/marking_routes.hpp"
#include "rest_api/storage_routes/frame.hpp"
#include "shm_server/server_threads.hpp"

namespace tessel_service {

Wiring wiring() {
  Wiring list;
  // Channel threads, in channel order.
  list.channel_threads.push_back({"shared_mem_v1", shared_mem::run_server_v1});
  list.channel_threads.push_back({"shared_mem_v2", shared_mem::run_server_v2});
  list.channel_threads.push_back({"shared_mem_v3", shared_mem_3004::run_server});
  // Detached tasks of the server future.
  list.detached_tasks.push_back([](const ServiceContext& context) {
    backend::update::start(context.service_object, {.runtime = context.runtime});
  });
  // Route slots.
  list.routes.groups.kkt = {rest_api::kkt_routes::get_kkt, rest_api::kkt_routes::post_kkt};
  list.routes.groups.storage = {rest_api::storage_routes::get_storage, rest_api::storage_routes::post_storage};
  list.routes.post_marking = rest_api::marking_routes::post_marking;
  list.one_c = api::handle_v3004_task;
  return list;
}

}  // namespace tessel_service
