// The synchronisation progress cell: its debug text and the state readers' trace records.

#include "backend/sync/progress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::sync::progress_tests {
namespace {

// The cases cover the empty value, whole numbers that gain ".0", and fractions that are printed
// unchanged.
TEST(SyncProgress, DebugTextAlwaysShowsAFraction) {
  struct Case {
    std::optional<float> value;
    const char* text;
  };
  // 10 + 45/7 is 16.4285714…; the shortest float text is "16.428572", which already has a point,
  // so nothing is appended.
  for (const auto& c : std::vector<Case>{{std::nullopt, "None"},
                                         {0.0f, "Some(0.0)"},
                                         {30.0f, "Some(30.0)"},
                                         {12.5f, "Some(12.5)"},
                                         {10.0f + 45.0f / 7.0f, "Some(16.428572)"},
                                         {100.0f, "Some(100.0)"}}) {
    EXPECT_EQ(debug_text(c.value), c.text);
  }
}

// The recorder is removed before the last store. That store still changes the value (7) but does
// not reach the recorder, so `seen` ends with the clearing store (nullopt).
TEST(SyncProgress, TheRecorderSeesEveryStoreInOrder) {
  SyncProgress progress;
  EXPECT_EQ(progress.get(), std::nullopt);
  std::vector<std::optional<float>> seen;
  progress.set_recorder([&seen](std::optional<float> value) { seen.push_back(value); });
  progress.set(0.0f);
  progress.set(50.0f);
  progress.set(std::nullopt);
  progress.set_recorder({});
  progress.set(7.0f);
  EXPECT_EQ(seen, (std::vector<std::optional<float>>{0.0f, 50.0f, std::nullopt}));
  EXPECT_EQ(progress.get(), std::optional<float>(7.0f));
}

// The first goods read happens before any store, so it returns and logs None. The cells are then
// written directly, and each reader call adds exactly one trace line, in call order.
TEST(SyncProgress, TheStateReadersTraceTheirValue) {
  backend::testing::TestBackend tb;
  util::log::LogCapture log;
  EXPECT_EQ(sync_get_goods_state(tb.backend), std::nullopt);
  tb.backend.goods_sync_progress->set(30.0f);
  tb.backend.coworkers_sync_progress->set(4.0f);
  EXPECT_EQ(sync_get_goods_state(tb.backend), std::optional<float>(30.0f));
  EXPECT_EQ(sync_get_coworkers_state(tb.backend), std::optional<float>(4.0f));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"trace [backend::sync] sync_get_goods_state() -> None",
                                                   "trace [backend::sync] sync_get_goods_state() -> Some(30.0)",
                                                   "trace [backend::sync] sync_get_coworkers_state() -> Some(4.0)"}));
}

}  // namespace
}  // namespace backend::sync::progress_tests
