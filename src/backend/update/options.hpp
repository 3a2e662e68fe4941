#pragma once
// What the update operations take from their surroundings, so that tests can run them in
// milliseconds against a fake back office: the exchanges' bounds and trust store, the nonce and
// clock of the update check, the program whose digest the build checksum holds, and the period of
// the background check. The defaults are the service's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "backend/update/paths.hpp"
#include "backoffice/client.hpp"

namespace backend::update {

struct UpdateOptions {
  // Each exchange with the back office (the check, an archive download) is bounded as a whole,
  // from connecting to the last byte of the answer: 120 s.
  backoffice::ClientOptions client;
  // The nonce of each check request; empty: draw_nonce().
  std::function<std::uint32_t()> nonce;
  // Seconds since 1970-01-01 UTC; empty: the system clock.
  std::function<std::int64_t()> clock;
  // The first file of the build checksum.
  std::filesystem::path program{kRunningProgram};
  // From the end of one background check to the start of the next.
  std::chrono::milliseconds period{std::chrono::seconds(1800)};
  // The runtime the operations run on, when they are tasks it drops at its stop. A step that
  // cannot be interrupted (a file hash, an exchange with the back office) holds it until the
  // waiting task has been handed the step's outcome, so that the step never resumes into a
  // destroyed runtime. Held weakly otherwise: a task's own frame never keeps its runtime.
  std::weak_ptr<const void> runtime;
};

// A number drawn uniformly from 1000000 to 9999998 from the system's unpredictable source.
std::uint32_t draw_nonce();

}  // namespace backend::update
