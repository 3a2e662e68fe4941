#pragma once

// For benchmarks of the 1C operations against the kkt-emulator program on its pty: the service
// context over `PtyService`'s service on a runtime of its own, with device 0 opened.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "api/runtime.hpp"
#include "api/service_context.hpp"
#include "api/shared_commands.hpp"
#include "backend/document/missing.hpp"
#include "backend/pty_service_bench.hpp"
#include "util/async.hpp"

namespace tessel_service::api::testing {

struct PtyContext {
  std::shared_ptr<tessel_service::Runtime> runtime;
  std::optional<ServiceContext> context;

  // False with the benchmark's error set when the runtime does not start or "open" fails.
  bool start_context(benchmark::State& state, backend::Backend& service) {
    auto started = tessel_service::Runtime::start(2);
    if (!started) {
      state.SkipWithError(started.error().c_str());
      return false;
    }
    runtime = *started;
    context.emplace(service, runtime, util::CancellationToken{});
    // No missing-documents pass after a connect: its reads would join the measured exchanges.
    auto& flag = *service.missing_documents;
    if (const auto pass = flag.begin_pass()) flag.end_pass(*pass, true);
    if (const auto opened = runtime->block_on(api::open(*context)); !opened.starts_with(R"({"status":"ok")")) {
      state.SkipWithError(opened.c_str());
      return false;
    }
    return true;
  }
};

}  // namespace tessel_service::api::testing
