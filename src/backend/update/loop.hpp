#pragma once
// The background update check: one run right after the service starts, then one run each period
// (30 minutes) after the previous run has ended, for the whole life of the service.

#include <boost/asio/awaitable.hpp>

#include "backend/backend.hpp"
#include "backend/update/options.hpp"
#include "backend/update/structures.hpp"

namespace backend::update {

// One run: under the update lock, the state is loaded, checked with the back office, the outcome
// recorded (a success clears both failure texts, a failure keeps "message (cause)" in the field
// of its kind and clears the other) and saved. Never fails: failures are logged and recorded.
boost::asio::awaitable<UpdateState> run_check(Backend backend, UpdateOptions options = {});

// Runs forever: a run, the period, a run, ...
boost::asio::awaitable<void> check_loop(Backend backend, UpdateOptions options = {});

// Starts check_loop as a task of its own on the service object's executor; nothing waits for it
// and it ends with the runtime. The service passes that runtime as `options.runtime`, so that a
// step in flight when the runtime stops (a file hash, an exchange) never resumes into a destroyed
// one.
void start(Backend backend, UpdateOptions options = {});

}  // namespace backend::update
