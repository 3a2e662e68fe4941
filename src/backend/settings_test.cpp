// Settings of the connected cash box and global settings: the caches, the database rows and
// the built-in defaults, over a real database.

#include "backend/settings.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/test_support.hpp"

namespace backend::settings_test {

namespace asio = boost::asio;
using testing::TestBackend;
using Value = std::optional<std::string>;

// A key whose built-in default is 3600, so reads can tell a row, a cached value and the default
// apart.
constexpr const char* kInterval = "storage_goods_sync_interval";

// A cash box row with id `id`; connecting it is the session's part (connect's last step).
void add_cashbox(TestBackend& tb, std::int64_t id) {
  // The number is derived from the id (id 2 gives 'SN-2'), so each id gets its own distinct row.
  auto number = std::to_string(id);
  tb.exec("INSERT INTO cashbox (id, number) VALUES (" + number + ", 'SN-" + number + "')");
}

// Tests call it again with the same id to get an empty cash-box cache; the second member is 0 in
// every call here.
void connect(TestBackend& tb, std::int64_t cashbox_id) { tb.backend.session->connect({cashbox_id, 0}); }

// Each helper runs one coroutine to completion through TestBackend::run, so tests read results
// without an event loop of their own.
Result<Value> get(TestBackend& tb, const std::string& key) {
  return TestBackend::run(settings::get_setting(tb.backend, key));
}
Result<Value> get_global(TestBackend& tb, const std::string& key) {
  return TestBackend::run(settings::get_global_setting(tb.backend, key));
}
Result<void> set(TestBackend& tb, const std::string& key, Value value) {
  return TestBackend::run(settings::set_setting(tb.backend, key, std::move(value)));
}
Result<void> set_global(TestBackend& tb, const std::string& key, Value value) {
  return TestBackend::run(settings::set_global_setting(tb.backend, key, std::move(value)));
}

// The value of a read that must succeed.
Value value_of(const Result<Value>& result) {
  // On a failure the error is printed and "<failed>" returned, so the comparison that follows
  // fails too instead of reading the value of a failed Result.
  EXPECT_TRUE(result.has_value()) << result.error();
  return result ? *result : Value("<failed>");
}

// Checks both the kind of the error and what a client would see: code 1, the connect-needed reason
// and no details.
void expect_not_connected(const Error& error) {
  ASSERT_NE(error.get<SessionError>(), nullptr) << error;
  EXPECT_EQ(*error.get<SessionError>(), SessionError::NotConnected);
  auto reply = error.to_reply();
  EXPECT_EQ(reply.code, 1u);
  EXPECT_EQ(reply.reason, "Требуется подключение к кассе.");
  EXPECT_EQ(reply.details, std::nullopt);
}

// A database failure carrying SQLite's message `message`.
void expect_storage_error(const Error& error, const std::string& message) {
  // ASSERT stops the helper when the error is no storage error, so to_reply is only read for one;
  // details are matched by substring because they hold SQLite's whole message.
  ASSERT_NE(error.get<storage::Error>(), nullptr) << error;
  auto reply = error.to_reply();
  EXPECT_EQ(reply.code, 1u);
  EXPECT_EQ(reply.reason, "Ошибка БД");
  ASSERT_TRUE(reply.details.has_value());
  EXPECT_NE(reply.details->find(message), std::string::npos) << *reply.details;
}

// Holds the database thread inside a job until the gate is dropped, so that a test can act
// while a query of the code under test waits for its turn.
class DbGate {
 public:
  // The constructor returns only once the holder's job has started on the database thread, so any
  // query issued afterwards queues behind it; the destructor releases the job and joins, letting
  // the queued queries run.
  explicit DbGate(const storage::Storage& storage) {
    auto entered = entered_.get_future();
    // The thread uses the gate's promises through this, which is why copying is deleted and the
    // destructor joins before the members go.
    holder_ = std::thread([this, storage] {
      auto released = released_.get_future();
      (void)storage.run_blocking([&](storage::Connection&) -> storage::DbResult<int> {
        entered_.set_value();
        released.wait();
        return 0;
      });
    });
    // Without this wait a query of the code under test could run before the holder's job and pass
    // the gate.
    entered.wait();
  }
  DbGate(const DbGate&) = delete;
  DbGate& operator=(const DbGate&) = delete;
  ~DbGate() {
    // The release must come before join, otherwise the holder thread waits forever and join never
    // returns.
    released_.set_value();
    holder_.join();
  }

 private:
  std::promise<void> entered_;
  std::promise<void> released_;
  std::thread holder_;
};

// defaults() is a span over a fixed array, so both the entries and their order are checked.
TEST(SettingsDefaults, TheTenBuiltInDefaultsInTheirOrder) {
  const std::vector<std::pair<std::string_view, std::string_view>> expected{
      {"storage_goods_sync_changed", "false"},
      {"storage_goods_sync_interval", "3600"},
      {"storage_goods_sync_last_sync", "0"},
      {"storage_goods_sync_last_version", "0"},
      {"storage_goods_sync_current_version", "0"},
      {"storage_coworkers_sync_interval", "28800"},
      {"storage_coworkers_sync_last_sync", "0"},
      {"storage_documents_auto_encashment", "false"},
      {"storage_documents_auto_encashment_keep", "0"},
      {"storage_documents_auto_z_report", "true"},
  };
  auto table = settings::defaults();
  EXPECT_EQ(std::vector(table.begin(), table.end()), expected);
}

// Only an exact key finds a default: "storage_goods_sync" shows a prefix is not enough, and the
// empty key finds nothing.
TEST(SettingsGet, WithNoRowsADefaultKeyGivesItsDefaultAndAnyOtherKeyNothing) {
  struct Case {
    std::string key;
    Value expected;
  };
  const std::vector<Case> cases{
      {"storage_coworkers_sync_interval", "28800"},
      {"storage_documents_auto_z_report", "true"},
      {"storage_documents_auto_encashment", "false"},
      {"storage_goods_sync_current_version", "0"},
      {kInterval, "3600"},
      {"printer_settings", std::nullopt},
      {"1c_print_flag", std::nullopt},
      // Keys are exact: another case, blanks or a prefix match no default.
      {"Storage_goods_sync_interval", std::nullopt},
      {"STORAGE_DOCUMENTS_AUTO_Z_REPORT", std::nullopt},
      {" storage_goods_sync_interval", std::nullopt},
      {"storage_goods_sync_interval ", std::nullopt},
      {"storage_goods_sync", std::nullopt},
      {"", std::nullopt},
  };
  TestBackend tb;
  add_cashbox(tb, 1);
  connect(tb, 1);
  for (const auto& c : cases) EXPECT_EQ(value_of(get(tb, c.key)), c.expected) << "key \"" << c.key << '"';
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM setting"), 0);  // reading writes nothing
}

// A row wins over the default, while a NULL value reads as no row, so the default still applies
// ("true" for the z-report key) or absent when the key has none; an empty text is kept as a value.
TEST(SettingsGet, RowsOfTheCashBoxWinOverDefaultsAndANullValueReadsAsNoRow) {
  struct Case {
    std::string key;
    std::string stored;  // an SQL literal
    Value expected;
  };
  const std::vector<Case> cases{
      {kInterval, "'120'", "120"},
      {"storage_documents_auto_z_report", "NULL", "true"},
      {"printer_settings", "NULL", std::nullopt},
      {"printer_settings", "'{\"width\":48}'", "{\"width\":48}"},
      // An empty text is a value, not a missing one.
      {"storage_goods_sync_changed", "''", ""},
      // A row whose key differs in case is another key.
      {"Storage_goods_sync_interval", "'5'", "5"},
  };
  TestBackend tb;
  add_cashbox(tb, 1);
  for (const auto& c : cases) {
    // Every case starts from an empty table and connects again, since the value the previous case
    // cached would otherwise answer.
    tb.exec("DELETE FROM setting");
    tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, '" + c.key + "', " + c.stored + ")");
    connect(tb, 1);  // a fresh cache
    EXPECT_EQ(value_of(get(tb, c.key)), c.expected) << c.key << " = " << c.stored;
  }
  // The row of the other-case key left the exact key to its default.
  EXPECT_EQ(value_of(get(tb, kInterval)), "3600");
}

// A cached value, even a cached absence, is returned before the session is asked for a cash box; a
// key not cached then fails with NotConnected.
TEST(SettingsGet, ACachedKeyAnswersWithoutASessionAnUncachedOneNeedsAConnectedCashBox) {
  TestBackend tb;
  auto& session = *tb.backend.session;
  // Before the first connect the session is at its first generation.
  ASSERT_TRUE(session.cache_setting(0, "printer_settings", "{}"));
  ASSERT_TRUE(session.cache_setting(0, kInterval, std::nullopt));

  EXPECT_EQ(value_of(get(tb, "printer_settings")), "{}");
  // A cached absence stays absent: the default is not consulted again.
  EXPECT_EQ(value_of(get(tb, kInterval)), std::nullopt);

  auto uncached = get(tb, "storage_documents_auto_z_report");
  ASSERT_FALSE(uncached);
  expect_not_connected(uncached.error());
  // The failed lookup cached nothing for that key.
  EXPECT_EQ(session.cached_setting("storage_documents_auto_z_report"), std::nullopt);
}

// With the table renamed away the cached key still answers while any other read fails; the failure
// must cache neither an error nor the default, so once the table is back its row is read.
TEST(SettingsGet, ACachedKeyIsAnsweredWithoutTheDatabaseAndAFailedReadCachesNothing) {
  TestBackend tb;
  add_cashbox(tb, 1);
  tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_goods_sync_interval', '10')");
  connect(tb, 1);
  ASSERT_EQ(value_of(get(tb, kInterval)), "10");

  tb.exec("ALTER TABLE setting RENAME TO setting_moved_away");
  EXPECT_EQ(value_of(get(tb, kInterval)), "10");
  auto failed = get(tb, "storage_documents_auto_z_report");
  ASSERT_FALSE(failed);
  expect_storage_error(failed.error(), "no such table");
  EXPECT_EQ(tb.backend.session->cached_setting("storage_documents_auto_z_report"), std::nullopt);

  // The failure left no default behind: once the table is back, its row is read.
  tb.exec("INSERT INTO setting_moved_away (cashbox_id, key, value) VALUES (1, 'storage_documents_auto_z_report', 'false')");
  tb.exec("ALTER TABLE setting_moved_away RENAME TO setting");
  EXPECT_EQ(value_of(get(tb, "storage_documents_auto_z_report")), "false");
}

// Each connect empties the cash-box cache, so switching cash boxes reads the new box's rows; a row
// with no cash box is never used for a cash-box key.
TEST(SettingsGet, AfterConnectingAnotherCashBoxItsOwnRowsAreRead) {
  TestBackend tb;
  add_cashbox(tb, 1);
  add_cashbox(tb, 2);
  tb.exec(
      "INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_goods_sync_interval', '10'), "
      "(1, 'printer_settings', '{\"a\":1}'), (2, 'storage_goods_sync_interval', '20'), "
      "(NULL, 'printer_settings', '{\"global\":1}')");
  connect(tb, 1);
  EXPECT_EQ(value_of(get(tb, kInterval)), "10");
  EXPECT_EQ(value_of(get(tb, "printer_settings")), "{\"a\":1}");

  connect(tb, 2);
  EXPECT_EQ(value_of(get(tb, kInterval)), "20");
  // Neither the first cash box's row nor the global one stands in.
  EXPECT_EQ(value_of(get(tb, "printer_settings")), std::nullopt);

  connect(tb, 1);
  EXPECT_EQ(value_of(get(tb, kInterval)), "10");
}

// The read starts for box 1, waits behind the gate, box 2 is connected, then the read ends with
// "10"; cache_setting gets the older generation and stores nothing, so the next get reads box 2's
// "20".
TEST(SettingsGet, AValueReadAcrossAConnectIsReturnedButNotCachedForTheNewCashBox) {
  asio::io_context context;  // outlives the database thread of `tb`
  TestBackend tb;
  add_cashbox(tb, 1);
  add_cashbox(tb, 2);
  tb.exec(
      "INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_goods_sync_interval', '10'), "
      "(2, 'storage_goods_sync_interval', '20')");
  connect(tb, 1);

  // Stays empty until the coroutine has finished, so has_value tells whether the read completed.
  std::optional<Result<Value>> read;
  {
    DbGate gate(tb.backend.storage);
    asio::co_spawn(
        context, [&]() -> asio::awaitable<void> { read = co_await settings::get_setting(tb.backend, kInterval); },
        asio::detached);
    // poll runs only ready handlers and never blocks, so the coroutine advances up to its database
    // query and the test thread goes on.
    context.poll();  // up to the database read, which waits behind the gate
    // Proves the read is still held at the database when the connect happens.
    ASSERT_FALSE(read.has_value());
    // Moves the session to a new generation while the read is in flight.
    connect(tb, 2);
  }
  // poll ran out of work and left the context stopped, so restart is needed before run can execute
  // the rest.
  context.restart();
  context.run();

  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(value_of(*read), "10");  // the caller still gets what it read
  EXPECT_EQ(tb.backend.session->cached_setting(kInterval), std::nullopt);
  EXPECT_EQ(value_of(get(tb, kInterval)), "20");
}

// Two writes leave one row with the latest value, 61; the cache takes the written value, so a
// change made directly in the database shows only after the next connect empties the cache.
TEST(SettingsSet, WritesTheConnectedCashBoxsRowAndTheCacheTakesTheWrittenValue) {
  TestBackend tb;
  add_cashbox(tb, 1);
  connect(tb, 1);
  ASSERT_TRUE(set(tb, kInterval, "60"));
  ASSERT_TRUE(set(tb, kInterval, "61"));
  EXPECT_EQ(tb.rows("SELECT cashbox_id, key, value FROM setting"),
            std::vector<std::string>{"1|storage_goods_sync_interval|61"});

  // Changed behind the service's back: the cache answers until the next connect.
  tb.exec("UPDATE setting SET value = '99'");
  EXPECT_EQ(value_of(get(tb, kInterval)), "61");
  connect(tb, 1);
  EXPECT_EQ(value_of(get(tb, kInterval)), "99");
}

// Writing an absent value stores a NULL row; the cache keeps the absence until the next connect,
// after which the NULL row reads as no row and the default 3600 is back.
TEST(SettingsSet, AnAbsentValueReadsAbsentUntilTheNextConnectThenTheDefault) {
  TestBackend tb;
  add_cashbox(tb, 1);
  connect(tb, 1);
  ASSERT_EQ(value_of(get(tb, kInterval)), "3600");
  ASSERT_TRUE(set(tb, kInterval, std::nullopt));
  EXPECT_EQ(value_of(get(tb, kInterval)), std::nullopt);
  EXPECT_EQ(tb.rows("SELECT cashbox_id, key, value FROM setting"),
            std::vector<std::string>{"1|storage_goods_sync_interval|NULL"});

  connect(tb, 1);
  EXPECT_EQ(value_of(get(tb, kInterval)), "3600");
}

// Without a connected cash box set_setting fails before the database is touched: no row and no
// cache entry.
TEST(SettingsSet, WithNoCashBoxConnectedNothingIsWritten) {
  TestBackend tb;
  add_cashbox(tb, 1);
  auto written = set(tb, kInterval, "60");
  ASSERT_FALSE(written);
  expect_not_connected(written.error());
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM setting"), 0);
  EXPECT_EQ(tb.backend.session->cached_setting(kInterval), std::nullopt);
}

// In each case a trigger refuses the statement kind named in the case; the write fails with the
// trigger's message, the cache still answers the value read before, and the rows are unchanged.
TEST(SettingsSet, AFailedWriteLeavesTheRowAndTheCacheAsTheyWere) {
  struct Case {
    const char* label;
    const char* existing_row;  // inserted before the write; null: none
    const char* refused;       // the statement the trigger refuses
    Value before;
  };
  const std::vector<Case> cases{
      {"insert of a new row", nullptr, "INSERT", "3600"},
      {"update of the row", "INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_goods_sync_interval', '10')",
       "UPDATE", "10"},
  };
  TestBackend tb;
  add_cashbox(tb, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    tb.exec("DELETE FROM setting");
    if (c.existing_row) tb.exec(c.existing_row);
    connect(tb, 1);
    ASSERT_EQ(value_of(get(tb, kInterval)), c.before);  // now cached
    auto rows_before = tb.rows("SELECT cashbox_id, key, value FROM setting");

    // The trigger is dropped right after the write, before any assertion, so a failing ASSERT
    // cannot leave it behind for the next case.
    tb.exec(std::string("CREATE TRIGGER settings_test_refuse BEFORE ") + c.refused +
            " ON setting BEGIN SELECT RAISE(FAIL, 'settings write refused'); END");
    auto written = set(tb, kInterval, "60");
    tb.exec("DROP TRIGGER settings_test_refuse");
    ASSERT_FALSE(written);
    expect_storage_error(written.error(), "settings write refused");
    EXPECT_EQ(value_of(get(tb, kInterval)), c.before);
    EXPECT_EQ(tb.rows("SELECT cashbox_id, key, value FROM setting"), rows_before);
  }
}

// As in the read case, the write starts for box 1, waits at the database and finishes after box 2
// is connected: the row goes to box 1, box 2's row is untouched, and the cache, now box 2's, takes
// nothing.
TEST(SettingsSet, AWriteAcrossAConnectGoesToTheCashBoxItStartedForAndIsNotCached) {
  asio::io_context context;  // outlives the database thread of `tb`
  TestBackend tb;
  add_cashbox(tb, 1);
  add_cashbox(tb, 2);
  tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (2, 'storage_goods_sync_interval', '20')");
  connect(tb, 1);

  std::optional<Result<void>> written;
  {
    DbGate gate(tb.backend.storage);
    asio::co_spawn(
        context, [&]() -> asio::awaitable<void> { written = co_await settings::set_setting(tb.backend, kInterval, "10"); },
        asio::detached);
    context.poll();
    ASSERT_FALSE(written.has_value());
    connect(tb, 2);
  }
  context.restart();
  context.run();

  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->has_value());
  // Ordered by cashbox_id so that the expected list has a fixed order.
  EXPECT_EQ(tb.rows("SELECT cashbox_id, value FROM setting ORDER BY cashbox_id"),
            (std::vector<std::string>{"1|10", "2|20"}));
  EXPECT_EQ(tb.backend.session->cached_setting(kInterval), std::nullopt);
  EXPECT_EQ(value_of(get(tb, kInterval)), "20");
}

// get_global reads only rows with no cash box and has no defaults, so a cash-box row, a NULL value
// and a key with a cash-box default all give absent; get in turn never reads a global row.
TEST(SettingsGlobal, GlobalKeysHaveNoDefaultsAndNeverReadCashBoxRows) {
  TestBackend tb;
  add_cashbox(tb, 1);
  tb.exec(
      "INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_goods_sync_interval', '10'), "
      "(NULL, 'storage_update_state', '{\"step\":2}'), (NULL, 'printer_settings', NULL)");
  // No session is needed.
  EXPECT_EQ(value_of(get_global(tb, kInterval)), std::nullopt);
  EXPECT_EQ(value_of(get_global(tb, "storage_update_state")), "{\"step\":2}");
  EXPECT_EQ(value_of(get_global(tb, "printer_settings")), std::nullopt);
  connect(tb, 1);
  EXPECT_EQ(value_of(get_global(tb, "storage_documents_auto_z_report")), std::nullopt);
  EXPECT_EQ(value_of(get(tb, "storage_update_state")), std::nullopt);
}

// After direct database changes and a reconnect the global reads still give the old "a" and the
// cached absence, while the cash-box key is read anew as "11".
TEST(SettingsGlobal, TheGlobalCacheSurvivesAConnectTheCashBoxCacheDoesNot) {
  TestBackend tb;
  add_cashbox(tb, 1);
  tb.exec(
      "INSERT INTO setting (cashbox_id, key, value) VALUES (NULL, 'storage_update_state', 'a'), "
      "(1, 'storage_goods_sync_interval', '10')");
  connect(tb, 1);
  ASSERT_EQ(value_of(get_global(tb, "storage_update_state")), "a");
  ASSERT_EQ(value_of(get_global(tb, "no_such_key")), std::nullopt);
  ASSERT_EQ(value_of(get(tb, kInterval)), "10");

  tb.exec("UPDATE setting SET value = 'b' WHERE key = 'storage_update_state'");
  tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (NULL, 'no_such_key', 'now here')");
  tb.exec("UPDATE setting SET value = '11' WHERE key = 'storage_goods_sync_interval'");
  connect(tb, 1);
  EXPECT_EQ(value_of(get_global(tb, "storage_update_state")), "a");
  EXPECT_EQ(value_of(get_global(tb, "no_such_key")), std::nullopt);  // absences are cached too
  EXPECT_EQ(value_of(get(tb, kInterval)), "11");
}

// Repeated global writes replace one row with no cash box; a refused UPDATE leaves the cached "2",
// and writing absent stores NULL and caches the absence.
TEST(SettingsGlobal, WritesOneRowWithoutACashBoxAndTheCacheFollowsOnlySuccessfulWrites) {
  TestBackend tb;  // no session needed
  ASSERT_TRUE(set_global(tb, "storage_update_state", "1"));
  ASSERT_TRUE(set_global(tb, "storage_update_state", "2"));
  EXPECT_EQ(tb.rows("SELECT cashbox_id, key, value FROM setting"),
            std::vector<std::string>{"NULL|storage_update_state|2"});
  EXPECT_EQ(value_of(get_global(tb, "storage_update_state")), "2");

  tb.exec(
      "CREATE TRIGGER settings_test_refuse BEFORE UPDATE ON setting BEGIN SELECT RAISE(FAIL, 'global write refused'); "
      "END");
  auto refused = set_global(tb, "storage_update_state", "3");
  tb.exec("DROP TRIGGER settings_test_refuse");
  ASSERT_FALSE(refused);
  expect_storage_error(refused.error(), "global write refused");
  EXPECT_EQ(value_of(get_global(tb, "storage_update_state")), "2");

  ASSERT_TRUE(set_global(tb, "storage_update_state", std::nullopt));
  EXPECT_EQ(value_of(get_global(tb, "storage_update_state")), std::nullopt);
  EXPECT_EQ(tb.rows("SELECT cashbox_id, key, value FROM setting"),
            std::vector<std::string>{"NULL|storage_update_state|NULL"});
}

// The failed global read caches nothing, so once the table is back its new row is read.
TEST(SettingsGlobal, AFailedReadCachesNothing) {
  TestBackend tb;
  tb.exec("ALTER TABLE setting RENAME TO setting_moved_away");
  auto failed = get_global(tb, "storage_update_state");
  ASSERT_FALSE(failed);
  expect_storage_error(failed.error(), "no such table");
  EXPECT_EQ(tb.backend.session->cached_global_setting("storage_update_state"), std::nullopt);
  tb.exec("ALTER TABLE setting_moved_away RENAME TO setting");
  tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (NULL, 'storage_update_state', 'x')");
  EXPECT_EQ(value_of(get_global(tb, "storage_update_state")), "x");
}

// With no row or a NULL row the default "0" gives 0; any stored text goes through
// parse_unsigned_decimal, so blanks, a sign other than "+", letters and overflow give absent.
TEST(SettingsGoodsSyncVersion, TheStoredTextAsAnUnsignedNumberAbsentForAnythingElse) {
  struct Case {
    std::optional<std::string> stored;  // an SQL literal; absent: no row
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, 0},
      {"NULL", 0},
      {"'42'", 42},
      {"'+5'", 5},
      {"'18446744073709551615'", std::numeric_limits<std::uint64_t>::max()},
      {"''", std::nullopt},
      {"'-1'", std::nullopt},
      {"' 7'", std::nullopt},
      {"'7 '", std::nullopt},
      {"'7a'", std::nullopt},
      {"'18446744073709551616'", std::nullopt},
  };
  TestBackend tb;
  add_cashbox(tb, 1);
  for (const auto& c : cases) {
    tb.exec("DELETE FROM setting");
    if (c.stored) {
      tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_goods_sync_current_version', " +
              *c.stored + ")");
    }
    // Connecting again per case empties the cache, so each case reads its own row.
    connect(tb, 1);
    EXPECT_EQ(TestBackend::run(settings::goods_sync_current_version(tb.backend)), c.expected)
        << c.stored.value_or("no row");
  }
}

// Neither a missing cash box nor a missing table comes out as an error: both are simply no
// version.
TEST(SettingsGoodsSyncVersion, AnyFailureIsNoVersion) {
  TestBackend tb;
  EXPECT_EQ(TestBackend::run(settings::goods_sync_current_version(tb.backend)), std::nullopt);  // not connected

  add_cashbox(tb, 1);
  connect(tb, 1);
  tb.exec("ALTER TABLE setting RENAME TO setting_moved_away");
  EXPECT_EQ(TestBackend::run(settings::goods_sync_current_version(tb.backend)), std::nullopt);
  tb.exec("ALTER TABLE setting_moved_away RENAME TO setting");
}

// Leading zeros are taken even past twenty digits, a single leading "+" only, "-0" is refused
// though it is zero, the two-byte view with an embedded NUL fails because the whole text must be
// consumed, and a non-ASCII digit is refused.
TEST(SettingsParseUnsignedDecimal, DigitsWithAnOptionalPlusWithinRange) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> expected;
  };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases{
      {"0", 0},
      {"00012", 12},
      {"+5", 5},
      {"+0", 0},
      {"18446744073709551615", kMax},
      {"+18446744073709551615", kMax},
      {"000000000018446744073709551615", kMax},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-0", std::nullopt},
      {"-1", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"\t7", std::nullopt},
      {"7a", std::nullopt},
      {"1_000", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"5+", std::nullopt},
      {std::string_view("7\0", 2), std::nullopt},
      {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE: a digit, but not an ASCII one
  };
  for (const auto& c : cases) {
    // The quotes around the text make leading and trailing blanks visible in the failure message.
    EXPECT_EQ(settings::parse_unsigned_decimal(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace backend::settings_test
