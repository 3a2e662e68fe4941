// The link session's exchange rules, over a real serial transport, against the emulated
// register on a pty with scripted faults.

#include "kkt_session/session.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kkt_emulator/pty_server.hpp"
#include "platform/serial_transport.hpp"
#include "platform/test_pty.hpp"
#include "util/log_capture.hpp"

namespace kkt_emulator {
namespace {

using namespace std::chrono_literals;
using kkt_session::Request;
using kkt_session::Response;
using kkt_session::Session;
using kkt_session::SessionError;
using Kind = SessionError::Kind;

// The status request serves as the ordinary exchange in most tests; a normal answer to it is
// recognised by is_status_answer.
constexpr std::uint16_t kStatus = 0x3002;

using util::log::LogCapture;

// Members are initialised in declaration order: the directory before the link path inside it, and
// the server listening on that link before the session that connects to it. Destruction runs in
// reverse, so the session goes before the server.
class SessionRules : public ::testing::Test {
protected:
    platform::testing::TempDir dir;
    std::filesystem::path link = dir.path / "kkt";
    // The fixture depends on the server starting; value() on a failed start gives no server to run
    // against.
    std::unique_ptr<BackgroundServer> server = BackgroundServer::start({link}).value();
    // The session's clock; its sleeps() lists the pauses the session asked for, which the busy
    // test checks.
    platform::SkippingClock clock;
    Session session{std::make_unique<platform::SerialTransport>(link.string()), clock};

    Emulator& emulator() { return server->emulator(); }

    // Only the read timeout varies between tests; the timeout test shortens it to 300 ms.
    static Request status(std::chrono::nanoseconds read_timeout = 3s) { return Request{kStatus, {}, 1s, read_timeout}; }

    // The commands the register received, once it has `count` of them or a second has passed:
    // a request that expects no answer may still be on its way.
    std::vector<std::uint16_t> commands_received(std::size_t count = 0) const {
        // With the default count of 0 the loop never runs and the list is taken at once.
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (server->emulator().received().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        std::vector<std::uint16_t> commands;
        for (const auto& frame : server->emulator().received()) commands.push_back(frame.command);
        return commands;
    }
    // Does not wait, so it is only called after exchanges whose answers have already come back.
    std::vector<std::uint16_t> ids_received() const {
        std::vector<std::uint16_t> ids;
        for (const auto& frame : server->emulator().received()) ids.push_back(frame.frame_id);
        return ids;
    }
    // A normal status answer has class 0, code 0 and a 30-byte payload; the fault replies in these
    // tests differ in at least one of these.
    static bool is_status_answer(const Response& r) { return r.klass == 0 && r.code == 0 && r.payload.size() == 30; }
};

// Ids are not reset when the session is closed and opened again. Trace: 1, then 2 after the
// reopen, then 3, which the register answers as out of step with 0xFFFE; the session adopts that
// and resends as 0xFFFF, and the next request wraps to 0.
TEST_F(SessionRules, FrameIdsStartAtOneRunOnAcrossOperationsAndWrap) {
    {
        auto open = session.open(5s);
        ASSERT_TRUE(open);
        ASSERT_TRUE(open->execute(status()));
    }
    // Leaving the scope of the open handle closes the transport.
    EXPECT_FALSE(session.transport().is_open());
    auto open = session.open(5s);
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->execute(status()));
    emulator().inject({FaultKind::id_out_of_step, 0xFFFE});
    ASSERT_TRUE(open->execute(status()));
    ASSERT_TRUE(open->execute(status()));
    EXPECT_EQ(ids_received(), (std::vector<std::uint16_t>{1, 2, 3, 0xFFFF, 0}));
    // frame_id() reports the last id that was sent.
    EXPECT_EQ(session.frame_id(), 0);
}

TEST_F(SessionRules, TheRebootGetsAnEmptyAnswerAsSoonAsItIsSent) {
    auto open = session.open(5s);
    const auto start = std::chrono::steady_clock::now();
    // The read timeout is 5 s, so the elapsed-time check below shows that the session does not
    // wait for an answer at all.
    auto answer = open->execute(Request{0x7F01, {}, 1s, 5s});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Response{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "nothing may be read after a reboot";
    // Waits for the command to arrive, because the session returned before the register had
    // necessarily read it.
    EXPECT_EQ(commands_received(1), (std::vector<std::uint16_t>{0x7F01}));
}

TEST_F(SessionRules, AnAnswerToTheRebootIsNeverTakenForTheNextAnswer) {
    auto open = session.open(5s);
    for (auto late : {0ms, 150ms}) {  // before the next request is sent, and while it waits
        emulator().inject({FaultKind::answer_reboot, 0, late});
        ASSERT_TRUE(open->execute(Request{0x7F01, {}, 1s, 5s}));
        // With no delay the stray answer lands on the line before the next request goes out; with
        // 150 ms it arrives while the status request is waiting.
        if (late == 0ms) std::this_thread::sleep_for(100ms);
        auto answer = open->execute(status());
        ASSERT_TRUE(answer) << answer.error().debug_string();
        EXPECT_TRUE(is_status_answer(*answer));
    }
    // Neither stray answer caused a repeated sending.
    EXPECT_EQ(commands_received(), (std::vector<std::uint16_t>{0x7F01, kStatus, 0x7F01, kStatus}))
        << "the status request went out once each time";
}

TEST_F(SessionRules, BusyRepliesAreRepeatedTwice500msApart) {
    auto open = session.open(5s);
    emulator().inject({FaultKind::busy});
    emulator().inject({FaultKind::busy});
    auto answer = open->execute(status());
    ASSERT_TRUE(answer) << answer.error().debug_string();
    EXPECT_TRUE(is_status_answer(*answer));
    // One 500 ms pause before each repeat, and each repeat carries a fresh id.
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 500ms}));
    EXPECT_EQ(ids_received(), (std::vector<std::uint16_t>{1, 2, 3}));

    for (int i = 0; i < 3; ++i) emulator().inject({FaultKind::busy});
    auto busy = open->execute(status());
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind(), Kind::DeviceIsBusy);
    // Three sendings for each request: the first succeeds on its third try, and the second gives
    // up after three busy replies.
    EXPECT_EQ(commands_received().size(), 6u);
}

// Busy replies and replies with a foreign id draw on one shared budget of three sendings per
// request. The error reported is the kind of the last failure: busy, foreign, busy gives
// DeviceIsBusy.
TEST_F(SessionRules, OneCounterForAllRepeatedSendings) {
    auto open = session.open(5s);
    emulator().inject({FaultKind::busy});
    emulator().inject({FaultKind::foreign_id, 0x1234});
    auto answer = open->execute(status());
    ASSERT_TRUE(answer) << answer.error().debug_string();
    EXPECT_TRUE(is_status_answer(*answer));
    EXPECT_EQ(commands_received().size(), 3u);

    emulator().inject({FaultKind::busy});
    emulator().inject({FaultKind::foreign_id, 0x1234});
    emulator().inject({FaultKind::busy});
    auto busy = open->execute(status());
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind(), Kind::DeviceIsBusy);
    EXPECT_EQ(commands_received().size(), 6u);

    for (int i = 0; i < 3; ++i) emulator().inject({FaultKind::foreign_id, 0x1234});
    auto foreign = open->execute(status());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind(), Kind::FrameIdDesync);
    EXPECT_EQ(commands_received().size(), 9u);
}

TEST_F(SessionRules, ADamagedRequestReplyHandsOverTheRegistersFrameId) {
    auto open = session.open(5s);
    emulator().inject({FaultKind::damaged_request, 40});
    ASSERT_TRUE(open->execute(status()));
    // The register reports the damaged request under its own id 40, so the repeat goes out as 41.
    EXPECT_EQ(ids_received(), (std::vector<std::uint16_t>{1, 41}));

    for (int i = 0; i < 3; ++i) emulator().inject({FaultKind::damaged_request, 40});
    auto damaged = open->execute(status());
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind(), Kind::CrcErrorResponse);
    // Trace: 42 is sent, the reply hands over 40, and 41 is sent twice more; the third
    // damaged-request reply ends the request with CrcErrorResponse.
    EXPECT_EQ(ids_received(), (std::vector<std::uint16_t>{1, 41, 42, 41, 41}));
    EXPECT_EQ(session.frame_id(), 41) << "the adopted id (plus the last sending) survives the failure";
}

TEST_F(SessionRules, AnOutOfStepReplyHandsOverTheIdInItsPayload) {
    auto open = session.open(5s);
    emulator().inject({FaultKind::id_out_of_step, 7});
    ASSERT_TRUE(open->execute(status()));
    // The second out-of-step reply makes the session start again from 1, as the ids below show.
    emulator().inject({FaultKind::id_out_of_step, 0, 0ms, true});
    ASSERT_TRUE(open->execute(status()));
    EXPECT_EQ(ids_received(), (std::vector<std::uint16_t>{1, 8, 9, 1}));

    for (int i = 0; i < 3; ++i) emulator().inject({FaultKind::id_out_of_step, 100});
    auto desync = open->execute(status());
    ASSERT_FALSE(desync);
    EXPECT_EQ(desync.error().kind(), Kind::FrameIdDesync);
    // The last id handed over was 100, and the session keeps 101 after giving up.
    EXPECT_EQ(session.frame_id(), 101);
}

TEST_F(SessionRules, ADamagedAnswerIsAskedForAgainAndTakenWhateverItsId) {
    LogCapture log(util::log::Level::debug);
    auto open = session.open(5s);
    emulator().inject({FaultKind::bad_crc});
    auto answer = open->execute(status());
    ASSERT_TRUE(answer) << answer.error().debug_string();
    EXPECT_TRUE(is_status_answer(*answer));
    // The damaged answer is fetched again with command 0x0001 rather than by resending the status
    // request.
    EXPECT_EQ(commands_received(), (std::vector<std::uint16_t>{kStatus, 0x0001}));
    EXPECT_EQ(ids_received(), (std::vector<std::uint16_t>{1, 2})) << "the answer came back under id 1";
    const auto warnings = log.lines("warning [kkt_session]");
    ASSERT_EQ(warnings.size(), 1u);
    // Exactly one warning, for the checksum mismatch, whose text starts with the expected value
    // from the header.
    EXPECT_TRUE(warnings[0].starts_with(
        "warning [kkt_session] Ошибка контрольной суммы: ожидаемая (в заголовке) - 0x"))
        << warnings[0];
}

TEST_F(SessionRules, FourDamagedAnswersGiveTheLastOnesText) {
    auto open = session.open(5s);
    emulator().inject({FaultKind::bad_crc});
    emulator().inject({FaultKind::bad_length});
    emulator().inject({FaultKind::bad_crc});
    emulator().inject({FaultKind::short_frame});
    auto damaged = open->execute(status());
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind(), Kind::FrameParseError);
    // After the status request come three requests for the answer again; the fourth damaged answer
    // ends the request, and its own parse error is what is reported.
    EXPECT_EQ(damaged.error().text(), "Пакет слишком короткий: длина 7, минимальная длина - 8 байт");
    EXPECT_EQ(commands_received(), (std::vector<std::uint16_t>{kStatus, 0x0001, 0x0001, 0x0001}));

    // Three damaged answers are still within the limit: the third repeat brings the good answer.
    emulator().inject({FaultKind::bad_length});
    emulator().inject({FaultKind::bad_length});
    emulator().inject({FaultKind::bad_length});
    auto third_repeat = open->execute(status());
    ASSERT_TRUE(third_repeat) << third_repeat.error().debug_string();
    EXPECT_TRUE(is_status_answer(*third_repeat));
}

TEST_F(SessionRules, AnswersOfOtherClassesGoToTheCommandLayerUnchanged) {
    auto open = session.open(5s);
    // A reply of class 0x04 with code 0x21 is handed to the caller as a successful Response, with
    // no retry or error.
    emulator().inject({.kind = FaultKind::reply, .reply = {0, 0x04, 0x21, {9, 8}}});
    auto answer = open->execute(status());
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Response{0x04, 0x21, {9, 8}}));
}

TEST_F(SessionRules, ARegisterThatNeverAnswersTimesOut) {
    auto open = session.open(5s);
    emulator().inject({FaultKind::silence});
    const auto start = std::chrono::steady_clock::now();
    auto answer = open->execute(status(300ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Kind::Timeout);
    EXPECT_EQ(answer.error().text(), "Таймаут");
    // The session waited at least the full read timeout before giving up.
    EXPECT_GE(waited, 300ms);
    EXPECT_TRUE(session.transport().is_open()) << "a failed exchange leaves the session open";
}

TEST_F(SessionRules, SlowAndTrickledAnswersWithinTheTimeOutArrive) {
    auto open = session.open(5s);
    emulator().inject({FaultKind::trickle, 0, 5ms});
    auto trickled = open->execute(status());
    ASSERT_TRUE(trickled) << trickled.error().debug_string();
    EXPECT_TRUE(is_status_answer(*trickled));
    emulator().inject({FaultKind::delay, 0, 400ms});
    // The 400 ms delay fits within the 900 ms read timeout.
    auto late = open->execute(status(300ms * 3));
    ASSERT_TRUE(late) << late.error().debug_string();
    EXPECT_TRUE(is_status_answer(*late));
}

TEST_F(SessionRules, ASecondFrameInTheSameReadIsDropped) {
    auto open = session.open(5s);
    emulator().inject({FaultKind::two_frames});
    auto first = open->execute(status());
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_status_answer(*first));
    auto second = open->execute(status());
    ASSERT_TRUE(second) << second.error().debug_string();
    EXPECT_TRUE(is_status_answer(*second));
    // Only the first frame of that read is used; the busy frame after it is neither taken as the
    // next answer nor a reason to send again.
    EXPECT_EQ(commands_received().size(), 2u) << "the trailing busy frame caused no repeated sending";
}

TEST_F(SessionRules, OpenCloseAndReopen) {
    LogCapture log(util::log::Level::debug);
    {
        auto open = session.open(5s);
        ASSERT_TRUE(open);
        ASSERT_TRUE(open->reopen(5s));
        ASSERT_TRUE(open->execute(status()));
        std::filesystem::remove(link);
        // With the link removed, reopen closes the transport and then fails to open it again.
        auto reopened = open->reopen(5s);
        ASSERT_FALSE(reopened);
        EXPECT_EQ(reopened.error().kind(), Kind::ConnectionError);
        auto after = open->execute(status());
        ASSERT_FALSE(after);
        EXPECT_EQ(after.error().kind(), Kind::ConnectionError);
        EXPECT_EQ(after.error().text(), "Ошибка соединения с ККТ");
        ASSERT_NE(after.error().transport_error(), nullptr);
        // The failed reopen leaves the transport closed, so the next exchange fails before sending
        // anything.
        EXPECT_EQ(after.error().transport_error()->msg, "not connected");
    }
    auto failed = session.open(5s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::ConnectionError);
    // A fresh open reports why the path could not be opened, here that it no longer exists.
    EXPECT_EQ(failed.error().transport_error()->source.kind, platform::IoErrorKind::not_found);

    // Each reopen logs itself and then the close and open it performs; leaving the inner scope
    // adds the final close.
    EXPECT_EQ(log.lines("debug [kkt_session] Session::"),
              (std::vector<std::string>{
                  "debug [kkt_session] Session::open()", "debug [kkt_session] Session::reopen()",
                  "debug [kkt_session] Session::close()", "debug [kkt_session] Session::open()",
                  "debug [kkt_session] Session::reopen()", "debug [kkt_session] Session::close()",
                  "debug [kkt_session] Session::open()", "debug [kkt_session] Session::close()",
                  "debug [kkt_session] Session::open()",  // the failed open: no close follows
              }));
}

TEST_F(SessionRules, FramesOfPrivateExchangesAreLoggedWithoutTheirContent) {
    LogCapture log(util::log::Level::debug);
    auto open = session.open(5s);
    // Reading the Bluetooth PIN; the answer carries it.
    const std::vector<std::uint8_t> pin_answer{0x00, 0x41, 0x04, 0x00, '7', '3', '9', '1'};
    emulator().inject({.kind = FaultKind::reply, .reply = {0, 0, 0, pin_answer}});
    // Command 0x2101 with selector 0x00 0x41 reads the PIN, and 0x2201 writes it back.
    auto read = open->execute(Request{0x2101, {0x00, 0x41}, 1s, 3s});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->payload, pin_answer);
    // Writing it, with a damaged answer on the way: the repeat request and the answers hide too.
    emulator().inject({FaultKind::bad_crc});
    ASSERT_TRUE(open->execute(Request{0x2201, pin_answer, 1s, 3s}));
    ASSERT_TRUE(open->execute(status()));

    const auto frames = log.lines("debug [kkt_session::codec]");
    ASSERT_EQ(frames.size(), 8u) << log.text();
    // The first six frames are the read, its answer, the write, the damaged answer, the request to
    // send it again, and the repeated answer, all with their content hidden.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(frames[i].ends_with("bytes hidden)")) << frames[i];
    // The 6-byte header shows id 1, the command 0x2101 in little-endian and a length of 2. The
    // hidden 4 bytes are the 2-byte payload and the two trailing bytes.
    EXPECT_EQ(frames[0], "debug [kkt_session::codec] >> 01 00 21 01 02 00 (4 bytes hidden)");
    EXPECT_EQ(frames[1], "debug [kkt_session::codec] << 01 00 00 00 08 00 (10 bytes hidden)");
    // Id 4 follows 1 for the read, 2 for the write and 3 for the request to repeat the answer.
    // With an empty payload the whole 8-byte frame is shown.
    EXPECT_EQ(frames[6], "debug [kkt_session::codec] >> 04 00 30 02 00 00 38 4a") << "other exchanges show everything";
    // The PIN digits must not appear anywhere in the log, in any frame.
    EXPECT_EQ(log.text().find("37 33 39 31"), std::string::npos);
}

TEST_F(SessionRules, APayloadTooLongForAFrameIsRefusedUnsent) {
    auto open = session.open(5s);
    // 65536 bytes does not fit the two-byte length field seen in the frame headers.
    auto refused = open->execute(Request{0x0702, std::vector<std::uint8_t>(65536, 0x55), 1s, 1s});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::Io);
    // The refusal comes before an id is used up, and nothing reaches the register.
    EXPECT_EQ(session.frame_id(), 0);
    EXPECT_TRUE(commands_received().empty());
}

TEST(SessionHangUp, ALineThatHangsUpWhileWaitingGivesConnectionClosed) {
    platform::testing::Pty pty;
    // A bare pty with no emulator, so the test controls exactly when the far end goes away.
    Session session = Session::new_serial(pty.slave_path);
    auto open = session.open(5s);
    ASSERT_TRUE(open);
    std::thread far_end([&] {
        std::array<std::uint8_t, 64> request{};
        // Spins until the session's request has been read from the master side.
        while (::read(pty.master, request.data(), request.size()) <= 0) {
        }
        std::this_thread::sleep_for(100ms);  // the session now waits for the answer
        ::close(pty.master);
        pty.master = -1;
    });
    auto answer = open->execute(Request{kStatus, {}, 1s, 3s});
    far_end.join();
    ASSERT_FALSE(answer);
    // A line that closes while an answer is awaited gives ConnectionClosed, not Timeout.
    EXPECT_EQ(answer.error().kind(), Kind::ConnectionClosed);
    EXPECT_EQ(answer.error().text(), "Соединение с ККТ закрыто");
}

}  // namespace
}  // namespace kkt_emulator
