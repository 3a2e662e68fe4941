// Registered documents the database lacks: the gaps a pass fills (none, at the end, below the last
// stored, several, none stored at all), what the register cannot give back, a register failure
// midway, a write storing its own document while the pass waits, the coworker a recovered document
// is stored under, and the flag that starts passes after a connect and after fiscal operations.
// The register is the in-process emulator, the database a real storage.sqlite.

#include "backend/document/missing.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "backend/document/save.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::document::missing_tests {

using namespace backend::fiscal::testing;
using kkt_device::testing::count_of;
using util::log::LogCapture;
using Numbers = std::vector<std::uint32_t>;

constexpr std::uint16_t kReadBack = kt::kReadBack;

// A register with receipts 11 to 14 registered and stored by the REST write (each with its own
// total, so that their stored texts differ), the pass of start-up run.
struct FourReceipts {
  FiscalBackend tb{register_state(4, true)};
  std::map<std::uint32_t, std::string> texts;  // the stored JSON of each, as the write stored it

  FourReceipts() {
    for (std::uint32_t i = 0; i < 4; ++i) {
      const auto reply = tb.write4(body_of(d4::Document(receipt4(1, 100 + i))));
      EXPECT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
    }
    for (const auto& row : tb.rows("SELECT fiscal_document_number || '|' || data FROM document")) {
      const auto bar = row.find('|');
      texts[static_cast<std::uint32_t>(std::stoul(row.substr(0, bar)))] = row.substr(bar + 1);
    }
    EXPECT_EQ(texts.size(), 4u);
    EXPECT_FALSE(tb.backend.missing_documents->raised());
  }

  void forget(const Numbers& numbers) {
    for (const auto n : numbers) tb.exec("DELETE FROM document WHERE fiscal_document_number = " + std::to_string(n));
  }
  // How many rows hold each of 11 to 14.
  std::vector<std::int64_t> row_counts() {
    std::vector<std::int64_t> out;
    for (std::uint32_t n = 11; n <= 14; ++n) {
      out.push_back(tb.scalar("SELECT count(*) FROM document WHERE fiscal_document_number = " + std::to_string(n)));
    }
    return out;
  }
  Result<MissingDocumentsPass> pass() { return TestBackend::run(store_missing_documents(tb.backend)); }
};

MissingDocumentsPass pass_of(Numbers stored, Numbers lost = {}, bool complete = true) {
  return MissingDocumentsPass{
      .stored = std::move(stored), .present = {}, .lost = std::move(lost), .failed = {}, .complete = complete};
}

TEST(MissingDocuments, EachGapAfterTheFirstStoredDocumentIsReadBackAndStoredOnce) {
  const struct {
    const char* name;
    Numbers forgotten;
    Numbers stored;
    std::vector<std::int64_t> rows;  // of 11 to 14 afterwards
  } cases[] = {
      {"no gap", {}, {}, {1, 1, 1, 1}},
      {"one at the end", {14}, {14}, {1, 1, 1, 1}},
      {"one below the last stored", {12}, {12}, {1, 1, 1, 1}},
      {"several", {12, 14}, {12, 14}, {1, 1, 1, 1}},
      {"all but the first", {12, 13, 14}, {12, 13, 14}, {1, 1, 1, 1}},
      // The drive's history before the first stored document is not this database's.
      {"the first one", {11}, {}, {0, 1, 1, 1}},
      {"no stored document", {11, 12, 13, 14}, {}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FourReceipts four;
    four.forget(c.forgotten);
    LogCapture log(util::log::Level::info);
    const auto reads_before = count_of(four.tb.kkt.commands(), kReadBack);
    auto pass = four.pass();
    ASSERT_TRUE(pass) << pass.error();
    EXPECT_EQ(*pass, pass_of(c.stored));
    EXPECT_EQ(four.row_counts(), c.rows);
    // Only the gaps are read from the register, and each stored text is the register's document
    // as the write itself had stored it.
    EXPECT_EQ(count_of(four.tb.kkt.commands(), kReadBack) - reads_before, static_cast<int>(c.stored.size()));
    for (const auto n : c.stored) {
      EXPECT_EQ(four.tb.rows("SELECT data FROM document WHERE fiscal_document_number = " + std::to_string(n)),
                std::vector<std::string>{four.texts[n]});
      // Not counted: no goods references, no reference number, the drawer untouched.
      EXPECT_EQ(four.tb.rows("SELECT ffd, code_id, reference_number FROM document WHERE fiscal_document_number = " +
                             std::to_string(n)),
                std::vector<std::string>{"4|3|NULL"});
    }
    EXPECT_EQ(four.tb.cash(), 100 + 101 + 102 + 103);
    const auto warnings = log.lines("warning [backend::document]");
    ASSERT_EQ(warnings.size(), c.stored.size()) << log.text();
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(warnings[i].find("fiscal document " + std::to_string(c.stored[i]) + " "), std::string::npos)
          << warnings[i];
    }
    EXPECT_TRUE(log.lines("error").empty()) << log.text();
  }
}

// A drive first looked at with none of its documents stored: what it had registered before stays
// outside the database; what it registers afterwards is this database's, even when nothing of it
// got stored (the first receipt on a new drive registered as the link went).
TEST(MissingDocuments, ADriveFirstSeenWithNothingStoredKeepsWhatItRegistersAfterwards) {
  FiscalBackend tb{register_state(4, true)};
  auto first = TestBackend::run(store_missing_documents(tb.backend));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, pass_of({}));
  EXPECT_EQ(tb.backend.missing_documents->history_end(tb.backend.session->current()->fiscal_drive_id), kLastDocument);

  for (std::uint32_t i = 0; i < 2; ++i) {
    const auto reply = tb.write4(body_of(d4::Document(receipt4(1, 100 + i))));
    ASSERT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  }
  tb.exec("DELETE FROM document");
  const auto reads_before = count_of(tb.kkt.commands(), kReadBack);
  auto pass = TestBackend::run(store_missing_documents(tb.backend));
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(*pass, pass_of({kLastDocument + 1, kLastDocument + 2}));
  EXPECT_EQ(count_of(tb.kkt.commands(), kReadBack) - reads_before, 2) << "nothing older is read";
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 2);
}

// The drive's first receipt in this database fails to store before any pass looked at the drive
// (or while a pass waits for the register): the pass takes it all the same.
TEST(MissingDocuments, TheFirstReceiptOfADriveThatFailedToStoreIsTaken) {
  FiscalBackend tb{register_state(4, true)};
  tb.exec("CREATE TRIGGER no_documents BEFORE INSERT ON document BEGIN SELECT RAISE(FAIL, 'disk full'); END;");
  const auto reply = tb.write4(body_of(d4::Document(receipt4(1, 100))));
  ASSERT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  tb.exec("DROP TRIGGER no_documents");
  auto pass = TestBackend::run(store_missing_documents(tb.backend));
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(*pass, pass_of({kLastDocument + 1}));
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 1);
}

// Where the drive's earlier history ends outlives the process: a service killed before it stored
// the first document of a new drive takes it after its restart.
TEST(MissingDocuments, TheHistoryEndOutlivesARestart) {
  FiscalBackend tb{register_state(4, true)};
  ASSERT_TRUE(TestBackend::run(store_missing_documents(tb.backend)));
  tb.exec("CREATE TRIGGER no_documents BEFORE INSERT ON document BEGIN SELECT RAISE(FAIL, 'killed'); END;");
  const auto reply = tb.write4(body_of(d4::Document(receipt4(1, 100))));
  ASSERT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  tb.exec("DROP TRIGGER no_documents");

  tb.backend.missing_documents = std::make_shared<MissingDocuments>();  // what a restart knows
  auto pass = TestBackend::run(store_missing_documents(tb.backend));
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(*pass, pass_of({kLastDocument + 1}));
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 1);
}

TEST(MissingDocuments, ADocumentTheRegisterCannotGiveBackIsLostWithAnErrorLine) {
  FourReceipts four;
  four.forget({12, 13});
  four.tb.kkt.emulator.edit([](kkt_emulator::State& state) { state.archive.documents.erase(12); });
  LogCapture log(util::log::Level::info);
  auto pass = four.pass();
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(*pass, pass_of({13}, {12}));
  EXPECT_EQ(four.row_counts(), (std::vector<std::int64_t>{1, 0, 1, 1}));
  const auto errors = log.lines("error [backend::document]");
  ASSERT_EQ(errors.size(), 1u) << log.text();
  EXPECT_NE(errors[0].find("fiscal document 12 "), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("lost"), std::string::npos) << errors[0];
}

TEST(MissingDocuments, ARegisterFailureEndsThePassIncompleteAndTheNextPassGoesOn) {
  FourReceipts four;
  four.forget({12, 13});
  // The read of 12 gets no answer: the link fails.
  four.tb.kkt.emulator.inject_for(kReadBack, {kkt_emulator::FaultKind::silence});
  auto first = four.pass();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, pass_of({}, {}, false));
  EXPECT_EQ(four.row_counts(), (std::vector<std::int64_t>{1, 0, 0, 1}));

  auto second = four.pass();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, pass_of({12, 13}));
  EXPECT_EQ(four.row_counts(), (std::vector<std::int64_t>{1, 1, 1, 1}));
}

TEST(MissingDocuments, AFailedStoreLeavesThePassIncompleteAndTheOthersStored) {
  FourReceipts four;
  four.forget({12, 14});
  four.tb.exec(
      "CREATE TRIGGER no_twelve BEFORE INSERT ON document WHEN NEW.fiscal_document_number = 12"
      " BEGIN SELECT RAISE(FAIL, 'disk full'); END;");
  LogCapture log(util::log::Level::info);
  auto pass = four.pass();
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->stored, Numbers{14});
  EXPECT_EQ(pass->failed, Numbers{12});
  EXPECT_FALSE(pass->complete);
  EXPECT_EQ(four.row_counts(), (std::vector<std::int64_t>{1, 0, 1, 1}));
  bool named = false;
  for (const auto& line : log.lines("warning [backend::document] cannot write doc to db: ")) {
    named |= line.find("disk full") != std::string::npos && line.find("fiscal document 12") != std::string::npos;
  }
  EXPECT_TRUE(named) << log.text();
}

TEST(MissingDocuments, AnotherDriveInTheRegisterIsLeftAlone) {
  FourReceipts four;
  four.forget({13});
  four.tb.exec("UPDATE fiscal_drive SET number = '9999999999999999' WHERE id = 1");
  auto pass = four.pass();
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(*pass, pass_of({}, {}, false));
  EXPECT_EQ(four.row_counts(), (std::vector<std::int64_t>{1, 1, 0, 1}));
}

TEST(MissingDocuments, WithoutAConnectedCashBoxThePassFails) {
  TestBackend tb;
  auto pass = TestBackend::run(store_missing_documents(tb.backend));
  ASSERT_FALSE(pass);
  ASSERT_NE(pass.error().get<SessionError>(), nullptr) << pass.error();
  EXPECT_EQ(*pass.error().get<SessionError>(), SessionError::NotConnected);
}

// A write registers a document and stores it while the pass, which saw the document registered
// and not yet stored, waits for the register lock: the fresh look under the lock finds the row,
// and the document is stored once.
TEST(MissingDocuments, ADocumentStoredWhileThePassWaitsIsNotStoredTwice) {
  FourReceipts four;
  four.forget({12});
  auto& tb = four.tb;
  boost::asio::io_context io;
  std::optional<Result<MissingDocumentsPass>> pass;
  bool waited = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto guard = co_await tb.backend.lock_kkt();
        // Registered, not yet stored: what a write looks like between its finish and its insert.
        auto registered = co_await tb.backend.kkt.ffd4_make_receipt(receipt4(1, 500), false);
        EXPECT_TRUE(registered && registered->document);
        if (!registered || !registered->document) co_return;
        boost::asio::co_spawn(
            io, [&]() -> boost::asio::awaitable<void> { pass = co_await store_missing_documents(tb.backend); },
            boost::asio::detached);
        boost::asio::steady_timer timer(io);
        for (int i = 0; i < 500 && tb.backend.kkt_lock->waiters() == 0; ++i) {
          timer.expires_after(std::chrono::milliseconds(10));
          co_await timer.async_wait(boost::asio::use_awaitable);
        }
        waited = tb.backend.kkt_lock->waiters() == 1;
        auto stored = co_await save_document4(tb.backend, *registered->document, std::nullopt, std::nullopt);
        EXPECT_TRUE(stored) << stored.error();
      },
      boost::asio::detached);
  io.run();
  ASSERT_TRUE(waited) << "the pass never waited for the register lock";
  ASSERT_TRUE(pass);
  ASSERT_TRUE(*pass) << pass->error();
  EXPECT_EQ((*pass)->stored, Numbers{12});
  EXPECT_EQ((*pass)->present, Numbers{15});
  EXPECT_TRUE((*pass)->complete);
  EXPECT_EQ(tb.rows("SELECT fiscal_document_number, count(*) FROM document GROUP BY 1 ORDER BY 1"),
            (std::vector<std::string>{"11|1", "12|1", "13|1", "14|1", "15|1"}));
}

// After a restart nobody is signed in: each recovered document takes the coworker of the nearest
// earlier stored document of its drive.
TEST(MissingDocuments, ARecoveredDocumentTakesTheCoworkerOfTheNearestEarlierOne) {
  FiscalBackend tb(register_state(4, true));
  tb.exec("INSERT INTO coworker (id, role_id) SELECT 7, role_id FROM coworker WHERE id = 1;"
          "INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (1, 7);");
  for (const std::int64_t coworker : {1, 1, 7, 7, 7}) {
    tb.backend.session->set_coworker(coworker);
    const auto reply = tb.write4(body_of(d4::Document(receipt4(1, 150))));
    ASSERT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  }
  tb.exec("DELETE FROM document WHERE fiscal_document_number IN (12, 13, 15)");
  tb.backend.session->clear_coworker();
  auto pass = TestBackend::run(store_missing_documents(tb.backend));
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->stored, (Numbers{12, 13, 15}));
  EXPECT_EQ(tb.rows("SELECT fiscal_document_number, coworker_id FROM document ORDER BY 1"),
            (std::vector<std::string>{"11|1", "12|1", "13|1", "14|7", "15|7"}));
}

// ---------------------------------------------------------------------------------------------
// The flag and the starts of the pass.

TEST(MissingDocumentsFlag, RaisedAtStartLoweredByACompletePassUnlessRaisedMeanwhile) {
  MissingDocuments flag;
  EXPECT_TRUE(flag.raised());
  auto first = flag.begin_pass();
  ASSERT_TRUE(first);
  EXPECT_FALSE(flag.begin_pass()) << "one pass at a time";
  EXPECT_FALSE(flag.end_pass(*first, true)) << "lowered by the pass, the second start asks for nothing more";
  EXPECT_FALSE(flag.raised());
  EXPECT_FALSE(flag.begin_pass()) << "nothing to do while lowered";

  flag.raise();
  auto second = flag.begin_pass();
  ASSERT_TRUE(second);
  flag.raise();  // an operation left a document behind while the pass ran
  EXPECT_FALSE(flag.end_pass(*second, true)) << "nobody asked for another pass yet";
  EXPECT_TRUE(flag.raised());

  auto third = flag.begin_pass();
  ASSERT_TRUE(third);
  EXPECT_FALSE(flag.begin_pass());  // a start while it runs: it runs once more if still raised
  auto again = flag.end_pass(*third, false);
  ASSERT_TRUE(again);
  EXPECT_FALSE(flag.end_pass(*again, true));
  EXPECT_FALSE(flag.raised());
}

// A restarted service (a new service object over the same database and register, nobody signed
// in) stores what the database lacks once its connect succeeds.
TEST(MissingDocumentsFlag, TheConnectOfAStartedServiceStoresTheGaps) {
  FourReceipts four;
  four.forget({12, 14});
  Backend restarted(kind_templates(), four.tb.kkt.config, four.tb.kkt.device, four.tb.backend.storage);
  restarted.steps = std::make_shared<const fiscal::StepRows>();
  ASSERT_TRUE(restarted.missing_documents->raised());
  auto connected = TestBackend::run(restarted.connect());
  ASSERT_TRUE(connected) << connected.error();
  // The pass ran as a task of its own on the connect's executor, which ran it to its end.
  EXPECT_EQ(four.row_counts(), (std::vector<std::int64_t>{1, 1, 1, 1}));
  EXPECT_EQ(four.tb.rows("SELECT coworker_id FROM document WHERE fiscal_document_number IN (12, 14)"),
            (std::vector<std::string>{"1", "1"}));
  EXPECT_FALSE(restarted.missing_documents->raised());
}

// How many commands a receipt write sends, on a register with receipts 11 to 14, before its first
// `command`: a dry run.
int commands_before(std::uint16_t command) {
  FourReceipts dry;
  const auto before = dry.tb.kkt.commands().size();
  dry.tb.write4(body_of(d4::Document(receipt4(1, 150))));
  auto all = dry.tb.kkt.commands();
  all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
  const auto from = kt::from_first(all, command).size();
  EXPECT_GT(from, 0u);
  return static_cast<int>(all.size() - from);
}

// What a fiscal operation's end does with the flag: a registration without read-back raises it and
// its own pass stores the document; a link failure in the register step raises it, and its pass
// stores the older gap once the link answers again (else the flag stays raised and the next
// operation's pass does it); a refused request leaves it lowered and starts nothing.
TEST(MissingDocumentsFlag, FiscalOperationsRaiseItAndStartThePass) {
  const struct {
    const char* name;
    std::optional<std::uint16_t> silenced;  // from this command on, `silences` requests get no answer
    int silences;
    bool valid;  // false: the receipt's sums disagree, the checks refuse it
    bool registers;
    bool gap_stored;  // whether the older gap (13) is stored by the pass the operation started
  } cases[] = {
      {"not read back", kReadBack, 4, true, true, true},
      {"link failure at the start", kt::fs_command(0x15), 1, true, false, true},
      {"link down at the start and for the pass", kt::fs_command(0x15), 4, true, false, false},
      {"refused by the checks", std::nullopt, 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = c.silenced ? commands_before(*c.silenced) : 0;
    FourReceipts four;
    four.forget({13});
    if (c.silenced) {
      four.tb.kkt.pass(before);
      for (int i = 0; i < c.silences; ++i) four.tb.kkt.silence();
    }
    auto receipt = receipt4(1, 150);
    if (!c.valid) receipt.totalSum = 151;
    const auto reply = four.tb.write4(body_of(d4::Document(receipt)));
    EXPECT_EQ(reply.starts_with(R"({"status":"ok")"), c.registers) << reply;
    EXPECT_EQ(four.tb.last_document(), c.registers ? 15u : 14u);
    EXPECT_EQ(four.tb.scalar("SELECT count(*) FROM document WHERE fiscal_document_number = 13"), c.gap_stored ? 1 : 0);
    if (c.registers) {
      EXPECT_EQ(four.tb.scalar("SELECT count(*) FROM document WHERE fiscal_document_number = 15"), 1);
    }
    const bool link_still_down = c.silenced && !c.registers && !c.gap_stored;
    EXPECT_EQ(four.tb.backend.missing_documents->raised(), link_still_down);
    if (link_still_down) {
      // The link is back: the next operation's pass stores the gap.
      four.tb.kkt.emulator.clear_faults();
      const auto next = four.tb.write4(body_of(d4::Document(receipt4(1, 150))));
      EXPECT_TRUE(next.starts_with(R"({"status":"ok")")) << next;
      EXPECT_EQ(four.tb.scalar("SELECT count(*) FROM document WHERE fiscal_document_number = 13"), 1);
      EXPECT_FALSE(four.tb.backend.missing_documents->raised());
    }
  }
}

TEST(MissingDocumentsFlag, OnlyLinkFailuresCount) {
  EXPECT_FALSE(is_link_error(Error::business("Ошибка")));
  EXPECT_FALSE(is_link_error(Error(kkt_device::DeviceError::no_connection())));
  EXPECT_FALSE(is_link_error(Error(kkt_device::DeviceError::invalid_state("state"))));
}

}  // namespace backend::document::missing_tests
