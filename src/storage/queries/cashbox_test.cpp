// The cash box row and its cash balance.

#include "storage/queries/cashbox.hpp"

#include <limits>

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

namespace cq = cashbox::queries;
using cashbox::Cashbox;
using test::error_text;

// Each test starts from an empty cashbox table.
class CashboxQueries : public test::QueryTest {};

// Every field is set. The negative cash and the largest value of last that still reads back (one
// more fails, see below) check that edge values come back unchanged.
Cashbox full_cashbox() {
  return Cashbox{.uid = "uid-1",
                 .rnm = "0000000001012345",
                 .number = "00106700000001",
                 .model = "M-1",
                 .inn = "7700000000",
                 .code = "secret-code",
                 .token = "secret-token",
                 .websocket = true,
                 .is_remote = false,
                 .demo = 1,
                 .cash = -250,
                 .last = 4294967295u};
}

TEST_F(CashboxQueries, SavedRowReadsBackByIdAndByNumber) {
  // A record without an id is inserted.
  auto saved = wait(cq::save_cashbox(db(), full_cashbox()));
  ASSERT_TRUE(saved.has_value()) << error_text(saved);
  ASSERT_TRUE(saved->id.has_value());
  auto expected = full_cashbox();
  // The saved record differs from its input only by the new id.
  expected.id = saved->id;
  EXPECT_EQ(*saved, expected);

  auto by_id = wait(cq::get_cashbox(db(), *saved->id));
  ASSERT_TRUE(by_id.has_value()) << error_text(by_id);
  EXPECT_EQ(*by_id, expected);
  auto by_number = wait(cq::find_cashbox_by_number(db(), "00106700000001"));
  ASSERT_TRUE(by_number.has_value() && by_number->has_value());
  EXPECT_EQ(**by_number, expected);
  // The alias must give the same result as find_cashbox_by_number.
  auto by_alias = wait(cq::find_by_number(db(), "00106700000001"));
  ASSERT_TRUE(by_alias.has_value());
  EXPECT_EQ(*by_alias, *by_number);
}

TEST_F(CashboxQueries, AMissingRowIsAFailureByIdAndAbsentByNumber) {
  auto by_id = wait(cq::get_cashbox(db(), 42));
  ASSERT_FALSE(by_id.has_value());
  EXPECT_TRUE(by_id.error().is<Error::SqlError>());
  EXPECT_EQ(by_id.error().text(), "Query returned no rows");
  // An unknown number succeeds with an empty optional.
  auto by_number = wait(cq::find_cashbox_by_number(db(), "nobody"));
  ASSERT_TRUE(by_number.has_value()) << error_text(by_number);
  EXPECT_FALSE(by_number->has_value());
}

TEST_F(CashboxQueries, SavingAKnownIdUpdatesAndADuplicateNumberIsRefused) {
  // Two inserts get consecutive ids.
  auto first = wait(cq::save_cashbox(db(), Cashbox{.number = "A"})).value();
  auto second = wait(cq::save_cashbox(db(), Cashbox{.number = "B"})).value();
  EXPECT_EQ(*second.id, *first.id + 1);

  first.model = "changed";
  first.cash = 700;
  auto updated = wait(cq::save_cashbox(db(), first));
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(*updated, first);
  // Row B keeps a NULL model and a zero cash, the values it got on insert.
  EXPECT_EQ(rows("SELECT number, model, cash FROM cashbox ORDER BY id"),
            (std::vector<std::string>{"A|changed|700", "B|NULL|0"}));

  // With no id this is an insert, and number B is already taken.
  auto clash = wait(cq::save_cashbox(db(), Cashbox{.number = "B"}));
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error().text(), "UNIQUE constraint failed: cashbox.number");
  // The copy has no id and a new number, so it is inserted with uid u. The next save inserts again
  // and clashes on that uid.
  auto uid_clash = first;
  uid_clash.id.reset();
  uid_clash.number = "C";
  uid_clash.uid = "u";
  ASSERT_TRUE(wait(cq::save_cashbox(db(), uid_clash)).has_value());
  uid_clash.number = "D";
  EXPECT_EQ(error_text(wait(cq::save_cashbox(db(), uid_clash))), "UNIQUE constraint failed: cashbox.uid");
  // Rows A, B and C; the two refused saves added nothing.
  EXPECT_EQ(scalar("SELECT count(*) FROM cashbox"), 3);

  // An id without a row is an update of nothing, not a failure.
  auto ghost = wait(cq::save_cashbox(db(), Cashbox{.id = 99, .number = "Z"}));
  ASSERT_TRUE(ghost.has_value());
  EXPECT_EQ(ghost->id, 99);
  EXPECT_EQ(scalar("SELECT count(*) FROM cashbox"), 3);
}

TEST_F(CashboxQueries, CashIsAddedAndSetInsideTheStatement) {
  // Every step checks that row 2 and the row count stay unchanged.
  exec("INSERT INTO cashbox (id, number, cash) VALUES (1, 'A', 1000), (2, 'B', 5);");
  struct Step {
    const char* what;
    bool add;
    std::int64_t cashbox_id, amount, balance_after;
  };
  // The steps build on each other: 1000+500=1500, then 1500-2000=-500, set 300, set 0. Cash box 9
  // has no row, so the last two steps leave row 1 at 0.
  const Step steps[] = {
      {"deposit", true, 1, 500, 1500},
      {"withdrawal below zero", true, 1, -2000, -500},
      {"set", false, 1, 300, 300},
      {"set to zero", false, 1, 0, 0},
      {"add to a cash box without a row", true, 9, 100, 0},
      {"set of a cash box without a row", false, 9, 100, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    auto r = wait(s.add ? cq::add_cash(db(), s.cashbox_id, s.amount) : cq::set_cash(db(), s.cashbox_id, s.amount));
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(scalar("SELECT cash FROM cashbox WHERE id = 1"), s.balance_after);
    EXPECT_EQ(scalar("SELECT cash FROM cashbox WHERE id = 2"), 5);
    EXPECT_EQ(scalar("SELECT count(*) FROM cashbox"), 2);
  }
}

TEST_F(CashboxQueries, ABalanceThatWouldLeaveSixtyFourBitsIsRefusedAndKept) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    std::int64_t balance, amount;
    bool refused;
    std::int64_t balance_after;
  };
  // The refusal depends only on the exact sum: kMin plus 0 fits, but kMin plus -1 does not.
  const Case cases[] = {
      {"up to the largest balance", kMax - 10, 10, false, kMax},
      {"one past the largest", kMax - 10, 11, true, kMax - 10},
      {"the largest change onto 1", 1, kMax, true, 1},
      {"down to the smallest balance", kMin + 10, -10, false, kMin},
      {"one past the smallest", kMin + 10, -11, true, kMin + 10},
      {"the smallest change onto -1", -1, kMin, true, -1},
      {"the smallest change onto 0", 0, kMin, false, kMin},
      {"a large withdrawal from the largest", kMax, kMin, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from one row holding its own balance.
    exec("DELETE FROM cashbox; INSERT INTO cashbox (id, number, cash) VALUES (1, 'A', " + std::to_string(c.balance) +
         ");");
    auto r = wait(cq::add_cash(db(), 1, c.amount));
    EXPECT_EQ(!r.has_value(), c.refused);
    if (!r) {
      EXPECT_EQ(r.error().text(), "cash balance out of range");
    }
    // typeof shows that the value stayed an integer, never a REAL.
    EXPECT_EQ(rows("SELECT typeof(cash), cash FROM cashbox"),
              std::vector<std::string>{"integer|" + std::to_string(c.balance_after)});
  }
}

TEST_F(CashboxQueries, AddingToABalanceStoredInexactlyFailsAndChangesNothing) {
  // A REAL balance makes the integer read fail, so the update never runs.
  exec("INSERT INTO cashbox (id, number, cash) VALUES (1, 'A', 1.5);");
  auto r = wait(cq::add_cash(db(), 1, 100));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(rows("SELECT typeof(cash), cash FROM cashbox"), std::vector<std::string>{"real|1.5"});
}

TEST_F(CashboxQueries, AStoredValueThatDoesNotFitItsFieldFailsTheRead) {
  struct Case {
    const char* update;
    const char* text;
  };
  // Each index is the field's column in the read. demo refuses a negative value, and last refuses
  // one past 4294967295.
  const Case cases[] = {
      {"UPDATE cashbox SET demo = -1", "Integer -1 out of range at index 10"},
      {"UPDATE cashbox SET last = 4294967296", "Integer 4294967296 out of range at index 12"},
      {"UPDATE cashbox SET demo = 'one'", "Invalid column type Text at index: 10, name: demo"},
      {"UPDATE cashbox SET cash = 1.5", "Invalid column type Real at index: 11, name: cash"},
      {"UPDATE cashbox SET token = x'00'", "Invalid column type Blob at index: 7, name: token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.update);
    exec("DELETE FROM cashbox; INSERT INTO cashbox (id, number) VALUES (1, 'A');");
    exec(c.update);
    auto by_id = wait(cq::get_cashbox(db(), 1));
    ASSERT_FALSE(by_id.has_value());
    EXPECT_TRUE(by_id.error().is<Error::SqlError>());
    EXPECT_EQ(by_id.error().text(), c.text);
    // The optional form fails the same way: only a missing row is absent.
    EXPECT_EQ(error_text(wait(cq::find_cashbox_by_number(db(), "A"))), c.text);
  }
}

}  // namespace
}  // namespace storage
