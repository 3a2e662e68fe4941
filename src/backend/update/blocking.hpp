#pragma once
// Blocking work of the update operations (file hashes, the unpacking) on the blocking pool, with
// the runtime of the awaiting task kept alive until the task has been handed the outcome: the
// work cannot be interrupted, and a service that stops meanwhile must not have its runtime
// destroyed under a completion still to be delivered. Without a runtime to keep it behaves like
// util::run_blocking.

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/async.hpp"

namespace backend::update::detail_blocking {

// fn() on the blocking pool; an exception from fn is rethrown to the awaiting task.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_kept(F fn, std::weak_ptr<const void> runtime) {
  using Value = std::invoke_result_t<F>;
  using Outcome = std::variant<std::monostate, Value, std::exception_ptr>;
  auto outcome = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Outcome)>(
      [&fn, &runtime](auto handler) {
        auto resume = util::detail::complete_from_blocking<Outcome>(std::move(handler));
        util::detail::blocking_job_posted();
        boost::asio::post(util::detail::blocking_pool(), [fn = std::move(fn), resume = std::move(resume),
                                                          kept = runtime.lock()]() mutable {
          Outcome result;
          try {
            result.template emplace<1>(fn());
          } catch (...) {
            result.template emplace<2>(std::current_exception());
          }
          resume(std::move(result));
          resume = nullptr;  // its hold on the runtime's work goes while the runtime is kept
          kept.reset();
          util::detail::blocking_job_finished();
        });
      },
      boost::asio::use_awaitable);
  if (outcome.index() == 2) std::rethrow_exception(std::get<2>(outcome));
  co_return std::move(std::get<1>(outcome));
}

}  // namespace backend::update::detail_blocking
