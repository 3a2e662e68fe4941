#include "tessel_service/wiring.hpp"

#include "backend/update/loop.hpp"

namespace tessel_service {

Wiring wiring() {
  Wiring list;
  // Channel threads, in channel order.
  // Detached tasks of the server future.
  list.detached_tasks.push_back([](const ServiceContext& context) {
    backend::update::start(context.service_object, {.runtime = context.runtime});
  });
  // Route slots: list.routes.groups.kkt, list.routes.groups.storage, list.routes.post_marking;
  // the 1C command handler: list.one_c.
  return list;
}

}  // namespace tessel_service
