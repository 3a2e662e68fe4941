// The REST document writes of both versions through the emulated register and a real database:
// request reading under the register lock, the format check, the replies byte for byte, the
// session checked before anything is registered, and a registered document answered as
// registered whatever fails after it.

#include "backend/fiscal/write.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/print/print_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::fiscal::write_testing {

using namespace backend::fiscal::testing;
using util::log::LogCapture;

const std::string kUnreadable = error_reply(20, "Ошибка десериализации");

// Runs `write` on an io_context of its own while the test holds the register lock: the write must
// not answer before the lock is released.
std::string answered_after_the_lock(FiscalBackend& tb, std::function<boost::asio::awaitable<std::string>()> write) {
  boost::asio::io_context io;
  std::optional<util::AsyncMutex::Guard> held;
  std::optional<std::string> reply;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { held = co_await tb.backend.lock_kkt(); },
                        boost::asio::detached);
  io.poll();
  EXPECT_TRUE(held && held->owns_lock());
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { reply = co_await write(); }, boost::asio::detached);
  io.poll();
  EXPECT_FALSE(reply) << "answered while the register lock was held elsewhere";
  held.reset();
  io.restart();
  io.run();
  return reply.value_or("no reply");
}

TEST(FiscalWriteRequest, EveryUnreadableRequestWaitsForTheRegisterLockAndRegistersNothing) {
  const std::string open_shift = json_of(d2::Document(shift_report<d2::OpenShift>()));
  struct Case {
    std::string body;
    std::string reply;
    bool debug_record;  // the reader's reason in the debug log
  };
  const std::vector<Case> cases = {
      {"not json", kUnreadable, true},
      {R"({"items":[1]})", kUnreadable, true},
      {"{\"document\":" + open_shift + ",\"document\":" + open_shift + "}", kUnreadable, true},
      {"{\"document\":" + open_shift + ",\"items\":[1.5]}", kUnreadable, true},
      {"{\"document\":" + open_shift + ",\"items\":[\"1\"]}", kUnreadable, true},
      {"{\"document\":" + open_shift + ",\"items\":[9223372036854775808]}", kUnreadable, true},
      {"[" + open_shift + "]", kUnreadable, true},
      {R"({"document":{"openShift":{},"closeShift":{}}})",
       error_reply(20, "Запрос должен содержать только один документ."), false},
      {R"({"document":{"zReport":{}}})", error_reply(20, "Неизвестный вид документа."), false},
      {R"({"document":null})", error_reply(20, "В теле запроса должен быть json-объект."), false},
      {R"({"document":{}})", error_reply(20, "В теле запроса должен быть json-объект."), false},
  };
  for (const bool ffd12 : {false, true}) {
    FiscalBackend tb(register_state(ffd12 ? 4 : 2, false));
    for (const auto& c : cases) {
      SCOPED_TRACE((ffd12 ? "FFD 1.2: " : "FFD 1.05: ") + c.body);
      LogCapture log(util::log::Level::debug);
      const auto commands_before = tb.kkt.commands().size();
      auto reply = answered_after_the_lock(tb, [&]() -> boost::asio::awaitable<std::string> {
        if (!ffd12) co_return co_await write_document(tb.backend, c.body, false);
        co_return reply_text(co_await write_document4(tb.backend, c.body, false));
      });
      EXPECT_EQ(reply, c.reply);
      EXPECT_EQ(tb.kkt.commands().size(), commands_before) << "the register was not asked";
      EXPECT_EQ(log.lines("debug [backend::fiscal]").size(), c.debug_record ? 1u : 0u) << log.text();
      // The client's text stays out of the reply.
      EXPECT_EQ(reply.find("syntax"), std::string::npos);
    }
    EXPECT_EQ(tb.last_document(), kLastDocument);
    EXPECT_EQ(tb.documents(), 0);
  }
}

TEST(FiscalWriteRequest, OtherKeysAreIgnoredAndTheArrayFormReadsAlike) {
  const std::string open_shift = json_of(d2::Document(shift_report<d2::OpenShift>()));
  const std::string bodies[] = {"{\"extra\":1,\"document\":" + open_shift + "}", "[" + open_shift + ",null,null]"};
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    FiscalBackend tb(register_state(2, false));
    auto reply = tb.write2(body);
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    EXPECT_EQ(tb.last_document(), kLastDocument + 1);
    EXPECT_TRUE(tb.kkt.state().fs.shift_open);
  }
}

TEST(FiscalWriteReply, TheRegisteredDocumentAsStoredByteForByte) {
  struct Case {
    std::string name;
    std::uint8_t ffd;
    std::string body;
    bool print;
  };
  const std::vector<Case> cases = {
      {"documentWrite", 2, body_of(d2::Document(shift_report<d2::OpenShift>())), false},
      {"documentWriteAndPrint", 2, body_of(d2::Document(shift_report<d2::OpenShift>())), true},
      {"documentWrite4", 4, body_of(d4::Document(shift_report<d4::OpenShift>())), false},
      {"documentWriteAndPrint4", 4, body_of(d4::Document(shift_report<d4::OpenShift>())), true},
      {"items and rrn of an FFD 1.05 opening are ignored", 2,
       body_of(d2::Document(shift_report<d2::OpenShift>()), R"("items":[1,2],"rrn":"R-1")"), false},
      {"items and rrn of an FFD 1.2 opening are ignored", 4,
       body_of(d4::Document(shift_report<d4::OpenShift>()), R"("items":[1,2],"rrn":"R-1")"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalBackend tb(register_state(c.ffd, false));
    auto reply = c.ffd == 2 ? tb.write2(c.body, c.print) : tb.write4(c.body, c.print);
    ASSERT_EQ(tb.documents(), 1);
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    EXPECT_NE(tb.stored_data().find("\"openShift\":{"), std::string::npos);
    EXPECT_EQ(tb.printed_anything(), c.print);
    EXPECT_EQ(tb.rows("SELECT ffd, fiscal_document_number, code_id, reference_number FROM document"),
              std::vector<std::string>{std::to_string(c.ffd) + "|11|2|NULL"});
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM document_item"), 0);
  }
}

TEST(FiscalWriteReply, AFailedPrintIsAnsweredWithTheReasonAndTheDocumentIsStored) {
  const auto no_templates = print_testing::registry_of({{"unrelated.ptl", "x\n"}});
  for (const std::uint8_t ffd : {2, 4}) {
    SCOPED_TRACE(ffd);
    FiscalBackend tb(register_state(ffd, true));
    Backend printing_nothing(no_templates, tb.backend.config, tb.kkt.device, tb.backend.storage);
    printing_nothing.session = tb.backend.session;
    std::string reply;
    if (ffd == 2) {
      reply = TestBackend::run(write_document(printing_nothing, body_of(d2::Document(receipt2())), true));
    } else {
      reply = reply_text(TestBackend::run(write_document4(printing_nothing, body_of(d4::Document(receipt4())), true)));
    }
    ASSERT_GE(tb.documents(), 1);
    EXPECT_EQ(reply, ok_reply(tb.stored_data(), R"("printerStatus":"error","printerReason":"Ошибка подсистемы печати")"));
    EXPECT_FALSE(tb.printed_anything());
  }
}

TEST(FiscalWriteFormat, OnAnFfd12DriveEveryFfd105KindIsRefusedBeforeAnythingIsRegistered) {
  const d2::Document documents[] = {
      d2::FiscalReport{},           d2::FiscalReportCorrection{}, d2::Document(shift_report<d2::OpenShift>()),
      d2::CurrentStateReport{},     d2::Document(receipt2()),     d2::Document(correction2()),
      d2::Document(shift_report<d2::CloseShift>()), d2::CloseArchive{}};
  FiscalBackend tb(register_state(4, true));
  for (const auto& document : documents) {
    SCOPED_TRACE(document.kind_key());
    EXPECT_EQ(tb.write2(body_of(document), true), error_reply(5000, "Неподдерживаемая версия ФФД ФН."));
  }
  EXPECT_EQ(tb.last_document(), kLastDocument);
  EXPECT_EQ(tb.kkt.state().fs.current_document, 0) << "no document was started";
  EXPECT_EQ(tb.documents(), 0);
  EXPECT_FALSE(tb.printed_anything());
}

TEST(FiscalWriteFormat, AMoveToFfd12IsRegisteredOnAnFfd105DriveAndOtherReasonsAreRefused) {
  struct Case {
    std::vector<std::uint32_t> reasons;
    bool registered;
  };
  const Case cases[] = {{{21}, true}, {{2, 21}, true}, {{1, 2}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reasons));
    FiscalBackend tb(register_state(2, false));
    auto report = registration_report<d4::FiscalReportCorrection>();
    report.correctionReasonCodes = c.reasons;
    auto reply = tb.write4(body_of(d4::Document(report)));
    if (!c.registered) {
      EXPECT_EQ(reply, error_reply(5000, "Неподдерживаемая версия ФФД ФН."));
      EXPECT_EQ(tb.last_document(), kLastDocument);
      continue;
    }
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    EXPECT_EQ(tb.last_document(), kLastDocument + 1);
    EXPECT_EQ(tb.rows("SELECT ffd, code_id FROM document"), std::vector<std::string>{"4|11"});
  }
}

// Nobody signed in: the operation stops before its first step, so no document can be registered
// that the service could not store under a cashier.
TEST(FiscalWriteSession, WithoutASignedInCashierNothingIsRegistered) {
  struct Case {
    std::string name;
    std::uint8_t ffd;
    bool shift_open;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"FFD 1.05 closeShift", 2, true, body_of(d2::Document(shift_report<d2::CloseShift>()))},
      {"FFD 1.05 receipt", 2, true, body_of(d2::Document(receipt2()))},
      {"FFD 1.2 receipt", 4, true, body_of(d4::Document(receipt4()))},
      {"FFD 1.2 closeShift", 4, true, body_of(d4::Document(shift_report<d4::CloseShift>()))},
      {"FFD 1.2 openShift", 4, false, body_of(d4::Document(shift_report<d4::OpenShift>()))},
      {"FFD 1.2 registration", 4, false, body_of(d4::Document(registration_report<d4::FiscalReport>()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalBackend tb(register_state(c.ffd, c.shift_open), /*sign_in=*/false);
    int steps_run = 0;
    fiscal::StepRows rows;
    rows.close_shift_documents = [&](Backend, bool) -> boost::asio::awaitable<Result<void>> {
      ++steps_run;
      co_return Result<void>{};
    };
    rows.update_marking_keys = [&](Backend) -> boost::asio::awaitable<Result<marking::KeyUpdateResult>> {
      ++steps_run;
      co_return marking::KeyUpdateResult{0, "x"};
    };
    tb.backend.steps = std::make_shared<const fiscal::StepRows>(rows);
    const auto reply = c.ffd == 2 ? tb.write2(c.body, true) : tb.write4(c.body, true);
    EXPECT_EQ(reply, error_reply(11, "Требуется вход сотрудника в кассовое ПО."));
    EXPECT_EQ(tb.last_document(), kLastDocument);
    EXPECT_EQ(tb.kkt.state().fs.shift_open, c.shift_open);
    EXPECT_EQ(steps_run, 0) << "no step ran before the session check";
    EXPECT_EQ(tb.documents(), 0);
  }
}

TEST(FiscalWriteSession, WithoutAConnectedCashBoxNothingIsRegistered) {
  FiscalBackend tb(register_state(4, true), /*sign_in=*/false);
  Backend unconnected(backend::testing::builtin_templates(), tb.backend.config, tb.kkt.device, tb.backend.storage);
  auto reply = reply_text(TestBackend::run(write_document4(unconnected, body_of(d4::Document(receipt4())), false)));
  EXPECT_EQ(reply, error_reply(1, "Требуется подключение к кассе."));
  EXPECT_EQ(tb.last_document(), kLastDocument);
}

// Storing fails after the drive accepted the receipt: the receipt is answered as registered,
// printed and booked, and the failure is on record with its number.
TEST(FiscalWriteRegistered, AFailedStoreIsAnsweredAsRegisteredPrintedAndBooked) {
  for (const std::uint8_t ffd : {2, 4}) {
    SCOPED_TRACE(ffd);
    FiscalBackend tb(register_state(ffd, true));
    tb.exec("CREATE TRIGGER no_documents BEFORE INSERT ON document BEGIN SELECT RAISE(FAIL, 'no documents'); END;");
    LogCapture log(util::log::Level::info);
    const auto reply = ffd == 2 ? tb.write2(body_of(d2::Document(receipt2(1, 150))), true)
                                : tb.write4(body_of(d4::Document(receipt4(1, 150))), true);
    const std::string head = R"({"status":"ok","printerStatus":"ok","response":{"receipt":{)";
    ASSERT_EQ(reply.substr(0, head.size()), head) << reply;
    const auto answered = nlohmann::json::parse(reply);
    EXPECT_EQ(answered["response"]["receipt"]["fiscalDocumentNumber"], kLastDocument + 1);
    EXPECT_EQ(answered["response"]["receipt"]["totalSum"], 150);
    EXPECT_TRUE(tb.printed_anything());
    EXPECT_EQ(tb.cash(), 150);
    EXPECT_EQ(tb.documents(), 0);
    const auto errors = log.lines("error");
    ASSERT_EQ(errors.size(), 1u) << log.text();
    EXPECT_TRUE(errors[0].starts_with("error [backend::fiscal] cannot write doc to db: ")) << errors[0];
    EXPECT_NE(errors[0].find("no documents"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("fiscal document 11"), std::string::npos) << errors[0];
  }
}

// A full disk refuses the document's row and then the drawer's update: one error line names the
// document, the drawer's failure follows as a warning.
TEST(FiscalWriteRegistered, AStoreAndADrawerFailingTogetherGiveOneErrorLine) {
  FiscalBackend tb(register_state(4, true));
  tb.exec("CREATE TRIGGER no_documents BEFORE INSERT ON document BEGIN SELECT RAISE(FAIL, 'disk full'); END;"
          "CREATE TRIGGER no_cash BEFORE UPDATE OF cash ON cashbox BEGIN SELECT RAISE(FAIL, 'disk full'); END;");
  LogCapture log(util::log::Level::info);
  const auto reply = tb.write4(body_of(d4::Document(receipt4(1, 150))));
  ASSERT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  EXPECT_EQ(tb.cash(), 0);
  const auto errors = log.lines("error");
  ASSERT_EQ(errors.size(), 1u) << log.text();
  EXPECT_TRUE(errors[0].starts_with("error [backend::fiscal] cannot write doc to db: ")) << errors[0];
  EXPECT_NE(errors[0].find("disk full"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("fiscal document 11"), std::string::npos) << errors[0];
  EXPECT_EQ(log.lines("warning [backend::fiscal] cannot correct cash: "),
            std::vector<std::string>{"warning [backend::fiscal] cannot correct cash: disk full (fiscal document 11)"})
      << log.text();
}

// The number of commands a write sends before its first read-back request, from a dry run.
template <class Write>
std::size_t commands_before_read_back(Write write) {
  FiscalBackend dry(register_state(4, true));
  const auto before = dry.kkt.commands().size();
  write(dry);
  const auto all = dry.kkt.commands();
  const auto from_read_back = kt::from_first(all, kt::kReadBack).size();
  EXPECT_GT(from_read_back, 0u);
  return all.size() - from_read_back - before;
}

TEST(FiscalWriteRegistered, WithoutAReadBackOnlyTheNumberIsAnsweredAndItIsStoredOnceLater) {
  const auto write = [](FiscalBackend& tb) { return tb.write4(body_of(d4::Document(receipt4(1, 150))), true); };
  const auto before_read_back = commands_before_read_back(write);

  FiscalBackend tb(register_state(4, true));
  tb.kkt.pass(static_cast<int>(before_read_back));
  for (int i = 0; i < 4; ++i) tb.kkt.silence();
  LogCapture log(util::log::Level::info);
  EXPECT_EQ(write(tb), R"({"status":"ok","printerStatus":"error","printerReason":"Ошибка чтения ФД из ФН",)"
                       R"("response":{"fiscalDocumentNumber":11}})");
  EXPECT_EQ(tb.last_document(), kLastDocument + 1);
  EXPECT_FALSE(tb.printed_anything());
  EXPECT_EQ(tb.cash(), 150) << "the drawer follows the request";
  // Not stored by the write: the missing documents' pass, started by it, or the lookup stores it,
  // once.
  bool named = false;
  for (const auto& line : log.lines("error [backend::fiscal]")) named |= line.find("fiscal document 11") != std::string::npos;
  EXPECT_TRUE(named) << log.text();

  auto found = TestBackend::run(tb.backend.document_by_number(kLastDocument + 1));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ(tb.rows("SELECT fiscal_document_number, ffd, code_id FROM document"), std::vector<std::string>{"11|4|3"});
}

// Two writes at once: the second one's body is read only after the first one's reply is written.
TEST(FiscalWriteConcurrency, TheSecondBodyIsReadAfterTheFirstReplyIsComplete) {
  for (const bool ffd12 : {false, true}) {
    SCOPED_TRACE(ffd12 ? "FFD 1.2" : "FFD 1.05");
    FiscalBackend tb(register_state(ffd12 ? 4 : 2, false));
    LogCapture log(util::log::Level::debug);
    const auto write = [&](std::string body) -> boost::asio::awaitable<std::string> {
      if (!ffd12) co_return co_await write_document(tb.backend, std::move(body), false);
      auto guard = co_await tb.backend.lock_kkt();
      co_return reply_text(co_await write_document4(tb.backend, std::move(body), false));
    };
    const auto opening = ffd12 ? body_of(d4::Document(shift_report<d4::OpenShift>()))
                               : body_of(d2::Document(shift_report<d2::OpenShift>()));
    boost::asio::io_context io;
    std::optional<std::string> first, second;
    bool second_read_early = false;
    boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { first = co_await write(opening); },
                          boost::asio::detached);
    boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { second = co_await write("second body"); },
                          boost::asio::detached);
    // The second body is unreadable: reading it leaves the reader's reason in the debug log.
    const auto second_read = [&] { return !log.lines("debug [backend::fiscal]").empty(); };
    while (io.run_one() > 0) {
      if (!first && second_read()) second_read_early = true;
    }
    EXPECT_FALSE(second_read_early) << "the second body was read before the first reply was complete";
    EXPECT_EQ(first, ok_reply(tb.stored_data()));
    EXPECT_EQ(second, kUnreadable);
    EXPECT_TRUE(second_read());
  }
}

}  // namespace backend::fiscal::write_testing
