// The service in-process over real HTTP while its database cannot be written: a full disk
// (every write of the data folder fails with SQLITE_FULL) and a read-only folder (no journal can
// be opened), made by a wrapper VFS from a chosen moment; and a log file on a device that refuses
// every write. A registered document is still answered as registered; other writes answer the
// database's failure; the log never stops the service; once writable, nothing registered stays
// missing from the database.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "fault_trials/fault_vfs.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"

namespace fault_trials::detail_db_faults_test {

using namespace backend::fiscal::testing;
using rest_api::storage_routes::testing::StorageService;

// A receipt whose first item's name is `marker`, so its stored row can be found by it.
std::string receipt_body(std::string_view marker, std::uint64_t total = 150) {
  return body_of(d4::Document(sale<d4::Receipt, d4::Row>(1, total, total, {kt::goods(std::string(marker), total)})));
}

// The fiscal document number a write's reply carries (0 when there is none).
std::uint32_t number_in(const std::string& reply) {
  const auto json = nlohmann::json::parse(reply, nullptr, false);
  if (json.is_discarded() || !json.contains("response") || !json["response"].is_object()) return 0;
  for (const auto& [kind, document] : json["response"].items()) {
    if (document.is_object() && document.contains("fiscalDocumentNumber"))
      return document["fiscalDocumentNumber"].get<std::uint32_t>();
  }
  return 0;
}

// The log's lines at error level.
std::vector<std::string> error_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    // The background update check may fail on the same database meanwhile: not the write's lines.
    if (line.find(" ERROR [") != std::string_view::npos && line.find(" ERROR [backend::update]") == std::string_view::npos)
      out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

service_fixture::Options registered_register() {
  service_fixture::Options options;
  options.register_state = register_state(4, true);
  options.register_state->kkt.has_printer = false;
  options.start = false;
  return options;
}

class DatabaseFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<StorageService>(registered_register());
    // The wrapper must be the default VFS before the service opens its database.
    vfs_ = std::make_unique<FaultVfs>(service_->fixture.data());
    ASSERT_TRUE(service_->fixture.start()) << service_->failure();
    ASSERT_EQ(service().post("/Storage/login", "").status, 200u);
    // The recovery pass looks above the drive's first stored document only: one is stored first.
    const auto first = service().post("/Storage/documentWrite4", receipt_body("before the fault"));
    ASSERT_TRUE(first.body.starts_with(R"({"status":"ok",)")) << first.body;
    ASSERT_EQ(stored(number_in(first.body)), 1);
  }
  void TearDown() override {
    service_.reset();
    vfs_.reset();
  }

  StorageService& service() { return *service_; }
  std::int64_t stored(std::uint32_t number) {
    return std::stoll(service().row("SELECT count(*) FROM document WHERE code_id > 0 AND fiscal_document_number = " +
                                    std::to_string(number)));
  }
  // Waits until the document `number` is stored (the service's recovery pass), at most `limit`.
  bool wait_stored(std::uint32_t number, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (stored(number) == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // A receipt written while the database refuses: registered, answered ok with its document,
  // one error line naming its number, no row. Its number.
  std::uint32_t registered_but_refused(std::string_view marker) {
    const auto log_before = service().fixture.log_text().size();
    const auto documents_before = service().row("SELECT count(*) FROM document");
    const auto reply = service().post("/Storage/documentWrite4", receipt_body(marker));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_TRUE(reply.body.starts_with(R"({"status":"ok",)")) << reply.body;
    EXPECT_NE(reply.body.find(marker), std::string::npos) << reply.body;
    const auto number = number_in(reply.body);
    EXPECT_GT(number, kLastDocument) << reply.body;
    EXPECT_EQ(service().row("SELECT count(*) FROM document"), documents_before);
    const auto log = service().fixture.log_text().substr(log_before);
    // The store's failure, and the drawer's when its booking failed too: each names the number.
    const auto errors = error_lines(log);
    EXPECT_GE(errors.size(), 1u) << log;
    EXPECT_LE(errors.size(), 2u) << log;
    if (!errors.empty()) {
      EXPECT_NE(errors.front().find("cannot write doc to db"), std::string::npos) << log;
    }
    for (const auto& line : errors)
      EXPECT_NE(line.find("fiscal document " + std::to_string(number)), std::string::npos) << line;
    return number;
  }

  std::unique_ptr<StorageService> service_;
  std::unique_ptr<FaultVfs> vfs_;
};

TEST_F(DatabaseFaults, AFullDiskMidWorkLosesNoRegisteredDocument) {
  vfs_->arm(DbFault::full);
  const auto refused = registered_but_refused("while the disk is full");
  EXPECT_GT(vfs_->failed(), 0u);

  // A write that registers nothing answers the database's failure with SQLite's own text.
  const auto setting = service().post("/Storage/settingsSetGlobal", R"({"key":"fault_trials","value":"x"})");
  EXPECT_EQ(setting.body, R"({"status":"error","code":1,"reason":"Ошибка БД","details":"database or disk is full"})");

  // Writable again: the next receipt is stored, and so, by the recovery pass, is the refused one.
  vfs_->arm(DbFault::none);
  const auto next = service().post("/Storage/documentWrite4", receipt_body("after space was freed"));
  ASSERT_TRUE(next.body.starts_with(R"({"status":"ok",)")) << next.body;
  EXPECT_EQ(stored(number_in(next.body)), 1);
  EXPECT_TRUE(wait_stored(refused, std::chrono::seconds(20))) << service().fixture.log_text();
  EXPECT_EQ(stored(refused), 1);
  EXPECT_EQ(service().row("PRAGMA integrity_check"), "ok");
}

TEST_F(DatabaseFaults, AFullDiskAtAnyMomentOfTheStoresStillAnswersTheDocument) {
  // The disk fills after so many writes of the request's stores: in the document's insert, or
  // after it in the items or the drawer. The reply carries the document all the same, and each
  // document ends stored once.
  for (std::uint64_t pass : {3u, 12u, 30u, 70u}) {
    SCOPED_TRACE(pass);
    vfs_->arm(DbFault::full, pass);
    const auto reply = service().post("/Storage/documentWrite4", receipt_body("full after " + std::to_string(pass)));
    vfs_->arm(DbFault::none);
    EXPECT_TRUE(reply.body.starts_with(R"({"status":"ok",)")) << reply.body;
    const auto number = number_in(reply.body);
    ASSERT_GT(number, kLastDocument) << reply.body;
    EXPECT_LE(stored(number), 1);
  }
  EXPECT_GT(vfs_->failed(), 0u);
  // Every one of them stored exactly once after the pass.
  const auto next = service().post("/Storage/documentWrite4", receipt_body("writable"));
  const auto last = number_in(next.body);
  ASSERT_GT(last, kLastDocument + 5) << next.body;
  for (auto number = kLastDocument + 1; number <= last; ++number) {
    EXPECT_TRUE(wait_stored(number, std::chrono::seconds(20))) << number;
    EXPECT_EQ(stored(number), 1) << number;
  }
}

TEST_F(DatabaseFaults, AReadOnlyFolderRefusesWritesButNotTheRegisteredDocument) {
  vfs_->arm(DbFault::readonly);
  const auto refused = registered_but_refused("in a read-only folder");
  EXPECT_GT(vfs_->failed(), 0u);
  EXPECT_NE(vfs_->opened().find("storage.sqlite-journal"), std::string::npos) << vfs_->opened();

  const auto setting = service().post("/Storage/settingsSetGlobal", R"({"key":"fault_trials","value":"x"})");
  EXPECT_TRUE(setting.body.starts_with(R"({"status":"error","code":1,"reason":"Ошибка БД","details":")"))
      << setting.body;
  // Reading goes on.
  EXPECT_EQ(service().post("/Storage/settingsGetGlobal", R"("fault_trials")").status, 200u);

  vfs_->arm(DbFault::none);
  const auto next = service().post("/Storage/documentWrite4", receipt_body("writable again"));
  ASSERT_TRUE(next.body.starts_with(R"({"status":"ok",)")) << next.body;
  EXPECT_TRUE(wait_stored(refused, std::chrono::seconds(20))) << service().fixture.log_text();
  EXPECT_EQ(stored(refused), 1);
}

// The log file on a device where every write fails (ENOSPC): the service starts, answers and
// registers as before; the log keeps nothing.
TEST(LogFaults, ALogThatCannotBeWrittenNeverStopsTheService) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  StorageService service(registered_register());
  std::filesystem::create_directories(service.fixture.data() / "logs");
  std::filesystem::create_symlink("/dev/full", service.fixture.log_file());
  FaultVfs vfs(service.fixture.data());
  ASSERT_TRUE(service.fixture.start()) << "the service did not start";
  // Requests go past the test support's log reading: the log "file" is a device without end.
  auto client = service.fixture.client();
  const auto body = [](const auto& reply) { return reply ? reply->body : "no reply: " + reply.error(); };
  ASSERT_TRUE(body(client.post("/Storage/login", "")).starts_with(R"({"status":"ok",)"));

  for (int i = 0; i < 3; ++i) {
    const auto reply = body(client.post("/Storage/documentWrite4", receipt_body("unlogged " + std::to_string(i))));
    EXPECT_TRUE(reply.starts_with(R"({"status":"ok",)")) << reply;
  }
  // With the database full as well, the failure's error line is lost too, and nothing stops.
  vfs.arm(DbFault::full);
  const auto refused = body(client.post("/Storage/documentWrite4", receipt_body("unlogged and unstored")));
  EXPECT_TRUE(refused.starts_with(R"({"status":"ok",)")) << refused;
  vfs.arm(DbFault::none);
  EXPECT_TRUE(body(client.get("/Kkt/fsGetStatus")).starts_with(R"({"status":"ok",)"));
  EXPECT_TRUE(service.fixture.running());
  EXPECT_TRUE(std::filesystem::is_symlink(service.fixture.log_file()));
}

}  // namespace fault_trials::detail_db_faults_test
