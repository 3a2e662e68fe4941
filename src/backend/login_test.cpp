// Cashier sign-in over a real database: the owner code, a coworker's access code, the sign-in
// without a code, the start-up sign-in, the reply record's JSON, the salt from config.toml and
// what the log may show.

#include "backend/login.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/security.hpp"
#include "backend/test_support.hpp"
#include "backend/utils.hpp"
#include "kkt_config/records.hpp"
#include "util/log_capture.hpp"

namespace backend::login_test {

using storage::coworker::CoworkerR;
using storage::coworker::RoleR;
using testing::TestBackend;

// The cash box that prepare connects to. Every sign-in case expects the session to stay connected
// to it, whether the sign-in succeeds or not.
constexpr std::int64_t kCashbox = 7;
// A second cash box with a number of its own. Its coworkers, even its owner, must never be found
// from kCashbox.
constexpr std::int64_t kOtherCashbox = 8;
constexpr std::string_view kNumber = "00000000000000012345";
constexpr std::string_view kOwnerCode = "27337";  // of kNumber under the built-in salt
constexpr std::int64_t kEarlierCashier = 1;         // signed in before each case

// One coworker row and its link to a cash box.
struct Staff {
  // Primary key of the coworker row. The sign-in cases also compare the signed-in id against it.
  std::int64_t id = 0;
  // Role key that add_staff looks up in the role table. A key with no row there leaves role_id
  // NULL through the subquery.
  std::string_view role = "cashier";
  // The access code. nullopt stores SQL NULL, which the cases keep apart from an empty string.
  std::optional<std::string_view> code;
  // Stored in the active column. With 0, no sign-in path in the cases below picks the coworker.
  int active = 1;
  // The cash box this coworker is linked to through cashbox_coworker. That link, not the coworker
  // row, ties a coworker to a cash box.
  std::int64_t cashbox = kCashbox;
};

// Renders an optional text as an SQL literal. nullopt becomes NULL, and each single quote is
// doubled, so O'Hara becomes 'O''Hara'.
std::string sql_text(std::optional<std::string_view> text) {
  if (!text) return "NULL";
  std::string out = "'";
  for (char c : *text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Inserts one coworker row and one link row. The first name is built from the id; the JSON test
// later expects that text for coworker 10.
void add_staff(TestBackend& tb, const Staff& staff) {
  const auto id = std::to_string(staff.id);
  tb.exec("INSERT INTO coworker (id, role_id, firstname, code, active) VALUES (" + id +
          ", (SELECT id FROM role WHERE key = " + sql_text(staff.role) + "), 'Сотрудник " + id + "', " +
          sql_text(staff.code) + ", " + std::to_string(staff.active) + ")");
  // Without this link the coworker exists but belongs to no cash box, so no lookup from the
  // connected cash box finds it.
  tb.exec("INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (" + std::to_string(staff.cashbox) + ", " +
          id + ")");
}

// Two cash boxes with `staff`, the first connected and the seeded coworker 1 signed in, so that
// a refused sign-in can be seen to leave the earlier cashier in place.
void prepare(TestBackend& tb, const std::vector<Staff>& staff, std::optional<std::string_view> number = kNumber) {
  // The code and token columns hold marker texts. The log test searches the log for them, so they
  // must differ from anything the log prints.
  tb.exec("INSERT INTO cashbox (id, number, code, token) VALUES (" + std::to_string(kCashbox) + ", " +
          sql_text(number) + ", 'cashbox-code-secret', 'cashbox-token-secret')");
  tb.exec("INSERT INTO cashbox (id, number) VALUES (" + std::to_string(kOtherCashbox) + ", '00000000000000054321')");
  for (const auto& s : staff) add_staff(tb, s);
  // Connecting comes after the inserts, because a sign-in reads the connected cash box's row from
  // the database.
  tb.backend.session->connect({kCashbox, 1});
  tb.backend.session->set_coworker(kEarlierCashier);
}

// Folds any error from current_id into nullopt. The result can then be compared with an optional
// expected cashier and printed with value_or.
std::optional<std::int64_t> signed_in(const TestBackend& tb) {
  auto id = tb.backend.session->current_id();
  if (!id) return std::nullopt;
  return *id;
}

// A refusal must be a business error, not a storage or config error. Its reply must carry code 1,
// this exact text and no third field.
void expect_refused(const Error& error) {
  ASSERT_NE(error.get<Error::BusinessError>(), nullptr) << error;
  EXPECT_EQ(error.to_reply(), (ErrorReply{1, "Не найден активный сотрудник с данным кодом доступа", std::nullopt}));
}

// Only the code and the reason are checked, so the reply's third field may carry whatever detail
// the storage error has.
void expect_storage_error(const Error& error) {
  ASSERT_NE(error.get<storage::Error>(), nullptr) << error;
  auto reply = error.to_reply();
  EXPECT_EQ(reply.code, 1u);
  EXPECT_EQ(reply.reason, "Ошибка БД");
}

// ---------------------------------------------------------------------------------------------
// The owner code.

TEST(OwnerCode, GoldenCodesUnderTheBuiltInSalt) {
  // The empty number's code comes back in the sign-in case for a cash box whose number is NULL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "30580"},
      {"00000000000000012345", "27337"},
      {"12345", "16476"},
  };
  for (const auto& [number, code] : cases) {
    EXPECT_EQ(utils::md5_hex(number, security::kDefaultOwnerCodeSalt), code) << number;
  }
  // Changing only the salt changes the code, which shows that the salt takes part in the digest.
  EXPECT_NE(utils::md5_hex("12345", "pepper"), "16476");
}

TEST(OwnerCode, FirstFiveDecimalDigitsOfTheDigestAsABigEndianNumber) {
  // Builds a 16-byte digest that is zero except at the given positions. Each case can then place a
  // chosen big-endian number in the last bytes.
  auto digest = [](std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    std::array<std::uint8_t, 16> d{};
    for (auto [at, value] : bytes) d[at] = value;
    return d;
  };
  // Its declaration leaves the bytes unset, so fill sets every byte before use.
  std::array<std::uint8_t, 16> all_ones;
  all_ones.fill(0xFF);
  // Worked example: bytes 14 and 15 set to 0x30 and 0x39 make 0x3039 = 12345, five digits kept
  // whole. 0x01E240 = 123456 loses its last digit.
  const std::pair<std::array<std::uint8_t, 16>, std::string_view> cases[] = {
      {digest({}), "0"},                                // no leading zeros, and shorter than five
      {digest({{15, 0xD2}, {14, 0x04}}), "1234"},       // below 10000: the whole decimal text
      {digest({{15, 0x39}, {14, 0x30}}), "12345"},      // exactly five
      {digest({{15, 0x40}, {14, 0xE2}, {13, 0x01}}), "12345"},  // 123456 cut to five
      {digest({{0, 0x01}}), "13292"},                   // 2^120 = 1329227995784915872903807060280344576
      {all_ones, "34028"},                              // 2^128 - 1 = 340282366920938463463374607431768211455
  };
  for (const auto& [bytes, code] : cases) EXPECT_EQ(utils::detail::owner_code_of_digest(bytes), code);
}

// A failed read is reported through EXPECT_TRUE, and then a marker text is returned. The caller's
// comparison therefore fails too, instead of the test stopping.
std::string salt_of(const TestBackend& tb) {
  auto salt = security::owner_code_salt(*tb.backend.config);
  EXPECT_TRUE(salt) << salt.error();
  return salt.value_or("<failed>");
}

TEST(OwnerCodeSalt, ConfiguredInTheSecuritySectionElseBuiltIn) {
  // A fresh backend has no security section, so the built-in salt applies.
  TestBackend tb;
  EXPECT_EQ(salt_of(tb), "moqvelbrund");

  // A section written from a default SecurityConfig still falls back to the built-in salt. An
  // absent salt field thus behaves like an absent section.
  ASSERT_TRUE(tb.backend.config->write_section(kkt_config::kSecuritySection, kkt_config::SecurityConfig{}));
  EXPECT_EQ(salt_of(tb), "moqvelbrund");

  ASSERT_TRUE(tb.backend.config->write_section(kkt_config::kSecuritySection,
                                               kkt_config::SecurityConfig{.owner_code_salt = "pepper"}));
  EXPECT_EQ(salt_of(tb), "pepper");

  // A broken section is an error, never a silent return to the built-in salt.
  ASSERT_TRUE(tb.backend.config->write_table(kkt_config::kSecuritySection, toml::table{{"owner_code_salt", 5}}));
  // An integer where the salt text belongs makes owner_code_salt fail with a ConfigError.
  auto broken = security::owner_code_salt(*tb.backend.config);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().get<kkt_config::ConfigError>(), nullptr) << broken.error();
}

TEST(OwnerCodeSalt, AConfiguredSaltGivesAnotherOwnerCodeToBothSignIns) {
  // The owner code under the test salt. The assertion guards against both salts giving the same
  // five digits, which would make the refusal below prove nothing.
  const std::string salted = utils::md5_hex(kNumber, "pepper");
  ASSERT_NE(salted, kOwnerCode);
  {
    TestBackend tb;
    prepare(tb, {{.id = 10, .role = "owner"}});
    ASSERT_TRUE(tb.backend.config->write_section(kkt_config::kSecuritySection,
                                                 kkt_config::SecurityConfig{.owner_code_salt = "pepper"}));
    // Under the configured salt, the code computed with the built-in salt is no owner code. No
    // coworker holds it either, so it is refused.
    auto refused = TestBackend::run(tb.backend.login(std::string(kOwnerCode)));
    ASSERT_FALSE(refused);
    expect_refused(refused.error());
    auto owner = TestBackend::run(tb.backend.login(salted));
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(owner->id, 10);

    // A broken section refuses the sign-in before anybody is looked up.
    tb.backend.session->set_coworker(kEarlierCashier);
    // The earlier cashier is set again first, because the owner's sign-in replaced it. A broken
    // salt section then fails with a ConfigError, and the session keeps that cashier.
    ASSERT_TRUE(tb.backend.config->write_table(kkt_config::kSecuritySection, toml::table{{"owner_code_salt", 5}}));
    auto broken = TestBackend::run(tb.backend.login(salted));
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().get<kkt_config::ConfigError>(), nullptr) << broken.error();
    EXPECT_EQ(signed_in(tb), kEarlierCashier);
  }
  {
    // Without an owner the start-up sign-in looks the salted code up.
    TestBackend tb;
    // Coworker 11 holds the code under the built-in salt and 12 the code under the configured
    // salt. The start-up sign-in must pick 12.
    prepare(tb, {{.id = 11, .code = std::string_view(kOwnerCode)}, {.id = 12, .code = salted}});
    ASSERT_TRUE(tb.backend.config->write_section(kkt_config::kSecuritySection,
                                                 kkt_config::SecurityConfig{.owner_code_salt = "pepper"}));
    ASSERT_TRUE(TestBackend::run(tb.backend.system_login()));
    EXPECT_EQ(signed_in(tb), 12);
  }
}

// ---------------------------------------------------------------------------------------------
// Who signs in.

struct SignInCase {
  std::string_view name;
  std::vector<Staff> staff;
  std::optional<std::string> code;  // absent: the start-up sign-in
  std::optional<std::int64_t> cashier;  // absent: refused
  // The cash box number that prepare stores. nullopt stores NULL, and the owner code of such a
  // cash box is that of the empty text.
  std::optional<std::string_view> number = kNumber;
};

// A std::string copy of the owner code. It is needed where a case's code is an optional string or
// is joined with white space.
const std::string kOwner(kOwnerCode);

TEST(SignIn, WhoSignsInWithWhichCode) {
  // The cases fix the rules of both sign-ins. A typed code is trimmed of Unicode white space but
  // keeps inner spaces. The owner code signs in this cash box's active owner first, else the
  // active coworker holding that code. The empty code signs in only when the owner is the sole
  // active coworker. The start-up sign-in takes the owner, else the active holder of the owner
  // code.
  const std::vector<SignInCase> cases = {
      {"access code", {{.id = 10, .code = "4321"}, {.id = 11, .code = "5555"}}, "4321", 10},
      {"access code within Unicode white space",
       {{.id = 10, .code = "4321"}},
       "\xC2\xA0\t4321\xE2\x80\x83 \xE3\x80\x80",
       10},
      {"white space inside the code stays", {{.id = 10, .code = "43 21"}}, " 43 21\n", 10},
      {"wrong code", {{.id = 10, .code = "4321"}}, "4322", std::nullopt},
      {"inactive coworker", {{.id = 10, .code = "4321", .active = 0}}, "4321", std::nullopt},
      {"coworker of another cash box",
       {{.id = 10, .code = "4321", .cashbox = kOtherCashbox}},
       "4321",
       std::nullopt},
      {"owner code signs in the owner although it has a code of its own",
       {{.id = 10, .role = "owner", .code = "1111"}, {.id = 11, .code = "2222"}},
       kOwner,
       10},
      {"owner code within white space", {{.id = 10, .role = "owner"}}, "  " + kOwner + "\t", 10},
      {"the owner's own code", {{.id = 10, .role = "owner", .code = "1111"}}, "1111", 10},
      {"owner code without owner: the coworker holding that code",
       {{.id = 11, .code = std::string_view(kOwnerCode)}, {.id = 12, .code = "2222"}},
       kOwner,
       11},
      {"owner code without owner nor holder", {{.id = 11, .code = "2222"}}, kOwner, std::nullopt},
      {"owner of another cash box is no owner here",
       {{.id = 10, .role = "owner", .cashbox = kOtherCashbox}},
       kOwner,
       std::nullopt},
      {"owner code of a cash box without a number is that of the empty text",
       {{.id = 10, .role = "owner"}},
       "30580",
       10,
       std::nullopt},
      {"inactive owner is not signed in by the owner code",
       {{.id = 10, .role = "owner", .active = 0}},
       kOwner,
       std::nullopt},
      {"inactive owner: the coworker holding the owner code",
       {{.id = 10, .role = "owner", .active = 0}, {.id = 11, .code = std::string_view(kOwnerCode)}},
       kOwner,
       11},
      {"empty code: the owner as the only active coworker",
       {{.id = 10, .role = "owner"}, {.id = 11, .code = "2222", .active = 0}},
       "",
       10},
      {"white space only is the empty code", {{.id = 10, .role = "owner"}}, " \xC2\xA0 ", 10},
      {"empty code: two active coworkers",
       {{.id = 10, .role = "owner"}, {.id = 11, .code = "2222"}},
       "",
       std::nullopt},
      {"empty code: the only active coworker is no owner", {{.id = 11, .code = "2222"}}, "", std::nullopt},
      {"empty code: nobody", {}, "", std::nullopt},
      {"empty code: the owner is inactive", {{.id = 10, .role = "owner", .active = 0}}, "", std::nullopt},
      {"empty code never matches a coworker without a code", {{.id = 11, .code = ""}}, "", std::nullopt},
      {"start-up: the owner", {{.id = 10, .role = "owner", .code = "1111"}, {.id = 11}}, std::nullopt, 10},
      {"start-up: no owner, the coworker holding the owner code",
       {{.id = 11, .code = "2222"}, {.id = 12, .code = std::string_view(kOwnerCode)}},
       std::nullopt,
       12},
      {"start-up: no owner nor holder", {{.id = 11, .code = "2222"}}, std::nullopt, std::nullopt},
      {"start-up: the holder must be active",
       {{.id = 12, .code = std::string_view(kOwnerCode), .active = 0}},
       std::nullopt,
       std::nullopt},
      {"start-up: inactive owner", {{.id = 10, .role = "owner", .active = 0}}, std::nullopt, std::nullopt},
      {"start-up: inactive owner, the coworker holding the owner code",
       {{.id = 10, .role = "owner", .active = 0}, {.id = 12, .code = std::string_view(kOwnerCode)}},
       std::nullopt,
       12},
      {"start-up: owner of another cash box", {{.id = 10, .role = "owner", .cashbox = kOtherCashbox}}, std::nullopt,
       std::nullopt},
  };
  // Each case gets a fresh backend, so no coworker rows or session state carry over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend tb;
    prepare(tb, c.staff, c.number);
    std::optional<Error> error;
    std::optional<std::int64_t> answered;
    if (c.code) {
      auto result = TestBackend::run(tb.backend.login(*c.code));
      if (result) answered = result->id;
      else error = result.error();
    } else {
      // The start-up sign-in returns no coworker, so only the session shows whom it chose.
      auto result = TestBackend::run(tb.backend.system_login());
      if (!result) error = result.error();
    }
    if (c.cashier) {
      EXPECT_FALSE(error) << *error;
      if (c.code) {
        EXPECT_EQ(answered, c.cashier);
      }
      EXPECT_EQ(signed_in(tb), c.cashier);
    } else {
      // On failure, the message prints whom the session holds, or 0 when nobody is signed in.
      EXPECT_TRUE(error) << "signed in " << signed_in(tb).value_or(0);
      if (error) expect_refused(*error);
      // A refusal must leave the cashier who was signed in before the attempt, not clear the
      // session.
      EXPECT_EQ(signed_in(tb), kEarlierCashier);
    }
    // Neither sign-in may change the connected cash box or its second value, whether it succeeds
    // or fails.
    EXPECT_EQ(tb.backend.session->current(), (Current{kCashbox, 1}));
  }
}

TEST(SignIn, BeforeAConnectNeitherSignInRuns) {
  // Without prepare, the session is never connected.
  TestBackend tb;
  tb.exec("INSERT INTO cashbox (id, number) VALUES (7, '" + std::string(kNumber) + "')");
  add_staff(tb, {.id = 10, .role = "owner"});
  const ErrorReply not_connected{1, "Требуется подключение к кассе.", std::nullopt};
  // Both the owner code and the empty code are refused with the same not-connected reply as the
  // start-up sign-in.
  for (const std::string& code : {kOwner, std::string()}) {
    auto result = TestBackend::run(tb.backend.login(code));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_reply(), not_connected);
  }
  auto startup = TestBackend::run(tb.backend.system_login());
  ASSERT_FALSE(startup);
  EXPECT_EQ(startup.error().to_reply(), not_connected);
  // No coworker was ever set, and none of the refused sign-ins set one.
  EXPECT_EQ(tb.backend.session->current_id(), std::unexpected(SessionError::NotLoggedIn));
}

TEST(SignIn, AnUnreadableCashboxRowLeavesTheSessionAsItWas) {
  TestBackend tb;
  prepare(tb, {{.id = 10, .role = "owner"}});
  // Connecting to an id with no cashbox row makes the read of the current cash box fail with a
  // storage error.
  tb.backend.session->connect({99, 1});  // no such row
  // Set again after the reconnect, so the session holds a known cashier whatever connect did to
  // it.
  tb.backend.session->set_coworker(kEarlierCashier);
  auto typed = TestBackend::run(tb.backend.login(kOwner));
  ASSERT_FALSE(typed);
  expect_storage_error(typed.error());
  auto startup = TestBackend::run(tb.backend.system_login());
  ASSERT_FALSE(startup);
  expect_storage_error(startup.error());
  // Both the typed and the start-up sign-in fail without changing who is signed in.
  EXPECT_EQ(signed_in(tb), kEarlierCashier);
}

TEST(SignIn, AFailedSearchLeavesTheSessionAsItWas) {
  // The owner lookup and the code lookup both join the link table.
  TestBackend tb;
  prepare(tb, {{.id = 10, .role = "owner"}, {.id = 11, .code = "4321"}});
  // Renaming the link table makes every query that joins it fail, while the coworker rows stay in
  // place.
  tb.exec("ALTER TABLE cashbox_coworker RENAME TO cashbox_coworker_gone");
  // Covers the owner code, an access code and the start-up sign-in. Each must fail with a storage
  // error and leave the earlier cashier.
  for (const std::optional<std::string>& code : {std::optional<std::string>(kOwner), std::optional<std::string>("4321"),
                                                 std::optional<std::string>()}) {
    std::optional<Error> error;
    if (code) {
      auto result = TestBackend::run(tb.backend.login(*code));
      if (!result) error = result.error();
    } else {
      auto result = TestBackend::run(tb.backend.system_login());
      if (!result) error = result.error();
    }
    ASSERT_TRUE(error) << code.value_or("start-up");
    expect_storage_error(*error);
    EXPECT_EQ(signed_in(tb), kEarlierCashier);
  }
}

TEST(SignIn, AFailureReadingPermissionsOrRoleIsReturnedWithTheCashierSignedIn) {
  // Each fault hits data that is read only after the coworker is chosen: the admin role row, or
  // the section table behind permissions. Foreign keys are switched off around the delete so that
  // the role row can go although coworker 10 refers to it.
  const std::pair<std::string_view, std::string_view> faults[] = {
      {"role row removed", "PRAGMA foreign_keys = OFF; DELETE FROM role WHERE key = 'admin'; PRAGMA foreign_keys = ON;"},
      {"permissions unreadable", "ALTER TABLE section RENAME TO section_gone"},
  };
  for (const auto& [name, sql] : faults) {
    SCOPED_TRACE(name);
    TestBackend tb;
    prepare(tb, {{.id = 10, .role = "admin", .code = "4321"}});
    tb.exec(std::string(sql));
    auto result = TestBackend::run(tb.backend.login("4321"));
    ASSERT_FALSE(result);
    expect_storage_error(result.error());
    // The session already holds coworker 10 when the read fails, so the cashier stays signed in
    // although the call returns an error. The log test shows that the session write comes before
    // the permission read.
    EXPECT_EQ(signed_in(tb), 10);
  }
}

// ---------------------------------------------------------------------------------------------
// The reply record.

TEST(CoworkerJson, KeysInOrderNullsWrittenRoleNestedPermissionsAnArray) {
  // The empty record writes every optional field as null, the role always as an object with empty
  // texts, and permissions as an empty array. The second record shows a quote and a backslash
  // escaped, an empty middle name kept as "" rather than null, and Cyrillic written as is.
  const std::pair<CoworkerR, std::string_view> cases[] = {
      {CoworkerR{}, R"({"id":null,"role":{"id":null,"key":"","name":""},"firstName":null,"lastName":null,)"
                    R"("middleName":null,"login":null,"phone":null,"inn":null,"permissions":[]})"},
      {CoworkerR{.id = 12,
                 .role = RoleR{.id = 3, .key = "cashier", .name = "Кассир"},
                 .first_name = "Анна",
                 .last_name = "O\"Hara\\",
                 .middle_name = "",
                 .login = "anna",
                 .phone = "+79990000000",
                 .inn = "7700000000",
                 .permissions = {"operations", "shift"}},
       R"({"id":12,"role":{"id":3,"key":"cashier","name":"Кассир"},"firstName":"Анна","lastName":"O\"Hara\\",)"
       R"("middleName":"","login":"anna","phone":"+79990000000","inn":"7700000000",)"
       R"("permissions":["operations","shift"]})"},
  };
  for (const auto& [record, json] : cases) {
    // The prefix checks that write_json appends to the string rather than replacing it.
    std::string out = "prefix:";
    write_json(out, record);
    EXPECT_EQ(out, "prefix:" + std::string(json));
  }
}

TEST(CoworkerJson, TheSignedInOwnerWithRoleAndPermissionsFromTheDatabase) {
  TestBackend tb;
  // Coworker 10 is the owner, signed in by the owner code although it holds a code of its own.
  // Coworker 11 gets no permission links.
  prepare(tb, {{.id = 10, .role = "owner", .code = "1111"}, {.id = 11, .code = "2222"}});
  tb.exec("UPDATE coworker SET lastname = 'Петров', login = 'petrov', phone = '+70000000001' WHERE id = 10");
  // Section ids 9 and 1 are linked out of order. The expected permission order is therefore taken
  // from the database, not assumed.
  tb.exec("INSERT INTO coworker_section (coworker_id, section_id) VALUES (10, 9), (10, 1)");
  auto owner = TestBackend::run(tb.backend.login(kOwner));
  ASSERT_TRUE(owner) << owner.error();
  std::string out;
  write_json(out, *owner);
  // Permissions come in the query's order.
  auto keys = tb.rows(
      "SELECT s.key FROM section s JOIN coworker_section cs ON cs.section_id = s.id WHERE cs.coworker_id = 10");
  // Both links must resolve to sections, or the expected text below cannot be built.
  ASSERT_EQ(keys.size(), 2u);
  // Role id 1 and its name come from the seeded role table. The middle name and the INN were never
  // set, so they print as null.
  EXPECT_EQ(out, R"({"id":10,"role":{"id":1,"key":"owner","name":"Владелец кабинета"},"firstName":"Сотрудник 10",)"
                 R"("lastName":"Петров","middleName":null,"login":"petrov","phone":"+70000000001","inn":null,)"
                 R"("permissions":[")" +
                     keys[0] + R"(",")" + keys[1] + R"("]})");

  auto cashier = TestBackend::run(tb.backend.login("2222"));
  ASSERT_TRUE(cashier) << cashier.error();
  // Coworker 11 has no coworker_section rows, so its permissions are empty. Its role is the seeded
  // cashier role with id 3.
  EXPECT_EQ(cashier->permissions, std::vector<std::string>{});
  EXPECT_EQ(cashier->role, (RoleR{.id = 3, .key = "cashier", .name = "Кассир"}));
}

// ---------------------------------------------------------------------------------------------
// The log.

struct LogCase {
  std::string_view name;
  std::vector<Staff> staff;
  std::optional<std::string> code;  // absent: the start-up sign-in
  std::vector<std::string> lines;   // a line ending in "…" matches by its start
};

TEST(SignInLog, RecordsInOrderUnderTheConnectTarget) {
  // Every trace line of a sign-in starts with this prefix. The closing debug line has another
  // level and is written out in full.
  const std::string t = "trace [backend::connect] Backend::login(): ";
  // The cases fix the order of steps. A typed code reads the cash box and computes the owner code
  // before looking anyone up. The start-up sign-in looks for the owner first and computes the code
  // only when there is none. A refused empty code ends right after the refusal, with no closing
  // line.
  const std::vector<LogCase> cases = {
      {"owner code without owner",
       {{.id = 11, .code = std::string_view(kOwnerCode)}},
       kOwner,
       {t + "Получаем идентификатор текущей кассы", t + "7", t + "Находим в БД текущую кассу",
        t + "Cashbox { id: 7, …", t + "Рассчитываем пароль по паспорту", t + "Введен пароль из паспорта",
        t + "Пытаемся найти владельца кабинета", t + "Владалец кабинета не найден",
        t + "Пытаемся найти сотрудника по коду доступа", t + "Сотрудник авторизован",
        t + "Сохраняем в сессию текущего сотрудника", t + "Получаем права доступа сотрудника", t + "[]",
        t + "Формируем результат", "debug [backend::connect] Завершение Backend::login() -> CoworkerR { id: 11, …"}},
      {"empty code",
       {{.id = 10, .role = "owner"}},
       "",
       {t + "Получаем идентификатор текущей кассы", t + "7", t + "Находим в БД текущую кассу",
        t + "Cashbox { id: 7, …", t + "Рассчитываем пароль по паспорту",
        t + "Код доступа не указан. Пытаемся произвести автоматический авторизацию",
        t + "Автоматическая авторизация возможна", t + "Пытаемся найти владельца кабинета",
        t + "Сотрудник авторизован", t + "Сохраняем в сессию текущего сотрудника",
        t + "Получаем права доступа сотрудника", t + "[]", t + "Формируем результат",
        "debug [backend::connect] Завершение Backend::login() -> CoworkerR { id: 10, …"}},
      {"empty code refused",
       {{.id = 11, .code = "2222"}},
       "",
       {t + "Получаем идентификатор текущей кассы", t + "7", t + "Находим в БД текущую кассу",
        t + "Cashbox { id: 7, …", t + "Рассчитываем пароль по паспорту",
        t + "Код доступа не указан. Пытаемся произвести автоматический авторизацию",
        t + "Автоматическая авторизация не возможна"}},
      {"start-up without owner",
       {{.id = 12, .code = std::string_view(kOwnerCode)}},
       std::nullopt,
       {t + "Получаем идентификатор текущей кассы", t + "7", t + "Находим в БД текущую кассу",
        t + "Cashbox { id: 7, …", t + "Пытаемся найти владельца кабинета", t + "Владалец кабинета не найден",
        t + "Рассчитываем пароль по паспорту", t + "Пытаемся найти сотрудника по коду доступа",
        t + "Сотрудник авторизован", t + "Сохраняем в сессию текущего сотрудника",
        "debug [backend::connect] Завершение Backend::login()"}},
      {"start-up with owner",
       {{.id = 10, .role = "owner"}},
       std::nullopt,
       {t + "Получаем идентификатор текущей кассы", t + "7", t + "Находим в БД текущую кассу",
        t + "Cashbox { id: 7, …", t + "Пытаемся найти владельца кабинета", t + "Сотрудник авторизован",
        t + "Сохраняем в сессию текущего сотрудника", "debug [backend::connect] Завершение Backend::login()"}},
  };
  const std::string ellipsis = "…";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend tb;
    prepare(tb, c.staff);
    // Capturing starts after prepare, so only the lines of the sign-in call are seen.
    util::log::LogCapture log;
    // The result is not checked here. The log must match whether the sign-in succeeds or is
    // refused.
    if (c.code) (void)TestBackend::run(tb.backend.login(*c.code));
    else (void)TestBackend::run(tb.backend.system_login());
    auto lines = log.lines();
    // Keeps only the lines of the backend::connect target, so output from other targets does not
    // change the count.
    std::erase_if(lines, [](const std::string& l) { return l.find(" [backend::connect] ") == std::string::npos; });
    // On a count mismatch, the whole captured log is printed.
    ASSERT_EQ(lines.size(), c.lines.size()) << log.text();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& want = c.lines[i];
      // A trailing ellipsis marks a line whose printed record continues with fields the case does
      // not fix. Only the part before the ellipsis is compared.
      if (want.ends_with(ellipsis)) {
        EXPECT_TRUE(lines[i].starts_with(want.substr(0, want.size() - ellipsis.size()))) << lines[i];
      } else {
        EXPECT_EQ(lines[i], want);
      }
    }
  }
}

TEST(SignInLog, NoCodeTokenPhoneOrInnReachesTheLog) {
  TestBackend tb;
  // Distinct codes, phone and INN give each secret a text of its own to search the log for.
  prepare(tb, {{.id = 10, .role = "owner", .code = "918273"}, {.id = 11, .code = "735911"}});
  tb.exec("UPDATE coworker SET phone = '+79161234567', inn = '503612345678' WHERE id IN (10, 11)");
  util::log::LogCapture log;
  // Surrounding spaces send this code through trimming, and its untrimmed input must not leak
  // either.
  ASSERT_TRUE(TestBackend::run(tb.backend.login(" 735911 ")));
  ASSERT_TRUE(TestBackend::run(tb.backend.login(kOwner)));
  // A refused code is checked as well as accepted ones.
  ASSERT_FALSE(TestBackend::run(tb.backend.login("640001")));
  ASSERT_TRUE(TestBackend::run(tb.backend.system_login()));
  const std::string text = log.text();
  // Shows that the capture recorded the sign-ins, so the absence checks below cannot pass on an
  // empty log.
  EXPECT_NE(text.find("Завершение Backend::login() -> CoworkerR"), std::string::npos) << text;
  // Besides the typed codes, the list holds the owner code, the cash box's code and token markers,
  // and the built-in salt.
  for (std::string_view secret : {std::string_view("735911"), std::string_view("918273"), std::string_view("640001"),
                                  kOwnerCode, std::string_view("cashbox-code-secret"),
                                  std::string_view("cashbox-token-secret"), std::string_view("+79161234567"),
                                  std::string_view("503612345678"), std::string_view("moqvelbrund")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
  }
}

}  // namespace backend::login_test
