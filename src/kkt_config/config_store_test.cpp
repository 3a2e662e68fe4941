/*
 * Exercises ConfigStore and merge_tables against real files in temporary folders: the merge of the
 * data folder's config.toml over the defaults, load_file's results and log lines, and
 * write_section's rewriting of the data file. Most cases build a Folders value, write one or both
 * files, open a store through ConfigStore::open, and compare tables or records with values parsed
 * from TOML text. Log lines are captured with LogCapture, which some cases create only after
 * opening the store so that only a later call's output is checked. The last case runs six writers
 * and one reader together to check that no write is lost and no partial file is ever read.
 */
#include "kkt_config/config_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "kkt_config/records.hpp"
#include "kkt_config/test_support.hpp"

namespace kkt_config {
namespace {

namespace fs = std::filesystem;
using testing::absent;
using testing::found;
using testing::LogCapture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The expected tables of the cases are written as TOML text and parsed here, so a comparison is
// between two tables and not between two texts.
toml::table parse(std::string_view text) { return toml::parse(text); }

// The names found directly in `folder`. Comparing them with {"config.toml"} shows that no
// temporary file was left beside the data file.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A store over <tmp>/resources and <tmp>/data, "backoffice" unsaved as in the service.
struct Folders {
  // Declared first because `resources` and `data` are initialised from it, in member order.
  TempDir tmp;
  fs::path resources = tmp / "resources";
  fs::path data = tmp / "data";
  void defaults(std::string_view text) const { write_text(resources / "config.toml", text); }
  void own(std::string_view text) const { write_text(data / "config.toml", text); }
  // Opens through the start-up path, so "backoffice" is unsaved. A failure is recorded as a failed
  // expectation and gives a null pointer, and the callers stop at their ASSERT_TRUE(store).
  std::shared_ptr<ConfigStore> open() const {
    auto store = ConfigStore::open(resources);
    EXPECT_TRUE(store.has_value());
    return store ? *store : nullptr;
  }
};

// The data folder takes the place of the last part of the defaults folder. A trailing slash makes
// no difference, and an absolute path keeps its parent, so "/opt/…/resources" gives "/opt/…/data".
TEST(ConfigStore, DataFolderLiesBesideTheDefaults) {
  EXPECT_EQ(ConfigStore("resources", {}).data_dir(), fs::path("data"));
  EXPECT_EQ(ConfigStore("resources/", {}).data_dir(), fs::path("data"));
  EXPECT_EQ(ConfigStore("/opt/tessel/resources", {}).data_dir(), fs::path("/opt/tessel/data"));
}

// Each case merges the overlay into the base and compares the result with the expected table;
// `what` names the case that fails.
TEST(MergeTables, OverlayWinsForValuesAndTablesCombineAtAnyDepth) {
  struct Case {
    const char* what;
    std::string_view base, overlay, merged;
  };
  const Case cases[] = {
      {"key by key inside a section",
       "[kkt]\nmedia = 'WIRE'\nwiredSerialName = 'COM1'\n", "[kkt]\nwiredSerialName = 'COM4'\n",
       "[kkt]\nmedia = 'WIRE'\nwiredSerialName = 'COM4'\n"},
      {"three levels deep", "[a.b.c]\nx = 1\ny = 2\n[a.b]\nz = 3\n", "[a.b.c]\ny = 20\nw = 40\n",
       "[a.b.c]\nx = 1\ny = 20\nw = 40\n[a.b]\nz = 3\n"},
      {"sections only one side has", "[logger]\nlog_level = 'info'\n", "[kkt]\nmedia = 'WIFI'\n",
       "[logger]\nlog_level = 'info'\n[kkt]\nmedia = 'WIFI'\n"},
      {"a plain value replaces a table", "[kkt]\nmedia = 'WIRE'\n", "kkt = 5\n", "kkt = 5\n"},
      {"a table replaces a plain value", "kkt = 5\n", "[kkt]\nmedia = 'WIRE'\n", "[kkt]\nmedia = 'WIRE'\n"},
      {"arrays are values, not merged", "a = [1, 2, 3]\n", "a = [4]\n", "a = [4]\n"},
      {"an empty overlay changes nothing", "[kkt]\nmedia = 'WIRE'\n", "", "[kkt]\nmedia = 'WIRE'\n"},
  };
  // The base is parsed fresh for each case because merge_tables changes it in place.
  for (const auto& c : cases) {
    toml::table base = parse(c.base);
    merge_tables(base, parse(c.overlay));
    EXPECT_EQ(base, parse(c.merged)) << c.what;
  }
}

// Keys from the data file win: wiredSerialName becomes COM4 and log_level becomes debug. Keys only
// the defaults have stay: media, http_client_log_level and the whole 1c-service section.
TEST(ConfigStore, MergesTheDataFileOverTheDefaults) {
  Folders f;
  f.defaults(
      "[1c-service]\nport = 9401\n[logger]\nlog_level = 'info'\nhttp_client_log_level = 'warn'\n"
      "[kkt]\nmedia = 'WIRE'\nwiredSerialName = 'COM1'\n");
  f.own("[kkt]\nwiredSerialName = 'COM4'\n[logger]\nlog_level = 'debug'\n");
  auto store = f.open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->read_section<Config>("kkt"),
            found(Config{.wiredSerialName = "COM4", .media = ConnectionMedia::WIRE}));
  EXPECT_EQ(store->read_section<LoggerConfig>("logger"),
            found(LoggerConfig{.log_level = "debug", .http_client_log_level = "warn"}));
  EXPECT_EQ(store->read_section<ServiceConfig>("1c-service"), found(ServiceConfig{.port = 9401}));
}

// Each block uses its own Folders, so each store sees exactly one of the two files.
TEST(ConfigStore, EitherFileAloneIsTheTable) {
  {
    Folders f;
    f.own("[kkt]\nmedia = 'WIFI'\n");
    auto store = f.open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->table(), parse("[kkt]\nmedia = 'WIFI'\n"));
  }
  {
    Folders f;
    f.defaults("[logger]\nlog_level = 'trace'\n");
    auto store = f.open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->table(), parse("[logger]\nlog_level = 'trace'\n"));
  }
}

// With neither file, open succeeds, the table is empty and every section reads as absent. Nothing
// at info level or above is logged, because a missing file is not a failure.
TEST(ConfigStore, NoFilesGiveAnEmptyTableAndAbsentSections) {
  Folders f;
  LogCapture log(util::log::Level::info);
  auto store = f.open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->table().empty());
  EXPECT_EQ(store->read_section<Config>("kkt"), absent<Config>());
  EXPECT_EQ(store->read_section<ServiceConfig>("1c-service"), absent<ServiceConfig>());
  EXPECT_TRUE(log.lines().empty());
}

// The data file's plain value kkt = 5 replaces the defaults' table, so the merged section is an
// integer. read_section reports DeserializationError and logs one warning that names the section
// and both kinds. The capture starts after open, so only the read's line is seen.
TEST(ConfigStore, ASectionOfTheWrongShapeIsADeserializationError) {
  Folders f;
  f.defaults("[kkt]\nmedia = 'WIRE'\nwiredSerialName = 'COM1'\n");
  f.own("kkt = 5\n");
  auto store = f.open();
  ASSERT_TRUE(store);
  LogCapture log(util::log::Level::info);
  EXPECT_EQ(store->read_section<Config>("kkt"), std::unexpected(ConfigError::DeserializationError));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning [kkt_config] cannot deserialize config table 'kkt': expected a table, found an integer"});
}

// The same text with and without a leading byte-order mark must load into equal tables.
TEST(LoadFile, ReadsWithAndWithoutAByteOrderMark) {
  TempDir plain, marked;
  write_text(plain / "config.toml", "[kkt]\nmedia = 'WIRE'\n");
  write_text(marked / "config.toml", "\xEF\xBB\xBF[kkt]\nmedia = 'WIRE'\n");
  const auto a = ConfigStore::load_file(plain.path());
  const auto b = ConfigStore::load_file(marked.path());
  ASSERT_TRUE(a && *a);
  ASSERT_TRUE(b && *b);
  EXPECT_EQ(**a, **b);
}

// A missing file and a missing folder both give an absent table and no log line.
TEST(LoadFile, MissingFileIsNoTableAndNoLog) {
  TempDir tmp;
  LogCapture log(util::log::Level::info);
  EXPECT_EQ(ConfigStore::load_file(tmp.path()), absent<toml::table>());
  EXPECT_EQ(ConfigStore::load_file(tmp / "no such folder"), absent<toml::table>());
  EXPECT_TRUE(log.lines().empty());
}

// Each case spoils a fresh folder and expects ReadConfig with exactly one warning. The start of
// the warning tells a parse failure from a read failure, and its text contains a detail: "utf-8"
// for a bad encoding, the line for a syntax error, and the file name when the path is a folder.
TEST(LoadFile, FailuresAreReadConfigWithTheirLogLine) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string_view log_prefix;
    std::string_view log_detail;
  };
  const Case cases[] = {
      {"not UTF-8", [](const fs::path& d) { write_text(d / "config.toml", "[kkt]\nmedia = '\xC2\xC8\xD0\xC5'\n"); },
       "warning [kkt_config] cannot parse config file: ", "utf-8"},
      {"not UTF-8 in a comment", [](const fs::path& d) { write_text(d / "config.toml", "# \xFF\n[kkt]\n"); },
       "warning [kkt_config] cannot parse config file: ", "utf-8"},
      {"not TOML", [](const fs::path& d) { write_text(d / "config.toml", "[kkt\nmedia = WIRE\n"); },
       "warning [kkt_config] cannot parse config file: ", "line 1"},
      {"a folder where the file should be", [](const fs::path& d) { fs::create_directories(d / "config.toml"); },
       "warning [kkt_config] cannot read config file: ", "config.toml"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    c.make(tmp.path());
    LogCapture log(util::log::Level::info);
    EXPECT_EQ(ConfigStore::load_file(tmp.path()), std::unexpected(ConfigError::ReadConfig)) << c.what;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_TRUE(lines[0].starts_with(c.log_prefix)) << lines[0];
    EXPECT_NE(lines[0].find(c.log_detail), std::string::npos) << lines[0];
  }
}

// After a good open, a broken data file makes both a second open and store->load fail. The first
// store's table still holds only the defaults.
TEST(ConfigStore, AnUnreadableFileStopsTheStartAndLeavesTheTable) {
  Folders f;
  f.defaults("[logger]\nlog_level = 'info'\n");
  auto store = f.open();
  ASSERT_TRUE(store);
  f.own("[kkt\n");
  EXPECT_EQ(ConfigStore::open(f.resources), std::unexpected(ConfigError::ReadConfig));
  EXPECT_EQ(store->load(), std::unexpected(ConfigError::ReadConfig));
  EXPECT_EQ(store->table(), parse("[logger]\nlog_level = 'info'\n"));
}

// The service reads its configuration before its log exists: the cause comes back to be told.
TEST(ConfigStore, AFailedOpenNamesTheFileAndTheParsersMessage) {
  struct Case {
    const char* what;
    const char* own;
    const char* cause;  // after "cannot parse <data>/config.toml: "
  };
  // Each expected cause ends with the parser's line and column. It must also start with the data
  // file's full path and hold no line break, so it can be printed before logging exists.
  const Case cases[] = {
      {"an unclosed table header", "[1c-service\nport = 1\n", "(line 1, column 12)"},
      {"a cut string", "[kkt]\nwiredSerialName = \"/dev/pts", "(line 2, column 28)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    f.own(c.own);
    std::string cause;
    // Passing `cause` makes the message come back to the caller as well as being logged.
    EXPECT_EQ(ConfigStore::open(f.resources, &cause), std::unexpected(ConfigError::ReadConfig));
    const std::string prefix = "cannot parse " + (f.data / "config.toml").string() + ": ";
    EXPECT_TRUE(cause.starts_with(prefix)) << cause;
    EXPECT_TRUE(cause.ends_with(c.cause)) << cause;
    EXPECT_EQ(cause.find('\n'), std::string::npos) << cause;
  }
}

// The merged table holds the defaults' sections, the data file's sections and the unknown app
// section. The written file holds all of them except backoffice, both its prod subtable from the
// defaults and its demo subtable from the data file. kkt is replaced whole, so its extra key is
// gone from the file.
TEST(WriteSection, WritesEveryMergedSectionButTheUnsavedOnes) {
  Folders f;
  f.defaults(
      "[1c-service]\nport = 9401\n[logger]\nlog_level = 'info'\n"
      "[backoffice.prod]\nlk = 'https://a.example/lk/'\napi = 'v1'\nws = 'wss://a.example/ws/'\n"
      "[app]\nversion = '4.0.2'\n");
  f.own("[backoffice.demo]\nlk = 'http://b.example/'\napi = 'v2'\nws = 'ws://b.example/'\n[kkt]\nmedia = 'WIRE'\n"
        "wiredSerialName = 'COM1'\nextra = [1, 2]\n");
  auto store = f.open();
  ASSERT_TRUE(store);

  ASSERT_TRUE(store->write_section("kkt", Config{.wiredSerialName = "COM4", .media = ConnectionMedia::WIRE}));

  const toml::table written = toml::parse_file((f.data / "config.toml").string());
  EXPECT_EQ(written, parse("[1c-service]\nport = 9401\n[logger]\nlog_level = 'info'\n[app]\nversion = '4.0.2'\n"
                           "[kkt]\nwiredSerialName = 'COM4'\nmedia = 'WIRE'\n"));
  // The unsaved section stays readable in memory.
  EXPECT_TRUE(store->table().contains("backoffice"));
  // The defaults file is never touched.
  EXPECT_NE(read_text(f.resources / "config.toml").find("[backoffice.prod]"), std::string::npos);
}

// The old wiredSerialName and bluetoothSerialName are dropped, and fields the record leaves unset
// are not written. The section holds only wifiAddress, in the file and in memory alike.
TEST(WriteSection, ReplacesTheSectionWholeAndLeavesOutAbsentFields) {
  Folders f;
  f.own("[kkt]\nmedia = 'WIRE'\nwiredSerialName = 'COM1'\nbluetoothSerialName = 'COM7'\n");
  auto store = f.open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->write_section("kkt", Config{.wifiAddress = "192.168.1.10"}));
  const toml::table expected = parse("[kkt]\nwifiAddress = '192.168.1.10'\n");
  EXPECT_EQ(toml::parse_file((f.data / "config.toml").string()), expected);
  EXPECT_EQ(store->table(), expected);
  EXPECT_EQ(store->read_section<Config>("kkt"), found(Config{.wifiAddress = "192.168.1.10"}));
}

// This store is built directly and never loaded. Its first write creates x/y/data together with
// the missing parents.
TEST(WriteSection, CreatesTheDataFolderWithItsParents) {
  TempDir tmp;
  ConfigStore store(tmp / "x" / "y" / "resources", {"backoffice"});
  ASSERT_TRUE(store.write_section("logger", LoggerConfig{.log_level = "debug"}));
  EXPECT_EQ(toml::parse_file((tmp / "x" / "y" / "data" / "config.toml").string()),
            parse("[logger]\nlog_level = 'debug'\n"));
}

// Mode 0640 is set before the store opens and must survive three replacements. The folder ends
// with only config.toml, so each temporary file was renamed away.
TEST(WriteSection, LeavesNoTemporaryFileAndKeepsThePermissions) {
  Folders f;
  f.own("[logger]\nlog_level = 'info'\n");
  ASSERT_EQ(::chmod((f.data / "config.toml").c_str(), 0640), 0);
  auto store = f.open();
  ASSERT_TRUE(store);
  // Ports 9500, 9501 and 9502, one replacement each.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->write_section("1c-service", ServiceConfig{.port = 9500 + i}));
  EXPECT_EQ(files_in(f.data), std::set<std::string>{"config.toml"});
  EXPECT_EQ(fs::status(f.data / "config.toml").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Each case puts something in the way of <tmp>/data: a plain file where the folder should be, or a
// folder at the file's path. The write returns WriteConfig with exactly one warning, and the new
// section is still readable from memory.
TEST(WriteSection, FailuresAreWriteConfigAndKeepTheSectionInMemory) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& tmp)> make;  // spoils <tmp>/data
    std::string_view log_prefix;
  };
  const Case cases[] = {
      {"the data folder cannot be created", [](const fs::path& tmp) { write_text(tmp / "data", "a file"); },
       "warning [kkt_config] cannot create dir: "},
      {"the file cannot be replaced", [](const fs::path& tmp) { fs::create_directories(tmp / "data" / "config.toml" / "x"); },
       "warning [kkt_config] cannot write config: "},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    c.make(tmp.path());
    ConfigStore store(tmp / "resources", {"backoffice"});
    LogCapture log(util::log::Level::info);
    EXPECT_EQ(store.write_section("logger", LoggerConfig{.log_level = "debug"}),
              std::unexpected(ConfigError::WriteConfig))
        << c.what;
    EXPECT_EQ(store.read_section<LoggerConfig>("logger"), found(LoggerConfig{.log_level = "debug"})) << c.what;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_TRUE(lines[0].starts_with(c.log_prefix)) << lines[0];
    // In the first case the data path is a plain file, so there is no folder to list.
    if (fs::is_directory(tmp / "data")) {
      EXPECT_EQ(files_in(tmp / "data"), std::set<std::string>{"config.toml"});
    }
  }
}

// A record whose to_toml always fails. write_section's unqualified call to to_toml(record) finds
// it by argument-dependent lookup in this namespace.
struct Unwritable {};
std::expected<toml::table, std::string> to_toml(const Unwritable&) { return std::unexpected("no TOML form"); }

// A failed conversion is logged once with its reason and leaves both the table and the file's
// bytes exactly as they were.
TEST(WriteSection, ARecordWithoutTomlFormIsASerializationErrorAndChangesNothing) {
  Folders f;
  f.own("[logger]\nlog_level = 'info'\n");
  auto store = f.open();
  ASSERT_TRUE(store);
  const std::string before = read_text(f.data / "config.toml");
  LogCapture log(util::log::Level::info);
  EXPECT_EQ(store->write_section("logger", Unwritable{}), std::unexpected(ConfigError::SerializationError));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning [kkt_config] cannot serialize config table 'logger': no TOML form"});
  EXPECT_EQ(store->table(), parse("[logger]\nlog_level = 'info'\n"));
  EXPECT_EQ(read_text(f.data / "config.toml"), before);
}

// Six writers each write their own section 25 times while a reader parses the file in a loop. Any
// read that throws, or that lacks logger, counts as bad.
TEST(WriteSection, ConcurrentWritersLoseNoSectionAndReadersNeverSeeAPartialFile) {
  Folders f;
  f.own("[logger]\nlog_level = 'info'\n");
  auto store = f.open();
  ASSERT_TRUE(store);
  constexpr int kWriters = 6;
  constexpr int kRounds = 25;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      try {
        const auto table = toml::parse_file((f.data / "config.toml").string());
        // logger comes from the data file loaded at open and is part of every rewrite, so a parsed
        // table without it would be a partial file.
        if (!table.contains("logger")) ++bad_reads;
      } catch (const std::exception&) {
        ++bad_reads;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string name = "section" + std::to_string(w);
        EXPECT_TRUE(store->write_section(name, LoggerConfig{.log_level = std::to_string(round)}));
        // Whoever writes the file next has taken this round into its copy: it never goes back.
        const auto table = toml::parse_file((f.data / "config.toml").string());
        // After its own write returns, a writer must find its latest round in the file, because
        // any later writer's copy of the table already includes it.
        EXPECT_EQ(table[name]["log_level"].value<std::string>(), std::to_string(round)) << name;
        // Reading a section under the table lock must keep working while other threads write.
        EXPECT_TRUE(store->read_section<LoggerConfig>("logger").has_value());
      }
    });
  }
  for (auto& t : writers) t.join();
  // The reader is stopped only after every writer has joined, so it covers the whole run.
  done = true;
  reader.join();

  EXPECT_EQ(bad_reads, 0);
  // The final file has every section at round 24 (kRounds - 1). It equals the in-memory table
  // because nothing here is unsaved.
  const toml::table written = toml::parse_file((f.data / "config.toml").string());
  for (int w = 0; w < kWriters; ++w) {
    const std::string name = "section" + std::to_string(w);
    EXPECT_EQ(written[name]["log_level"].value<std::string>(), std::to_string(kRounds - 1)) << name;
  }
  EXPECT_EQ(written, store->table());
  EXPECT_EQ(files_in(f.data), std::set<std::string>{"config.toml"});
}

}  // namespace
}  // namespace kkt_config
