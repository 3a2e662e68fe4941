// The marking flags of the connected cash box's current drive: read and cleared through the
// session's drive, never another drive's.

#include "backend/marking/shift_state.hpp"

#include <gtest/gtest.h>

#include "backend/test_support.hpp"

namespace backend::marking::shift_state_testing {

using backend::testing::TestBackend;

class ShiftStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drive 2 is the drive the tests connect to and holds 0,1,1,0, while drive 1 holds all ones.
    // Any read or reset that touched the wrong drive therefore shows up in flags().
    tb.exec("INSERT INTO cashbox (id, number) VALUES (1, 'SN-1');"
            "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN-1', 0), (2, 1, 'FN-2', 1);"
            "INSERT INTO marking_shift_state VALUES (1, 1, 1, 1, 1), (2, 0, 1, 1, 0);");
  }
  // Each string is one drive's id and its four flags joined by '|', in drive order, so both rows
  // can be compared in one expectation.
  std::vector<std::string> flags() {
    return tb.rows("SELECT fiscal_drive_id, tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1 "
                   "FROM marking_shift_state ORDER BY fiscal_drive_id");
  }
  TestBackend tb;
};

// With no connect() call, both the read and the save alias fail with the not-connected reply, and
// both rows stay as set up.
TEST_F(ShiftStateTest, WithoutAConnectedCashBoxNothingIsReadOrCleared) {
  auto loaded = TestBackend::run(load_shift_state(tb.backend));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().to_reply(), (ErrorReply{1, "Требуется подключение к кассе.", std::nullopt}));
  auto reset = TestBackend::run(save_shift_state(tb.backend));
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().to_reply().reason, "Требуется подключение к кассе.");
  EXPECT_EQ(flags(), (std::vector<std::string>{"1|1|1|1|1", "2|0|1|1|0"}));
}

TEST_F(ShiftStateTest, TheSessionsDriveIsReadAndClearedAlone) {
  // Connecting to cash box 1 with drive 2 makes drive 2 the session's drive, so its row 0,1,1,0
  // reads back as false,true,true,false.
  tb.backend.session->connect({1, 2});
  auto loaded = TestBackend::run(load_shift_state(tb.backend));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, (MarkingShiftState{false, true, true, false}));

  ASSERT_TRUE(TestBackend::run(reset_shift_state(tb.backend)));
  // Only drive 2's row is zeroed; drive 1 keeps its ones, and a second read gives
  // default-constructed flags.
  EXPECT_EQ(flags(), (std::vector<std::string>{"1|1|1|1|1", "2|0|0|0|0"}));
  EXPECT_EQ(TestBackend::run(load_shift_state(tb.backend)).value(), MarkingShiftState{});
}

TEST_F(ShiftStateTest, ADriveWithoutARowReadsAsNoneAndStaysWithoutOne) {
  tb.exec("INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (3, 1, 'FN-3', 0);");
  // Drive 3 has no row: the read yields nullopt, and the reset succeeds without inserting one.
  tb.backend.session->connect({1, 3});
  EXPECT_EQ(TestBackend::run(load_shift_state(tb.backend)).value(), std::nullopt);
  ASSERT_TRUE(TestBackend::run(reset_shift_state(tb.backend)));
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM marking_shift_state WHERE fiscal_drive_id = 3"), 0);
}

TEST_F(ShiftStateTest, ADatabaseFailureIsAStorageError) {
  tb.backend.session->connect({1, 2});
  // The trigger makes every UPDATE on the table fail with 'locked'. That text surfaces as the
  // storage error's detail, and both rows stay unchanged.
  tb.exec("CREATE TRIGGER no_reset BEFORE UPDATE ON marking_shift_state BEGIN SELECT RAISE(FAIL, 'locked'); END;");
  auto reset = TestBackend::run(reset_shift_state(tb.backend));
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().to_reply(), (ErrorReply{1, "Ошибка БД", "locked"}));
  EXPECT_EQ(flags(), (std::vector<std::string>{"1|1|1|1|1", "2|0|1|1|0"}));
}

}  // namespace backend::marking::shift_state_testing
