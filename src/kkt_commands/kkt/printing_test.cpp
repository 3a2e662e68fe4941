// Printer output through the register: pacing of text lines, printer faults, the cash drawer.

#include "kkt_commands/kkt/printing.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/test_register.hpp"
#include "kkt_emulator/pty_server.hpp"
#include "platform/serial_transport.hpp"
#include "platform/test_pty.hpp"

namespace kkt_commands::kkt {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::hex;
using testing::LogCapture;
using testing::TestRegister;

// A clock whose sleeps cost nothing and note how many requests the register had received when
// each began.
class PacingClock final : public platform::Clock {
public:
    // Takes its time from a SkippingClock and keeps a reference to the emulator to read its
    // received requests. The emulator must outlive this clock.
    explicit PacingClock(const kkt_emulator::Emulator& emulator) : emulator_(emulator) {}
    time_point now() const override { return inner_.now(); }
    // Records the wait before passing it on, so after_requests is the number of requests the
    // register had received when the pause began.
    void sleep_for(std::chrono::nanoseconds duration) override {
        waits.push_back({emulator_.received().size(), duration});
        inner_.sleep_for(duration);
    }
    struct Wait {
        std::size_t after_requests;
        std::chrono::nanoseconds duration;
    };
    std::vector<Wait> waits;

private:
    const kkt_emulator::Emulator& emulator_;
    platform::SkippingClock inner_;
};

// line makes a text-line command that counts towards pacing; raw makes a raw command that does
// not.
PrintCommand line(std::string_view text) { return PrintCommand{print_code::kTextLine, Bytes(text.begin(), text.end())}; }
PrintCommand raw(Bytes bytes) { return PrintCommand{print_code::kRaw, std::move(bytes)}; }

// Reduces the recorded waits to their request counts, so tests compare where pauses happened
// without depending on their durations.
std::vector<std::size_t> wait_points(const PacingClock& clock) {
    std::vector<std::size_t> points;
    for (const auto& w : clock.waits) points.push_back(w.after_requests);
    return points;
}

TEST(SendPrintCommands, EveryThirtySecondTextLineWaitsForTheRestOfThePace) {
    LogCapture log;
    TestRegister kkt;
    PacingClock clock(kkt.emulator);
    std::vector<PrintCommand> commands(100, line("строка"));
    ASSERT_TRUE(send_print_commands(kkt.link(), commands, clock));
    // 100 lines give three full groups of 32; the remaining 4 lines finish without a wait.
    EXPECT_EQ(wait_points(clock), (std::vector<std::size_t>{32, 64, 96}));
    for (const auto& w : clock.waits) {
        EXPECT_LE(w.duration, kPrintPaceInterval);
        // The emulated register answers at once, so nearly the whole interval remains to be
        // waited. Any wait within one second of the interval passes.
        EXPECT_GT(w.duration, kPrintPaceInterval - 1s) << "the register answers at once";
    }
    const auto lines = log.lines("debug [kkt_commands::kkt] 32 lines printed; do delay ");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with(" ms"));
    EXPECT_EQ(kkt.state().printer.log.size(), 100u);
    EXPECT_EQ(kkt.state().printer.log.front().payload, commands.front().data);
}

TEST(SendPrintCommands, OtherCommandsNeitherCountNorWait) {
    TestRegister kkt;
    PacingClock clock(kkt.emulator);
    ASSERT_TRUE(send_print_commands(kkt.link(), std::vector<PrintCommand>(100, raw({0x1B, 0x64, 0x01})), clock));
    EXPECT_TRUE(clock.waits.empty());

    std::vector<PrintCommand> mixed;
    for (int i = 0; i < 40; ++i) {
        mixed.push_back(PrintCommand{print_code::kMode, {0x08}});
        mixed.push_back(line("x"));
    }
    ASSERT_TRUE(send_print_commands(kkt.link(), mixed, clock));
    // The emulator's request count carries over from the first call's 100 raw commands. In the
    // mixed list each line follows a mode command, so the 32nd line is request 64 of that list,
    // giving 100 + 64.
    EXPECT_EQ(wait_points(clock), std::vector<std::size_t>{100 + 64}) << "text lines count across other commands";
}

TEST(SendPrintCommands, PacingStartsAfreshWithEveryList) {
    TestRegister kkt;
    PacingClock clock(kkt.emulator);
    ASSERT_TRUE(send_print_commands(kkt.link(), std::vector<PrintCommand>(20, line("a")), clock));
    ASSERT_TRUE(send_print_commands(kkt.link(), std::vector<PrintCommand>(20, line("a")), clock));
    // Two lists of 20 lines would reach 32 if the count carried over. No wait shows that each call
    // restarts the count.
    EXPECT_TRUE(clock.waits.empty());
}

TEST(SendPrintCommands, APrinterFaultEndsTheListAndDropsTheRest) {
    TestRegister kkt;
    // The first two commands pass and the third gets reply class 4 with code 9. So three commands
    // are sent and the last two are dropped.
    kkt.pass(2);
    kkt.reply(4, 9);
    auto printed = send_print_commands(kkt.link(), std::vector<PrintCommand>(5, line("a")));
    EXPECT_EQ(printed.error(), KktCommandError(PrinterError{9}));
    EXPECT_EQ(printed.error().text(), "Ошибка принтера (9)");
    EXPECT_EQ(kkt.commands().size(), 3u);

    kkt_emulator::State paper_out;
    paper_out.printer.fault = 7;
    TestRegister empty(paper_out);
    // With the emulated printer fault, the first exchange already fails, so the text line after
    // the default command is never sent.
    EXPECT_EQ(send_print_commands(empty.link(), {PrintCommand{}, line("a")}).error(),
              KktCommandError(PrinterError{7}));
    EXPECT_EQ(empty.commands(), std::vector<std::uint16_t>{0x0003});
}

TEST(SendPrintCommands, ALinkFailureEndsTheListAndOtherReplyClassesAreSuccess) {
    TestRegister kkt;
    kkt.pass(1);
    // After one successful exchange the register stops answering. The second exchange fails with a
    // SessionError, and the remaining three are not sent.
    kkt.silence();
    auto printed = send_print_commands(kkt.link(), std::vector<PrintCommand>(5, line("a")));
    ASSERT_FALSE(printed);
    EXPECT_NE(printed.error().get<kkt_session::SessionError>(), nullptr);
    EXPECT_EQ(kkt.commands().size(), 2u);

    TestRegister other;
    other.reply(3, 1);
    other.reply(0x10, 0xFF);
    // Reply classes 3 and 0x10 are not 4, so both count as success. The empty list on the next
    // line succeeds without any exchange.
    EXPECT_TRUE(send_print_commands(other.link(), {line("a"), line("b"), line("c")}));
    EXPECT_TRUE(send_print_commands(other.link(), {}));
}

TEST(OpenCashDrawer, TheDrawerPulse) {
    TestRegister kkt;
    ASSERT_TRUE(open_cash_drawer(kkt.link()));
    // The drawer pulse goes out as one request with command id 0x8003 carrying the five raw bytes.
    EXPECT_EQ(kkt.requests(), (std::vector<kkt_emulator::RequestFrame>{{1, 0x8003, hex("1b 70 00 64 64")}}));
    kkt.reply(4, 7);
    EXPECT_EQ(open_cash_drawer(kkt.link()).error(), KktCommandError(PrinterError{7}));
    kkt.reply(3, 0);
    EXPECT_TRUE(open_cash_drawer(kkt.link()));
}

// Over a real serial line and the real clock: the 33rd line leaves no sooner than the pace allows.
TEST(SendPrintCommands, PacedOnARealLine) {
    platform::testing::TempDir dir;
    const auto link = dir.path / "kkt";
    auto server = kkt_emulator::BackgroundServer::start({link}).value();
    auto session = kkt_session::Session::new_serial(link.string());
    auto open = session.open(5s);
    ASSERT_TRUE(open);
    const auto start = std::chrono::steady_clock::now();
    // No clock is passed, so the default steady clock makes the 33rd line wait in real time.
    ASSERT_TRUE(send_print_commands(*open, std::vector<PrintCommand>(33, line("строка"))));
    const auto log = server->emulator().state().printer.log;
    ASSERT_EQ(log.size(), 33u);
    EXPECT_GE(log[32].time - start, kPrintPaceInterval);
    // Together the two checks place the wait between the 32nd and the 33rd line.
    EXPECT_LT(log[31].time - start, kPrintPaceInterval) << "the first 32 lines go at once";
}

}  // namespace
}  // namespace kkt_commands::kkt
