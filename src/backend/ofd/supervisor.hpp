#pragma once
// What the operator task and the marking-system task share: the supervisor that keeps a task
// running, and the wait between two passes.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string>

#include "util/async.hpp"
#include "util/notify.hpp"

namespace backend::ofd {

// Keeps one task running until it ends normally. While `token` is not cancelled: starts
// `start_task()` as a runtime task of its own, on a strand of the caller's executor (the task's
// coroutines then never run at once on two threads), and waits for it. An
// exception escaping the task is its abnormal end: logged at warn level as "<task> paniking: "
// with the exception's text, and the task is started again at once. A normal end (the task ends
// normally only after cancellation) is logged at debug level as "<task> cancelled" and ends the
// supervisor. With the token already cancelled it returns at once, logging nothing.
// `task` is "ofd task" or "ism task".
boost::asio::awaitable<void> supervise(util::CancellationToken token, std::string task,
                                       std::function<boost::asio::awaitable<void>()> start_task);

// The wait between passes: the first of a fresh timer of `interval`, a wake-up on `wake` and the
// token's cancellation, with no priority among them. False on cancellation.
boost::asio::awaitable<bool> wait_for_pass(const util::CancellationToken& token, const util::Notify& wake,
                                           std::chrono::milliseconds interval);

}  // namespace backend::ofd
