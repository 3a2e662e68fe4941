// The marking flags of a fiscal drive: merged during a shift, read and cleared at its closing.

#include "storage/queries/marking_shift_state.hpp"

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

namespace ms = marking_shift_state;
using ms::MarkingShiftState;
using test::error_text;

// Drives 1 and 2 both belong to cash box 1, with numbers FN-1 and FN-2. Neither has a marking row
// at the start.
class MarkingShiftStateQueries : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    exec(R"sql(
      INSERT INTO cashbox (id, number) VALUES (1, 'A'), (2, 'B');
      INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN-1', 1), (2, 1, 'FN-2', 0);
    )sql");
  }
  // A failed read fails the test and returns absent, so the failure is reported rather than
  // passing silently as "no row".
  std::optional<MarkingShiftState> flags(std::int64_t drive) {
    auto r = wait(ms::get(db(), drive));
    EXPECT_TRUE(r.has_value()) << error_text(r);
    return r ? *r : std::nullopt;
  }
};

// `none` has all four flags clear and `all` has all four set; both are used as merge inputs and as
// expected states.
constexpr MarkingShiftState none{};
constexpr MarkingShiftState all{true, true, true, true};

TEST_F(MarkingShiftStateQueries, AMergeSetsFlagsAndNeverClearsOne) {
  EXPECT_EQ(flags(1), std::nullopt);

  struct Step {
    const char* what;
    MarkingShiftState merged, after;
  };
  // The steps run in order on drive 1, each on top of the last. Merging `none` first still creates
  // a row of zeros, and every later merge only adds flags.
  const Step steps[] = {
      {"all clear creates an all-clear row", none, none},
      {"tag2113_bit0", {.tag2113_bit0 = true}, {.tag2113_bit0 = true}},
      {"tag2112_bit1 beside it", {.tag2112_bit1 = true}, {.tag2112_bit1 = true, .tag2113_bit0 = true}},
      {"all clear changes nothing", none, {.tag2112_bit1 = true, .tag2113_bit0 = true}},
      {"a set flag set again", {.tag2113_bit0 = true}, {.tag2112_bit1 = true, .tag2113_bit0 = true}},
      {"the rest", {.tag2112_bit2 = true, .tag2113_bit1 = true}, all},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(wait(ms::merge(db(), 1, s.merged)).has_value());
    EXPECT_EQ(flags(1), s.after);
  }
  EXPECT_EQ(flags(2), std::nullopt);
  // Only drive 1 has a row: its fiscal_drive_id followed by the four flags, all set. Drive 2 got
  // none.
  EXPECT_EQ(rows("SELECT * FROM marking_shift_state"), (std::vector<std::string>{"1|1|1|1|1"}));
}

TEST_F(MarkingShiftStateQueries, ResetClearsTheRowButKeepsIt) {
  ASSERT_TRUE(wait(ms::merge(db(), 1, all)).has_value());
  ASSERT_TRUE(wait(ms::reset(db(), 1)).has_value());
  EXPECT_EQ(flags(1), none);
  ASSERT_TRUE(wait(ms::reset_flags(db(), 2)).has_value());
  EXPECT_EQ(flags(2), std::nullopt);
  EXPECT_EQ(wait(ms::get_flags(db(), 1)).value(), none);
}

TEST_F(MarkingShiftStateQueries, AnyNonZeroIntegerIsASetFlag) {
  // The raw values 2 and -1 read as true and 0 as false. Column order is the table's: the drive
  // id, then the four flags.
  exec("INSERT INTO marking_shift_state VALUES (2, 2, 0, -1, 0);");
  EXPECT_EQ(flags(2), (MarkingShiftState{.tag2112_bit1 = true, .tag2113_bit0 = true}));
  // A text value fails the whole read; index 1 is tag2112_bit2's place in get's select.
  exec("UPDATE marking_shift_state SET tag2112_bit2 = 'yes';");
  EXPECT_EQ(error_text(wait(ms::get(db(), 2))), "Invalid column type Text at index: 1, name: tag2112_bit2");
}

TEST_F(MarkingShiftStateQueries, ADriveIdWithoutADriveRowIsRefused) {
  // No drive row 9 exists.
  auto r = wait(ms::merge(db(), 9, all));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::SqlError>());
  EXPECT_EQ(r.error().text(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT count(*) FROM marking_shift_state"), 0);
}

TEST_F(MarkingShiftStateQueries, MergeByNumberTakesTheNewestRowOfTheNumber) {
  // Drive 3 of cash box 2 shares number FN-1 with drive 1. The test expects the merge to land on
  // drive 3, not drive 1.
  exec("INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (3, 2, 'FN-1', 1);");
  ASSERT_TRUE(wait(ms::merge_by_fiscal_drive_number(db(), "FN-1", {.tag2113_bit1 = true})).has_value());
  EXPECT_EQ(flags(3), (MarkingShiftState{.tag2113_bit1 = true}));
  EXPECT_EQ(flags(1), std::nullopt);

  auto unknown = wait(ms::merge_by_fiscal_drive_number(db(), "FN-9", all));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(), "Query returned no rows");
  // After the unknown number, the count stays at the one row written before.
  EXPECT_EQ(scalar("SELECT count(*) FROM marking_shift_state"), 1);
}

}  // namespace
}  // namespace storage
