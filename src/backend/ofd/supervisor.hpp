#pragma once
// What the operator task and the marking-system task share: the supervisor that keeps a task
// running, and the loop of waits and passes.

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

// Wait, pass, wait, ... until the token is cancelled. Each wait is the first of a fresh timer of
// `interval`, a wake-up on `wake` and the token's cancellation, with no priority among them; the
// first pass comes one interval after the start, or earlier on a wake-up. A wake-up that comes
// while a pass runs is kept: the next wait ends at once, so a document registered after the pass
// last looked at the drive does not wait a whole interval. Wake-ups are listened for all the time,
// so `wake` has one waiter while this runs. Runs on a strand (as supervise() starts the tasks).
boost::asio::awaitable<void> run_passes(const util::CancellationToken& token, const util::Notify& wake,
                                        std::chrono::milliseconds interval,
                                        std::function<boost::asio::awaitable<void>()> pass);

}  // namespace backend::ofd
