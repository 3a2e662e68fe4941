#pragma once
// The start-up list: what the service starts beside its own frame, filled by the modules that
// serve through it. wiring() (wiring.cpp) is the one place a module adds itself:
//   - channel threads: started in order after the service context, each with a clone of it and
//     the stop flag; joined in the same order at shut-down, before the database thread stops;
//   - detached tasks: started by the server future before the initial connect, never joined;
//     they end with the runtime;
//   - route slots: the "Kkt" and "Storage" groups, POST /Marking and the 1C command handler.
// An empty slot leaves its route out.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/service_context.hpp"
#include "service_http/routes.hpp"

namespace tessel_service {

// Set once, by the main thread, when the service shuts down; the channel threads poll it.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

struct ChannelThread {
  // For the failure records of start-up; the thread itself stays unnamed.
  std::string name;
  // Serves until `stop` is set, then returns. Runs on a thread of its own; an exception ends
  // this thread only.
  std::function<void(ServiceContext context, StopFlag stop)> run;
};

// Starts a task of its own on the context's runtime and returns at once.
using DetachedTask = std::function<void(const ServiceContext& context)>;

// Runs one 1C command message (the request body, UTF-8) on a clone of the context made for the
// request, and gives the reply envelope's text. Never fails.
using OneCHandler = std::function<boost::asio::awaitable<std::string>(ServiceContext context, std::string request)>;

struct Wiring {
  std::vector<ChannelThread> channel_threads;
  std::vector<DetachedTask> detached_tasks;
  http::RouteSlots routes;
  OneCHandler one_c;
};

// The service's own list.
Wiring wiring();

}  // namespace tessel_service
