// Settings of a cash box and of the whole service.

#include "storage/queries/setting.hpp"

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

using test::error_text;

class SettingQueries : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    exec("INSERT INTO cashbox (id, number) VALUES (1, 'A'), (2, 'B');");
  }
  std::optional<std::string> get(std::optional<std::int64_t> cashbox_id, const std::string& key) {
    auto r = wait(setting::get(db(), cashbox_id, key));
    EXPECT_TRUE(r.has_value()) << error_text(r);
    return r ? *r : std::nullopt;
  }
  void set(std::optional<std::int64_t> cashbox_id, const std::string& key, std::optional<std::string> value) {
    auto r = wait(setting::set(db(), cashbox_id, key, std::move(value)));
    ASSERT_TRUE(r.has_value()) << error_text(r);
  }
};

TEST_F(SettingQueries, OwnersAreMatchedExactlyAndNeverStandInForEachOther) {
  EXPECT_EQ(get(std::nullopt, "storage_k"), std::nullopt);
  set(1, "storage_k", "box");
  EXPECT_EQ(get(1, "storage_k"), "box");
  EXPECT_EQ(get(std::nullopt, "storage_k"), std::nullopt);
  EXPECT_EQ(get(2, "storage_k"), std::nullopt);

  set(std::nullopt, "storage_g", "service");
  EXPECT_EQ(get(std::nullopt, "storage_g"), "service");
  EXPECT_EQ(get(1, "storage_g"), std::nullopt);
}

TEST_F(SettingQueries, WritingAgainReplacesTheValueInTheSameRow) {
  set(std::nullopt, "storage_g", "1");
  set(1, "storage_g", "2");
  set(std::nullopt, "storage_g", "3");
  set(1, "storage_g", "4");
  EXPECT_EQ(rows("SELECT id, ifnull(cashbox_id, 'NULL'), key, value FROM setting ORDER BY id"),
            (std::vector<std::string>{"1|NULL|storage_g|3", "2|1|storage_g|4"}));
}

TEST_F(SettingQueries, EmptyTextIsAValueAndNullIsNone) {
  set(1, "storage_empty", "");
  EXPECT_EQ(get(1, "storage_empty"), "");
  set(1, "storage_empty", std::nullopt);
  EXPECT_EQ(get(1, "storage_empty"), std::nullopt);
  EXPECT_EQ(scalar("SELECT count(*) FROM setting WHERE key = 'storage_empty' AND value IS NULL"), 1);
}

TEST_F(SettingQueries, FailuresAreReportedAndWriteNothing) {
  auto orphan = wait(setting::set(db(), 7, "storage_k", "v"));
  ASSERT_FALSE(orphan.has_value());
  EXPECT_TRUE(orphan.error().is<Error::SqlError>());
  EXPECT_EQ(orphan.error().text(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT count(*) FROM setting"), 0);

  // A value of the wrong storage class fails the lookup, and so the write before it writes.
  exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_n', x'01');");
  EXPECT_EQ(error_text(wait(setting::get(db(), 1, "storage_n"))), "Invalid column type Blob at index: 3, name: value");
  EXPECT_EQ(error_text(wait(setting::set(db(), 1, "storage_n", "v"))),
            "Invalid column type Blob at index: 3, name: value");
  EXPECT_EQ(scalar("SELECT count(*) FROM setting"), 1);
}

}  // namespace
}  // namespace storage
