#include "api/runtime.hpp"

#include <exception>
#include <system_error>

#include "util/log.hpp"

namespace tessel_service {

namespace detail_runtime {

// A worker serves the context until it is stopped. A task that ends with an exception nobody
// awaits (a detached spawn) surfaces here; it is logged and the worker goes on serving, so one
// faulty task never shrinks the pool.
void serve(const std::shared_ptr<Context>& context) {
  for (;;) {
    try {
      context->run();
      return;
    } catch (const std::exception& e) {
      util::log::get("tessel_service").error("runtime task failed: {}", e.what());
    } catch (...) {
      util::log::get("tessel_service").error("runtime task failed: unknown exception");
    }
  }
}

}  // namespace detail_runtime

Runtime::Runtime()
    : context_(std::make_shared<detail_runtime::Context>()), work_(std::in_place, context_->get_executor()) {}

std::expected<std::shared_ptr<Runtime>, std::string> Runtime::start(std::size_t threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  std::shared_ptr<Runtime> runtime(new Runtime());  // nobody else sees it yet: no lock needed
  runtime->threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      // Each worker holds the context too, so a worker left to end by itself never returns into
      // a destroyed context.
      runtime->threads_.emplace_back([context = runtime->context_] { detail_runtime::serve(context); });
    } catch (const std::system_error& e) {
      runtime->thread_count_ = runtime->threads_.size();
      return std::unexpected(std::string(e.what()));  // the destructor stops the started ones
    }
  }
  runtime->thread_count_ = threads;
  return runtime;
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    threads = std::move(threads_);
  }
  work_.reset();
  context_->stop();
  bool on_a_worker = false;
  for (auto& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
      on_a_worker = true;
    } else {
      thread.join();
    }
  }
  // A worker shutting its own runtime down is still inside a task of it: the queued work goes
  // when that worker lets go of the context.
  if (!on_a_worker) context_->drop_queued_work();
}

}  // namespace tessel_service
