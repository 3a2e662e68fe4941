// The update state kept as a global setting of a real database: loading, saving, an unreadable
// stored text, a database that refuses writes; and the postponement and information operations
// over it.

#include "backend/update/state.hpp"

#include <gtest/gtest.h>

#include <string>

#include "backend/test_support.hpp"
#include "backend/update/install.hpp"
#include "util/log_capture.hpp"

namespace backend::update::detail_state_test {

using backend::testing::TestBackend;

// Reads the raw stored text straight from the table, so tests check what was written without going
// through load_state. "cashbox_id IS NULL" selects the global row.
constexpr std::string_view kQuery = "SELECT value FROM setting WHERE key = 'storage_update_state' AND cashbox_id IS NULL";

// Release "42" is plain and "43" is critical; the fields follow UpdateStateRelease's order.
UpdateState sample() {
  UpdateState state;
  state.current_version = "4.0.2";
  state.releases = {{"42", "md5", "4.1.0", "note", "false", "false"}, {"43", "md5b", "4.2.0", "crit", "true", "false"}};
  return state;
}

// Writes to the setting table fail from now on.
void refuse_writes(TestBackend& tb) {
  // Both triggers abort, so a save fails whether it inserts a new row or updates an existing one.
  tb.exec(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON setting BEGIN SELECT RAISE(ABORT, 'read-only for the test'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON setting BEGIN SELECT RAISE(ABORT, 'read-only for the test'); END;");
}

TEST(UpdateState, NothingStoredGivesAFreshStateSilently) {
  TestBackend tb;
  util::log::LogCapture log;
  EXPECT_EQ(TestBackend::run(load_state(tb.backend)), UpdateState{});
  EXPECT_TRUE(log.lines().empty());
  // An empty result shows that load_state did not store the fresh state it returned.
  EXPECT_TRUE(tb.rows(std::string(kQuery)).empty());  // a load never writes
}

TEST(UpdateState, SavedStateIsStoredAsItsCompactTextAndLoadsBack) {
  TestBackend tb;
  ASSERT_TRUE(TestBackend::run(save_state(tb.backend, sample())));
  EXPECT_EQ(tb.rows(std::string(kQuery)), std::vector<std::string>{write_state(sample())});
  EXPECT_EQ(TestBackend::run(load_state(tb.backend)), sample());
  // The last save replaces the whole record.
  ASSERT_TRUE(TestBackend::run(save_state(tb.backend, UpdateState{})));
  EXPECT_EQ(tb.rows(std::string(kQuery)), std::vector<std::string>{write_state(UpdateState{})});
}

TEST(UpdateState, AnUnreadableStoredTextGivesAFreshStateUntilTheNextSave) {
  TestBackend tb;
  // The unreadable text is inserted directly, bypassing save_state.
  tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (NULL, 'storage_update_state', 'no json here')");
  util::log::LogCapture log;
  EXPECT_EQ(TestBackend::run(load_state(tb.backend)), UpdateState{});
  const auto debug = log.lines("debug [backend::update::structures]");
  EXPECT_EQ(debug.size(), 1u);
  EXPECT_EQ(log.lines("error"), std::vector<std::string>{"error [backend::update] Ошибка при получении состояния "
                                                         "обновлений: Ошибка при десериализации состояния"});
  EXPECT_EQ(log.lines().size(), 2u);
  // Loading leaves the unreadable text in place; only the save below replaces it.
  EXPECT_EQ(tb.rows(std::string(kQuery)), std::vector<std::string>{"no json here"});

  ASSERT_TRUE(TestBackend::run(save_state(tb.backend, sample())));
  EXPECT_EQ(tb.rows(std::string(kQuery)), std::vector<std::string>{write_state(sample())});
}

TEST(UpdateState, AFailedSaveKeepsThePreviousRecord) {
  TestBackend tb;
  ASSERT_TRUE(TestBackend::run(save_state(tb.backend, sample())));
  refuse_writes(tb);
  util::log::LogCapture log;
  // A fresh state would differ from the stored sample, so a successful write would be visible.
  auto saved = TestBackend::run(save_state(tb.backend, UpdateState{}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().debug_string(), Error::business("Ошибка при сохранении состояния обновлений").debug_string());
  const auto errors = log.lines("error [backend::update] Ошибка при сохранении состояния обновлений: ");
  EXPECT_EQ(errors.size(), 1u);
  // The sample stored by the first save is still there.
  EXPECT_EQ(tb.rows(std::string(kQuery)), std::vector<std::string>{write_state(sample())});
}

TEST(UpdateState, PostponingSavesInEveryCase) {
  TestBackend tb;
  ASSERT_TRUE(TestBackend::run(save_state(tb.backend, sample())));
  // A critical release and an unknown id: saved unchanged.
  for (const std::string id : {"43", "44", "42\n"}) {
    ASSERT_TRUE(TestBackend::run(remind_later(tb.backend, id))) << id;
    EXPECT_EQ(TestBackend::run(load_state(tb.backend)), sample()) << id;
  }
  ASSERT_TRUE(TestBackend::run(remind_later(tb.backend, "42")));
  auto expected = sample();
  // Only release "42", at index 0, becomes postponed.
  expected.releases[0].remind_later = "true";
  EXPECT_EQ(TestBackend::run(load_state(tb.backend)), expected);

  // With nothing stored, the fresh state is stored.
  TestBackend fresh;
  ASSERT_TRUE(TestBackend::run(remind_later(fresh.backend, "1")));
  // Even with nothing stored and nothing to change, remind_later stores the fresh state's text.
  EXPECT_EQ(fresh.rows(std::string(kQuery)), std::vector<std::string>{write_state(UpdateState{})});

  refuse_writes(tb);
  // With writes refused, remind_later passes on save_state's business error unchanged.
  EXPECT_EQ((TestBackend::run(remind_later(tb.backend, "42")).error()).debug_string(), Error::business("Ошибка при сохранении состояния обновлений").debug_string());
}

TEST(UpdateState, InformationReadsTheStoredState) {
  TestBackend tb;
  // With nothing stored, the information is a default UpdateInfo.
  EXPECT_EQ(TestBackend::run(update_info(tb.backend)), UpdateInfo{});
  ASSERT_TRUE(TestBackend::run(save_state(tb.backend, sample())));
  const auto info = TestBackend::run(update_info(tb.backend));
  EXPECT_EQ(info.current_version, "4.0.2");
  // "43" is the first critical release and so is offered: its id reads as 43 and critical is true,
  // while updates lists both releases.
  EXPECT_EQ(info.last_update_id, 43u);
  EXPECT_EQ(info.last_update_version, "4.2.0");
  EXPECT_TRUE(info.critical);
  EXPECT_EQ(info.updates.size(), 2u);
}

}  // namespace backend::update::detail_state_test
