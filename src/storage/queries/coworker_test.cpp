// Coworkers of a cash box, their roles and permissions, and the default coworker's copies.

#include "storage/queries/coworker.hpp"

#include <algorithm>

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

namespace wq = coworker::queries;
using coworker::Coworker;
using coworker::RoleR;
using test::error_text;

// The fixture adds cash boxes 1 to 3 and coworkers 10 to 13 on top of the base data. Cash box 1
// holds 10, 11 and 12, cash box 2 holds 13, and cash box 3 has nobody. Of these, only 11 and 13
// are active.
class CoworkerQueries : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    // Coworker 1 is the default coworker of a new file: role owner, def 1, every section.
    exec(R"sql(
      INSERT INTO cashbox (id, number) VALUES (1, 'A'), (2, 'B'), (3, 'C');
      INSERT INTO coworker (id, backoffice_id, role_id, firstname, lastname, login, code, is_internet_cashier, def,
                            active) VALUES
        (10, 100, 1, 'Olga', 'Owner', 'olga', '0001', 0, 0, 0),
        (11, NULL, 3, 'Ivan', NULL, 'ivan', '1111', 1, 0, 1),
        (12, NULL, 3, 'Petr', NULL, 'petr', '2222', 0, 0, 0),
        (13, NULL, 3, 'Anna', NULL, 'anna', '3333', 0, 0, 1);
      INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (1, 10), (1, 11), (1, 12), (2, 13);
      INSERT INTO coworker_section (coworker_id, section_id) VALUES (11, 12), (11, 13), (11, 1);
    )sql");
  }
  // The list queries have no order by, so login lists are sorted before they are compared. A
  // coworker without a login shows as "?".
  static std::vector<std::string> logins(const std::vector<Coworker>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.login.value_or("?"));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(CoworkerQueries, OwnerIsFoundWhateverItsActiveFlag) {
  auto owner = wait(wq::find_owner(db(), 1));
  ASSERT_TRUE(owner.has_value() && owner->has_value()) << error_text(owner);
  EXPECT_EQ(**owner, (Coworker{.id = 10,
                               .backoffice_id = 100,
                               .role_id = 1,
                               .firstname = "Olga",
                               .lastname = "Owner",
                               .login = "olga",
                               .code = "0001",
                               .def = 0,
                               .active = 0}));
  // Cash box 2 has coworkers but no owner; cash box 3 has nobody.
  EXPECT_EQ(wait(wq::find_owner(db(), 2)).value(), std::nullopt);
  // Cash box 3 has no cashbox_coworker rows at all, so the owner join finds nothing.
  EXPECT_EQ(wait(wq::find_owner(db(), 3)).value(), std::nullopt);
}

TEST_F(CoworkerQueries, AnAccessCodeFindsOnlyAnActiveCoworkerOfTheCashBox) {
  struct Case {
    std::int64_t cashbox;
    const char* code;
    std::optional<std::int64_t> id;
  };
  // Each case gives the expected id, or nullopt when no coworker should match. The empty code
  // matches nobody, because no coworker has an empty code.
  const Case cases[] = {
      {1, "1111", 11},            // active, linked
      {1, "2222", std::nullopt},  // inactive
      {1, "3333", std::nullopt},  // active, but of cash box 2
      {2, "3333", 13},           {1, "9999", std::nullopt}, {1, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cashbox) + " " + c.code);
    auto r = wait(wq::find_by_code(db(), c.cashbox, c.code));
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // Reducing the result to an id or nullopt makes a wrong match and a missing one fail the same
    // comparison.
    EXPECT_EQ(r->has_value() ? (*r)->id : std::nullopt, c.id);
  }
  auto ivan = wait(wq::find_by_code(db(), 1, "1111")).value().value();
  EXPECT_TRUE(ivan.is_internet_cashier);
  // A NULL backoffice_id reads back as nullopt, and is_internet_cashier 1 reads back as true.
  EXPECT_EQ(ivan.backoffice_id, std::nullopt);
}

TEST_F(CoworkerQueries, ById) {
  EXPECT_EQ(wait(wq::find_by_id(db(), 1, 12)).value().login, "petr");
  auto elsewhere = wait(wq::find_by_id(db(), 2, 12));
  ASSERT_FALSE(elsewhere.has_value());
  // Coworker 12 exists but is linked only to cash box 1, so asking cash box 2 for it is an
  // SqlError, not an empty result.
  EXPECT_TRUE(elsewhere.error().is<Error::SqlError>());
  EXPECT_EQ(elsewhere.error().text(), "Query returned no rows");
}

TEST_F(CoworkerQueries, ListsWithAndWithoutInactiveCoworkers) {
  EXPECT_EQ(logins(wait(wq::list_by_cashbox(db(), 1)).value()), (std::vector<std::string>{"ivan", "olga", "petr"}));
  EXPECT_EQ(logins(wait(wq::list_active_by_cashbox(db(), 1)).value()), (std::vector<std::string>{"ivan"}));
  EXPECT_EQ(logins(wait(wq::active_coworkers(db(), 2)).value()), (std::vector<std::string>{"anna"}));
  EXPECT_TRUE(wait(wq::list_by_cashbox(db(), 3)).value().empty());

  // A row that does not fit the record fails the whole list.
  exec("UPDATE coworker SET def = -1 WHERE id = 12;");
  // Index 11 in the shared column list is def (id is 0, backoffice_id 1, and so on up to def at
  // 11). A single unreadable row turns the whole list into this error.
  EXPECT_EQ(error_text(wait(wq::list_by_cashbox(db(), 1))), "Integer -1 out of range at index 11");
}

TEST_F(CoworkerQueries, PermissionsAreSectionKeys) {
  auto keys = wait(wq::section_keys(db(), 11)).value();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"check", "check_view", "operations"}));
  EXPECT_TRUE(wait(wq::permissions(db(), 12)).value().empty());
  // The base data gives coworker 1, the template, 20 sections.
  EXPECT_EQ(wait(wq::section_keys(db(), 1)).value().size(), 20u);
}

TEST_F(CoworkerQueries, RolesByIdAndTheOwnerRole) {
  // Role 3 is read whole: id, key and display name.
  EXPECT_EQ(wait(coworker::role::get_role(db(), 3)).value(), (RoleR{3, "cashier", "Кассир"}));
  EXPECT_EQ(error_text(wait(coworker::role::get_role(db(), 9))), "Query returned no rows");
  EXPECT_EQ(wait(coworker::role::owner_role_id(db())).value(), 1);
  exec("UPDATE role SET key = 'founder' WHERE key = 'owner';");
  auto none = wait(coworker::role::owner_role_id(db()));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "Query returned no rows");
}

TEST_F(CoworkerQueries, AttachingCopiesTheDefaultCoworkerWithItsPermissions) {
  const auto template_before = rows("SELECT * FROM coworker WHERE id = 1");
  // Cash box 3 starts with no coworkers, so after the call the copy is its only member.
  ASSERT_TRUE(wait(wq::attach_default_coworker(db(), 3)).has_value());

  auto staff = wait(wq::list_by_cashbox(db(), 3)).value();
  ASSERT_EQ(staff.size(), 1u);
  const auto& copy = staff[0];
  // Id 14 is the next after rows 1 and 10 to 13. Every other field comes from the template, except
  // def, which is forced to 0, and active, which is forced to 1.
  EXPECT_EQ(copy,
            (Coworker{.id = 14, .role_id = 1, .firstname = "Администратор", .login = "owner", .def = 0, .active = 1}));
  // Ordering by id compares the copied section rows in the order they were inserted.
  EXPECT_EQ(rows("SELECT section_id FROM coworker_section WHERE coworker_id = 14 ORDER BY id"),
            rows("SELECT section_id FROM coworker_section WHERE coworker_id = 1 ORDER BY id"));
  // The template stays as it was and belongs to no cash box.
  EXPECT_EQ(rows("SELECT * FROM coworker WHERE id = 1"), template_before);
  EXPECT_EQ(scalar("SELECT count(*) FROM cashbox_coworker WHERE coworker_id = 1"), 0);

  // Each call adds one more copy.
  ASSERT_TRUE(wait(wq::link_default_coworker(db(), 3)).has_value());
  EXPECT_EQ(wait(wq::list_by_cashbox(db(), 3)).value().size(), 2u);
  // The second copy gets id 15 and again all 20 of the template's sections.
  EXPECT_EQ(scalar("SELECT count(*) FROM coworker_section WHERE coworker_id = 15"), 20);
}

TEST_F(CoworkerQueries, AttachingFailsWholly) {
  struct Case {
    const char* what;
    const char* setup;
    std::int64_t cashbox;
    const char* text;
  };
  // Each case fails at a different step: the template lookup, the cash box link insert, or the
  // last section insert.
  const Case cases[] = {
      {"no default coworker", "UPDATE coworker SET def = 0 WHERE id = 1;", 3, "Query returned no rows"},
      {"no such cash box", "", 9, "FOREIGN KEY constraint failed"},
      // The last permission row cannot be copied: the copy and its link must go as well.
      {"a permission that fails to copy",
       "CREATE TRIGGER refuse_last BEFORE INSERT ON coworker_section WHEN NEW.section_id = 20 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
       3, "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The "no such cash box" case needs no setup, so its setup string is empty.
    exec(c.setup);
    // Counts are taken after the setup, so they measure only what the failing call might have
    // written.
    const auto coworkers = scalar("SELECT count(*) FROM coworker");
    const auto links = scalar("SELECT count(*) FROM cashbox_coworker");
    const auto sections = scalar("SELECT count(*) FROM coworker_section");
    auto r = wait(wq::attach_default_coworker(db(), c.cashbox));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<Error::SqlError>());
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(scalar("SELECT count(*) FROM coworker"), coworkers);
    EXPECT_EQ(scalar("SELECT count(*) FROM cashbox_coworker"), links);
    EXPECT_EQ(scalar("SELECT count(*) FROM coworker_section"), sections);
    // The first case clears the template's def flag, so it is set again to let the next cases get
    // past the template lookup.
    exec("UPDATE coworker SET def = 1 WHERE id = 1;");
  }
}

}  // namespace
}  // namespace storage
