// POST /Marking/<command> against the register emulator (in-process, an FFD 1.2 drive) with the
// fake marking system and the fake key server on loopback: the command table and its log lines,
// the refusals in their order, the reply values and their key orders, the confirmation body, the
// key update's outcomes and the register lock.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/marking/test_support.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_emulator/commands.hpp"
#include "rest_api/marking_routes.hpp"
#include "util/log_capture.hpp"

namespace rest_api::marking_routes::detail_post_marking_test {

using namespace std::chrono_literals;
using backend::marking::testing::kEan13;
using backend::marking::testing::kShortCode;
using backend::marking::testing::Rig;
using fake_operator::ContainerKind;
using fake_operator::FakeServer;
using util::log::LogCapture;
using Lines = std::vector<std::string>;

// Runs post_marking against the register emulator through Rig, with FakeServer standing in on
// loopback. post() runs one request to completion and returns its status, body and content type.
// It also returns the debug lines captured under this group and under the body readers. The tests
// pin exact command names, the order in which refusals win and that unreadable bodies run nothing.
// They also fix the values and key orders of the replies and how the register lock orders requests
// that run at the same time.
constexpr std::string_view kTarget = "rest_api::marking_routes";
// The empty success envelope, answered by every command that has no value.
const std::string kOkNull = R"({"status":"ok","response":null})";
// The fixed refusal, code 20, for any body the readers cannot parse.
const std::string kUnreadable = R"({"status":"error","code":20,"reason":"Ошибка десериализации"})";

// reason is pasted in unescaped, so it must hold no quote or backslash; refusal(1, "x") gives
// {"status":"error","code":1,"reason":"x"}.
std::string refusal(unsigned code, const std::string& reason) {
  return R"({"status":"error","code":)" + std::to_string(code) + R"(,"reason":")" + reason + "\"}";
}
// Expected refusals, each compared as a whole envelope.
const std::string kDemo = refusal(1, "Операция не допустима в демо-режиме.");
const std::string kWrongFfd = refusal(5000, "Неподдерживаемая версия ФФД ФН.");
const std::string kNoSession = refusal(1, "Сессия регистрации КМ должна быть открыта.");
const std::string kUnconfirmed = refusal(1, "Предыдущий КМ должен быть подтверждён.");
const std::string kUnknownCode = refusal(1, "Код контрольной марки не распознан.");
const std::string kNoAddress = refusal(1, "Укажите адрес ОИСМ в настройках ККТ.");
const std::string kNoRequest = refusal(1, "Запрос КМ не был выполнен.");
const std::string kInProgress = refusal(1, "Запрос КМ выполняется.");
const std::string kOtherUid = refusal(1, "UID выполненного запроса КМ отличается от переданного для подтверждения.");

// A check body for `code` with planned status 1.
std::string check_body(const std::string& uid, const std::string& code, std::string extra = {}) {
  // extra goes right after the planned status and must start with a comma: check_body("u2", c,
  // R"(,"waitForResult":false)") ends in "planningProductStatus":1,"waitForResult":false}.
  return R"({"uid":")" + uid + R"(","rawBarcodeWithSubstitution":")" + code + R"(","planningProductStatus":1)" +
         extra + "}";
}

// The parts of one reply that the tests compare.
struct Answer {
  unsigned status = 0;
  std::string body;
  bool json = false;  // the content type is application/json
  Lines lines;        // the group's debug messages
  Lines reader_lines;  // the body readers' debug messages
};

Answer post(Rig& rig, std::string command, std::string body) {
  // The capture opens before the request runs and ends when post() returns, so lines and
  // reader_lines hold only this request's messages.
  LogCapture log(util::log::Level::debug);
  // Rig::run drives the coroutine to completion, so each post is finished before the next one
  // begins.
  const auto reply = Rig::run(post_marking(std::move(command), std::move(body), rig.backend));
  return {reply.status, reply.body, reply.header("content-type") == "application/json", log.texts(kTarget),
          log.texts("rest_api::common")};
}

// A drive working online whose marking system is `ism`.
kkt_emulator::State online_drive(const FakeServer& ism) {
  auto state = backend::marking::testing::ffd12_drive(false);
  // Points the drive's marking-system address at the fake server's loopback port, so code checks
  // reach it.
  kkt_emulator::set_address_parameter(state, kkt_emulator::kIsmAddressParameter, "127.0.0.1", ism.port());
  return state;
}

TEST(MarkingPost, CommandsByTheirExactNamesWithBothLogLines) {
  Rig rig;
  // Each name differs from a real command by case, a trailing slash or a trailing space, or is
  // empty; none may match.
  for (const std::string command : {"Check", "check/", "getResult", "", "parsebarcode", "openSession "}) {
    SCOPED_TRACE(command);
    const auto got = post(rig, command, "{\"x\":1}");
    EXPECT_EQ(got.status, 404u);
    EXPECT_TRUE(got.body.empty());
    // An unknown command gets a bare 404, and only the request line is logged, never a reply line.
    EXPECT_EQ(got.lines, Lines{"POST /Marking/" + command + " {\"x\":1}"});
  }
  // The body is never read by these three: not even an empty or non-JSON one is refused.
  const auto opened = post(rig, "openSession", "not json \xFF");
  EXPECT_EQ(opened.status, 200u);
  EXPECT_TRUE(opened.json);
  EXPECT_EQ(opened.body, kOkNull);
  // The \xFF byte shows up as U+FFFD, which proves the log line holds the repaired text.
  EXPECT_EQ(opened.lines, (Lines{"POST /Marking/openSession not json \uFFFD", "POST /Marking/openSession -> " + kOkNull}));
  EXPECT_TRUE(rig.session().is_open());
  // closeSession, like openSession, accepts an empty body.
  EXPECT_EQ(post(rig, "closeSession", "").body, kOkNull);
  EXPECT_FALSE(rig.session().is_open());
}

TEST(MarkingPost, RefusalsInTheirOrder) {
  struct Case {
    const char* what;
    kkt_emulator::State state;
    bool demo;
    bool open;
    std::vector<std::pair<std::string, std::string>> before;  // requests that set the scene
    std::string command, body, reply;
  };
  // A registered drive whose format version the marking commands reject, with code 5000.
  const auto ffd105 = kkt_device::testing::fiscal_state(2, true, 1, kkt_device::testing::registration_with(false, true));
  const auto offline = backend::marking::testing::ffd12_drive(true);
  const std::string good = check_body("u1", kEan13);
  // Each row's refusal wins over the next one's. Read in order, the rows give the order of checks:
  // unreadable body, demo mode, format version, request fields, open session, then the state of
  // the current request.
  const std::vector<Case> cases = {
      {"an unreadable body before demo mode", offline, true, false, {}, "check", "", kUnreadable},
      {"an unreadable confirmation before demo mode", offline, true, false, {}, "confirm", R"({"uid":"a"})", kUnreadable},
      {"demo mode", offline, true, false, {}, "checkSync", good, kDemo},
      {"demo mode refuses the session too", offline, true, false, {}, "openSession", "", kDemo},
      {"demo mode before the format version", ffd105, true, false, {}, "confirm", R"({"uid":"a","save":true})", kDemo},
      {"the format version", ffd105, false, false, {}, "check", good, kWrongFfd},
      {"the format version before the fields", ffd105, false, false, {}, "check", "{}", kWrongFfd},
      {"the fields, every message", offline, false, false, {}, "check", "{}",
       refusal(30,
               "Не указан уникальный идентификатор запроса. Не указан код контрольной марки. Не указан "
               "планируемый статус товара.")},
      {"the fields before the session", offline, false, false, {}, "checkSync",
       R"({"uid":"u1","rawBarcodeWithSubstitution":"x","planningProductStatus":7})",
       refusal(30, "Планируемый статус товара имеет недопустимое значение.")},
      {"no session", offline, false, false, {}, "check", good, kNoSession},
      {"no session for confirm", offline, false, false, {}, "confirm", R"({"uid":"u1","save":true})", kNoSession},
      {"an unconfirmed request", offline, false, true, {{"check", good}}, "check", check_body("u2", kEan13),
       kUnconfirmed},
      {"an unknown code", offline, false, true, {}, "check", check_body("u1", "no code"), kUnknownCode},
      {"no marking-system address", backend::marking::testing::ffd12_drive(false), false, true, {}, "check", good,
       kNoAddress},
      {"no request to confirm", offline, false, true, {}, "confirm", R"({"uid":"u1","save":true})", kNoRequest},
      {"another uid", offline, false, true, {{"check", good}}, "confirm", R"({"uid":"u2","save":true})", kOtherUid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig per row keeps sessions and requests from carrying over between rows.
    Rig rig(c.state);
    if (c.open) {
      ASSERT_TRUE(rig.open());
    }
    // The scene-setting requests must succeed, or the row would test a different state.
    for (const auto& [command, body] : c.before) {
      ASSERT_EQ(post(rig, command, body).status, 200u);
    }
    // Demo mode is switched on only after the scene is set, so the before requests run normally.
    rig.backend.session->set_demo_mode(c.demo);
    const auto got = post(rig, c.command, c.body);
    EXPECT_EQ(got.status, 200u);
    EXPECT_TRUE(got.json);
    EXPECT_EQ(got.body, c.reply);
    // A refusal still produces both log lines, the second holding the refusal envelope.
    EXPECT_EQ(got.lines, (Lines{"POST /Marking/" + c.command + " " + c.body, "POST /Marking/" + c.command + " -> " + c.reply}));
    rig.backend.session->set_demo_mode(false);
  }
}

TEST(MarkingPost, UnreadableBodiesAreLoggedByTheReaderAndRunNothing) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  // The first call takes the commands sent while opening the session, so the check at the end sees
  // only what the bodies below caused.
  rig.new_commands();
  struct Case {
    std::string command, body;
  };
  // The bodies cover empty text, a wrong top-level type, duplicate keys, a missing or mistyped
  // field, arrays of the wrong length, a null uid and text after the value.
  for (const auto& c : std::vector<Case>{{"check", ""},
                                         {"checkSync", "[1]"},
                                         {"check", R"({"uid":"a","uid":"b"})"},
                                         {"confirm", R"({"uid":"a"})"},
                                         {"confirm", R"({"uid":"a","save":"true"})"},
                                         {"confirm", R"({"uid":"a","save":true,"save":false})"},
                                         {"confirm", R"(["a"])"},
                                         {"confirm", R"(["a",true,1])"},
                                         {"confirm", R"({"uid":null,"save":true})"},
                                         {"confirm", R"({"uid":"a","save":true} x)"}}) {
    SCOPED_TRACE(c.command + " " + c.body);
    const auto got = post(rig, c.command, c.body);
    EXPECT_EQ(got.body, kUnreadable);
    // Exactly one reader line per body: the reader logs the fault once and nothing else in
    // rest_api::common logs.
    ASSERT_EQ(got.reader_lines.size(), 1u);
    EXPECT_TRUE(got.reader_lines[0].starts_with("deserialization error: ")) << got.reader_lines[0];
  }
  EXPECT_TRUE(rig.new_commands().empty()) << "no operation ran";
}

TEST(MarkingPost, CheckAnswersTheDriveVerdictAndGetResultFollowsTheExchange) {
  FakeServer ism(ContainerKind::MarkingSystem);
  // The marking system never answers, so the exchange begun by check stays in progress until it
  // ends without a response.
  ism.script(fake_operator::Behaviour::NeverAnswer);
  Rig rig(online_drive(ism), backend::marking::testing::quick_options(1h, 1500ms));
  ASSERT_EQ(post(rig, "openSession", "").body, kOkNull);

  // check answers only the drive's verdict and leaves the exchange running.
  const auto checked = post(rig, "check", check_body("u1", kShortCode));
  EXPECT_EQ(checked.body, R"({"status":"ok","response":{"checked":true,"result":true}})");
  // The exchange runs on its own: the result is in progress, the code cannot be confirmed yet.
  const auto running = Rig::run(get_marking("getResult", rig.backend));
  EXPECT_EQ(running.body,
            R"({"status":"ok","response":{"status":"inProgress","uid":"u1","result":false,"checkMarkingCodeResult":0,)"
            R"("productStatus":null,"requestProcessingCode":0}})");
  // A confirmation is refused while the exchange runs, even with the right uid.
  EXPECT_EQ(post(rig, "confirm", R"({"uid":"u1","save":true})").body, kInProgress);

  // Polls until the exchange has ended without an answer and getResult reads noResponse.
  ASSERT_TRUE(backend::marking::testing::eventually([&] {
    return Rig::run(get_marking("getResult", rig.backend)).body.find(R"("status":"noResponse")") != std::string::npos;
  }));
  // The uid must match the current request's; u2 is refused although the exchange has ended.
  EXPECT_EQ(post(rig, "confirm", R"({"uid":"u2","save":true})").body, kOtherUid);
  // The array form: uid, then save.
  EXPECT_EQ(post(rig, "confirm", R"( ["u1",true] )").body, kOkNull);
  // The confirmed code is recorded with the session.
  ASSERT_EQ(rig.session().checked_codes().size(), 1u);
  // After confirmation no request is current, so getResult refuses.
  EXPECT_EQ(Rig::run(get_marking("getResult", rig.backend)).body, kNoRequest);
  EXPECT_EQ(post(rig, "closeSession", "ignored").body, kOkNull);
}

TEST(MarkingPost, CheckSyncWritesItsKeysInByteOrder) {
  FakeServer ism(ContainerKind::MarkingSystem);
  // The fake server builds its answer from these records; the numbers are passed as given.
  ism.set_code_check_answer({.records = fake_operator::check_records({{2100, 4}, {2005, 0x02}, {2105, 1}})});
  Rig rig(online_drive(ism), backend::marking::testing::quick_options(1h, 1500ms));
  ASSERT_EQ(post(rig, "openSession", "").body, kOkNull);

  // checkSync waits for the exchange while holding the lock and returns both parts in one reply.
  const auto waited = post(rig, "checkSync", check_body("u1", kShortCode));
  const std::string done =
      R"({"status":"ok","response":{"fs":{"checked":true,"result":true},"ism":{"checkMarkingCodeResult":15,)"
      R"("productStatus":null,"requestProcessingCode":1,"result":true,"status":"done","uid":"u1"}}})";
  EXPECT_EQ(waited.body, done);
  EXPECT_EQ(waited.lines.back(), "POST /Marking/checkSync -> " + done);
  EXPECT_EQ(post(rig, "confirm", R"({"uid":"u1","save":false})").body, kOkNull);

  // Not waiting: the exchange runs as its own task and "ism" is null.
  const auto unwaited = post(rig, "checkSync", check_body("u2", kShortCode, R"(,"waitForResult":false)"));
  EXPECT_EQ(unwaited.body, R"({"status":"ok","response":{"fs":{"checked":true,"result":true},"ism":null}})");
  ASSERT_TRUE(backend::marking::testing::eventually([&] {
    return Rig::run(get_marking("getResult", rig.backend)).body.find(R"("status":"done")") != std::string::npos;
  }));
  EXPECT_EQ(post(rig, "confirm", R"({"uid":"u2","save":true})").body, kOkNull);
  // Both requests reached the fake marking system, the unwaited one included.
  EXPECT_EQ(ism.code_checks().size(), 2u);
}

TEST(MarkingPost, CheckSyncWithASilentMarkingSystemAnswersNoResponse) {
  FakeServer ism(ContainerKind::MarkingSystem);
  ism.script(fake_operator::Behaviour::NeverAnswer);
  Rig rig(online_drive(ism), backend::marking::testing::quick_options(1h, 500ms));
  ASSERT_EQ(post(rig, "openSession", "").body, kOkNull);
  // The waited check still answers ok when the server stays silent, with status noResponse and
  // zeroed fields.
  EXPECT_EQ(post(rig, "checkSync", check_body("u1", kEan13)).body,
            R"({"status":"ok","response":{"fs":{"checked":true,"result":true},"ism":{"checkMarkingCodeResult":0,)"
            R"("productStatus":null,"requestProcessingCode":0,"result":false,"status":"noResponse","uid":"u1"}}})");
}

TEST(MarkingPost, UpdateKeysAnswersFlagAndMessage) {
  FakeServer keys(ContainerKind::KeyServer);
  // Builds an emulator state whose key server address and key update status are set per case.
  const auto with_keys = [&](std::string address, std::uint8_t status) {
    auto state = backend::marking::testing::ffd12_drive(false);
    state.marking.key_server = std::move(address);
    state.marking.key_update_status = status;
    return state;
  };
  const std::string server = "tcp://127.0.0.1:" + std::to_string(keys.port());
  const auto reply = [](const std::string& value) { return R"({"status":"ok","response":)" + value + "}"; };
  struct Case {
    const char* what;
    kkt_emulator::State state;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"an update due", with_keys(server, 1),
       reply(R"({"flag":0,"message":"Обновление ключей проверки кодов маркировки выполнено успешно"})")},
      {"nothing due", with_keys(server, 0),
       reply(R"({"flag":0,"message":"Обновление ключей проверки кодов маркировки не требуется"})")},
      {"no usable address", with_keys("127.0.0.1:1", 1),
       reply(R"({"flag":0,"message":"Адрес сервера обновления ключей не известен"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.state);
    // Neither demo mode nor the body matters to the key update.
    rig.backend.session->set_demo_mode(true);
    const auto got = post(rig, "updateKeys", "not json");
    rig.backend.session->set_demo_mode(false);
    EXPECT_EQ(got.body, c.reply);
    EXPECT_EQ(got.lines, (Lines{"POST /Marking/updateKeys not json", "POST /Marking/updateKeys -> " + c.reply}));
  }
  // Only the case with an update due connected; "nothing due" and the unusable address made no
  // connection.
  EXPECT_EQ(keys.connections(), 1u);

  // A failed exchange: the status that made the update due, and the client's text.
  Rig rig(with_keys("tcp://127.0.0.1:" + std::to_string(fake_operator::unused_port()), 2));
  const auto failed = post(rig, "updateKeys", "");
  // Only the start is compared, since the client's error text follows it.
  EXPECT_TRUE(failed.body.starts_with(
      R"({"status":"ok","response":{"flag":2,"message":"Ошибка при подключении к серверу обновления ключей: )"))
      << failed.body;
}

TEST(MarkingPost, LockedCommandsWaitForTheRegisterLockAndParseBarcodeDoesNot) {
  Rig rig;
  // Demo mode lets the locked commands be refused without driving the register once they get the
  // lock.
  rig.backend.session->set_demo_mode(true);
  boost::asio::io_context io;
  std::optional<util::AsyncMutex::Guard> held;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { held = co_await rig.backend.lock_kkt(); },
                        boost::asio::detached);
  // Runs until the lock is taken and held is set; nothing else is queued yet.
  io.run();
  ASSERT_TRUE(held);

  std::vector<std::string> order;
  // command and body are captured by value, since the coroutine runs after send returns and the
  // loop's strings are gone by then.
  const auto send = [&](std::string command, std::string body) {
    boost::asio::co_spawn(
        io,
        [&order, &rig, command, body]() -> boost::asio::awaitable<void> {
          auto reply = co_await post_marking(command, body, rig.backend);
          order.push_back(command + " " + reply.body);
        },
        boost::asio::detached);
  };
  // All five need the lock, so each waits behind held.
  for (const std::string command : {"check", "checkSync", "confirm", "openSession", "closeSession"}) send(command, "");
  send("parseBarcode", "4601234567893");
  io.restart();
  // The run is bounded because the locked commands would otherwise wait for ever.
  io.run_for(200ms);
  ASSERT_EQ(order.size(), 1u);
  // parseBarcode finished while the lock was still held.
  EXPECT_EQ(order[0], R"(parseBarcode {"status":"ok","response":{"type":"ean13","value":"4601234567893","isMarking":false}})");

  // Dropping the guard frees the lock, and the waiting requests run in the order they were sent.
  held.reset();
  io.restart();
  io.run();
  // In demo mode too an empty body is refused first, once the lock is free; then the others, in turn.
  EXPECT_EQ(order, (std::vector<std::string>{order[0], "check " + kUnreadable, "checkSync " + kUnreadable,
                                             "confirm " + kUnreadable, "openSession " + kDemo,
                                             "closeSession " + kDemo}));
  // try_lock succeeds, so every request gave the lock back.
  EXPECT_TRUE(rig.backend.kkt_lock->try_lock());
  rig.backend.session->set_demo_mode(false);
}

TEST(MarkingPost, AWaitedCheckHoldsTheLockAndGetResultWaitsBehindIt) {
  FakeServer ism(ContainerKind::MarkingSystem);
  // The server answers after 400ms, well inside the 5s given to the rig.
  ism.script(fake_operator::Behaviour::DelayedAnswer, 400ms);
  Rig rig(online_drive(ism), backend::marking::testing::quick_options(1h, 5s));
  ASSERT_EQ(post(rig, "openSession", "").body, kOkNull);

  boost::asio::io_context io;
  std::vector<std::string> order;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // Spawned first, so checkSync takes the lock before getResult asks for it.
        auto reply = co_await post_marking("checkSync", check_body("u1", kEan13), rig.backend);
        order.push_back("checkSync " + reply.body);
      },
      boost::asio::detached);
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto reply = co_await get_marking("getResult", rig.backend);
        order.push_back("getResult " + reply.body);
      },
      boost::asio::detached);
  io.run();
  ASSERT_EQ(order.size(), 2u);
  // checkSync finishes first although getResult started right after it, because getResult waits
  // for the lock.
  EXPECT_TRUE(order[0].starts_with("checkSync ")) << order[0];
  EXPECT_NE(order[0].find(R"("status":"done")"), std::string::npos) << order[0];
  // By the time getResult runs the exchange is done. Its keys keep getResult's own order, not byte
  // order.
  EXPECT_EQ(order[1],
            R"(getResult {"status":"ok","response":{"status":"done","uid":"u1","result":true,)"
            R"("checkMarkingCodeResult":15,"productStatus":null,"requestProcessingCode":0}})");
  // The waited request can still be confirmed afterwards.
  EXPECT_EQ(post(rig, "confirm", R"({"uid":"u1","save":true})").body, kOkNull);
}

}  // namespace rest_api::marking_routes::detail_post_marking_test
