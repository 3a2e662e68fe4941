/*
 * Keeps each synchronisation's latest progress behind a mutex and passes every store to an
 * optional recorder. The two sync-state readers fetch the goods or coworker cell from the service
 * object and log what they return at trace level, in debug_text's form.
 */
#include "backend/sync/progress.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "backend/backend.hpp"
#include "util/log.hpp"

namespace backend::sync {

namespace detail_progress {

// Every trace record from the state readers goes to this logger target, which also appears in the
// captured log lines.
constexpr std::string_view kLogTarget = "backend::sync";

// Shared by both state readers: reads the cell once and logs that same value, so the record always
// matches what is returned.
std::optional<float> traced(const SyncProgress& progress, std::string_view name) {
  const auto value = progress.get();
  auto& log = util::log::get(kLogTarget);
  // Checking the level first means debug_text is only built when trace output is enabled.
  if (log.should_log(spdlog::level::trace)) log.trace("{}() -> {}", name, debug_text(value));
  return value;
}

}  // namespace detail_progress

void SyncProgress::set(std::optional<float> value) {
  std::lock_guard lock(mutex_);
  value_ = value;
  // The recorder runs with the lock held, so it sees stores in the order they happened; calling
  // set or get on this cell from inside it would lock the same mutex again.
  if (recorder_) recorder_(value);
}

std::optional<float> SyncProgress::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SyncProgress::set_recorder(Recorder recorder) {
  std::lock_guard lock(mutex_);
  recorder_ = std::move(recorder);
}

std::string debug_text(std::optional<float> value) {
  if (!value) return "None";
  auto number = fmt::format("{}", *value);
  // fmt writes whole numbers without a point ("30"); the debug form always has one.
  if (number.find_first_not_of("-0123456789") == std::string::npos) number += ".0";
  return "Some(" + number + ")";
}

std::optional<float> sync_get_goods_state(const Backend& backend) {
  return detail_progress::traced(*backend.goods_sync_progress, "sync_get_goods_state");
}

std::optional<float> sync_get_coworkers_state(const Backend& backend) {
  return detail_progress::traced(*backend.coworkers_sync_progress, "sync_get_coworkers_state");
}

}  // namespace backend::sync
