#pragma once
// For tests and benchmarks: a coroutine of the register's side run to its end from plain code.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <utility>

namespace kkt_emulator::testing {

// Runs `operation` on an io_context of its own until it completes, and gives its result.
template <class T>
T run_sync(boost::asio::awaitable<T> operation) {
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(context, std::move(operation), boost::asio::use_future);
  context.run();
  return future.get();
}

}  // namespace kkt_emulator::testing
