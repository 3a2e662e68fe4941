// The fiscal drive rows and the cash box's current drive.

#include "storage/queries/fiscal_drive.hpp"

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

using fiscal_drive::FiscalDrive;
using test::error_text;

class FiscalDriveQueries : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    // Every test starts with cash boxes 1 and 2 and no drive rows.
    exec("INSERT INTO cashbox (id, number) VALUES (1, 'A'), (2, 'B');");
  }
  // Each row comes back as "id|cashbox_id|number|current", in id order, so the expectations show
  // every column of the table.
  std::vector<std::string> drives() {
    return rows("SELECT id, cashbox_id, number, current FROM fiscal_drive ORDER BY id");
  }
};

TEST_F(FiscalDriveQueries, TheNamedDriveBecomesTheOnlyCurrentOneOfItsCashBox) {
  auto first = wait(fiscal_drive::find_or_create_current(db(), 1, "FN-1"));
  ASSERT_TRUE(first.has_value()) << error_text(first);
  // The first drive of an empty table gets id 1 and comes back already current.
  EXPECT_EQ(*first, (FiscalDrive{1, 1, "FN-1", 1}));
  auto again = wait(fiscal_drive::find_or_create_current(db(), 1, "FN-1"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  // Asking for the same drive again adds no row.
  EXPECT_EQ(drives(), (std::vector<std::string>{"1|1|FN-1|1"}));

  // Another cash box's drive stays current whatever happens to cash box 1.
  ASSERT_TRUE(wait(fiscal_drive::find_or_create_current(db(), 2, "FN-B")).has_value());
  auto second = wait(fiscal_drive::find_or_create_current(db(), 1, "FN-2"));
  ASSERT_TRUE(second.has_value());
  // FN-2 gets id 3 because FN-B of cash box 2 took id 2.
  EXPECT_EQ(*second, (FiscalDrive{3, 1, "FN-2", 1}));
  // FN-1 is cleared to 0, while FN-B keeps current 1 because the clearing update is limited to
  // cash box 1.
  EXPECT_EQ(drives(), (std::vector<std::string>{"1|1|FN-1|0", "2|2|FN-B|1", "3|1|FN-2|1"}));

  auto back = wait(fiscal_drive::find_or_create_current(db(), 1, "FN-1"));
  ASSERT_TRUE(back.has_value());
  // Switching back reuses row 1 rather than inserting a second FN-1 row, and row 3 drops to 0.
  EXPECT_EQ(*back, (FiscalDrive{1, 1, "FN-1", 1}));
  EXPECT_EQ(drives(), (std::vector<std::string>{"1|1|FN-1|1", "2|2|FN-B|1", "3|1|FN-2|0"}));
}

TEST_F(FiscalDriveQueries, TheCurrentDriveAgainWritesNothingButAStrayCurrentDriveIsStillCleared) {
  ASSERT_TRUE(wait(fiscal_drive::find_or_create_current(db(), 1, "FN-1")).has_value());
  // Any write to the table now fails: finding the current drive again must not write.
  exec("CREATE TRIGGER no_update BEFORE UPDATE ON fiscal_drive BEGIN SELECT RAISE(FAIL, 'written'); END;");
  // Success here proves that the early return at the count check ran, since any update would fire
  // the trigger.
  auto again = wait(fiscal_drive::find_or_create_current(db(), 1, "FN-1"));
  ASSERT_TRUE(again.has_value()) << error_text(again);
  EXPECT_EQ(*again, (FiscalDrive{1, 1, "FN-1", 1}));

  // The stray row FN-X (id 2) is a second current drive of cash box 1, so the count is 1 and the
  // update path runs and clears it.
  exec("DROP TRIGGER no_update; INSERT INTO fiscal_drive (cashbox_id, number, current) VALUES (1, 'FN-X', 1);");
  auto cleared = wait(fiscal_drive::find_or_create_current(db(), 1, "FN-1"));
  ASSERT_TRUE(cleared.has_value()) << error_text(cleared);
  EXPECT_EQ(drives(), (std::vector<std::string>{"1|1|FN-1|1", "2|1|FN-X|0"}));
}

TEST_F(FiscalDriveQueries, ANumberUnderTwoCashBoxesHasTwoRowsAndTheNewerIsFound) {
  ASSERT_TRUE(wait(fiscal_drive::find_or_create_current(db(), 2, "FN")).has_value());
  ASSERT_TRUE(wait(fiscal_drive::find_or_create_current(db(), 1, "FN")).has_value());
  // The same number under two cash boxes gets one row per box, and both are current because
  // current is kept per cash box.
  EXPECT_EQ(drives(), (std::vector<std::string>{"1|2|FN|1", "2|1|FN|1"}));

  auto found = wait(fiscal_drive::find_by_number(db(), "FN"));
  ASSERT_TRUE(found.has_value() && found->has_value());
  // find_by_number ignores the cash box and returns the higher id, row 2 of cash box 1.
  EXPECT_EQ(**found, (FiscalDrive{2, 1, "FN", 1}));
  auto missing = wait(fiscal_drive::find_by_number(db(), "none"));
  ASSERT_TRUE(missing.has_value());
  // An unknown number is a success holding an empty optional, not an error.
  EXPECT_FALSE(missing->has_value());
}

TEST_F(FiscalDriveQueries, AFailingStepLeavesThePreviousCurrentDrive) {
  ASSERT_TRUE(wait(fiscal_drive::find_or_create_current(db(), 1, "GOOD")).has_value());
  // The last step (marking the new drive current) is refused after the earlier steps ran.
  exec(R"sql(
    CREATE TRIGGER refuse_bad BEFORE UPDATE OF current ON fiscal_drive
    WHEN NEW.current = 1 AND NEW.number = 'BAD' BEGIN SELECT RAISE(ABORT, 'refused'); END;
  )sql");
  // Before the refusal, the BAD row is inserted with current 0 and GOOD is cleared; rolling back
  // undoes both writes.
  auto bad = wait(fiscal_drive::find_or_create_current(db(), 1, "BAD"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().is<Error::SqlError>());
  EXPECT_EQ(bad.error().text(), "refused");
  EXPECT_EQ(drives(), (std::vector<std::string>{"1|1|GOOD|1"}));
  // The connection left the transaction: the next job writes normally.
  ASSERT_TRUE(wait(fiscal_drive::find_or_create_current(db(), 1, "NEXT")).has_value());
  // NEXT gets id 2: the rolled-back BAD insert left no row behind, and GOOD is cleared as usual.
  EXPECT_EQ(drives(), (std::vector<std::string>{"1|1|GOOD|0", "2|1|NEXT|1"}));
}

}  // namespace
}  // namespace storage
