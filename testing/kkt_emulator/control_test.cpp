// The emulator program's control socket: faults queued from outside, the line vanishing and coming
// back, the event stream. The program runs as a child; the tests talk to its pty as raw frames.

#include "kkt_emulator/control.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

#include "kkt_emulator/emulator_program.hpp"
#include "kkt_emulator/state.hpp"
#include "kkt_session/frame_codec.hpp"
#include "platform/test_pty.hpp"

namespace kkt_emulator::detail_control_test {

using namespace std::chrono_literals;
using kkt_session::codec::Frame;
using kkt_session::codec::FrameCodec;
using Clock = std::chrono::steady_clock;

// Reads lines from a descriptor with a deadline.
class LineSource {
public:
    explicit LineSource(int fd) : fd_(fd) {}
    // The next line without its "\n", or nullopt at the deadline or the end.
    std::optional<std::string> next(std::chrono::milliseconds within = 5s) {
        // One deadline for the whole call, so several partial reads share the `within` budget
        // instead of each getting it.
        const auto deadline = Clock::now() + within;
        for (;;) {
            // Lines already buffered are returned before polling again, so lines that arrived in
            // one read come out one per call.
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                auto line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            // No time left, a timeout or a poll error all give nullopt; `left` shrinks toward zero
            // across loops.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[512];
            const auto n = ::read(fd_, chunk, sizeof chunk);
            // 0 is end of file: the emulator closed the connection.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

// A connection to the control socket.
class Control {
public:
    explicit Control(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying at most one byte less than the buffer keeps the zeroed address's last byte as
        // the terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A failed connect is recorded for the caller to assert instead of aborting construction.
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Control() { ::close(fd_); }
    bool connected() const { return connected_; }

    // Sends `line` and gives the answer line.
    std::string ask(const std::string& line) {
        const auto text = line + '\n';
        // A short or failed send yields a text no expected answer line equals.
        if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "(send failed)";
        // Takes the next line as the answer; on an events connection only its first ask can rely
        // on this.
        return lines_.next().value_or("(no answer)");
    }
    std::optional<std::string> next(std::chrono::milliseconds within = 5s) { return lines_.next(within); }

private:
    int fd_;
    bool connected_ = false;
    LineSource lines_{fd_};  // after fd_: initialised from it
};

// The register's serial line, raw: request frames out, answer frames in.
class Line {
public:
    // Opens the pty through the link path; O_NOCTTY keeps it from becoming the controlling
    // terminal. A missing link leaves fd_ at -1.
    explicit Line(const std::filesystem::path& link) : fd_(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Line() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool is_open() const { return fd_ >= 0; }

    bool send(std::uint16_t id, std::uint16_t command, const Bytes& payload = {}) {
        Bytes bytes;
        // The identifier is split high byte first: 0x0302 becomes 0x03 then 0x02, the class being
        // the low byte.
        FrameCodec::encode(Frame{id, static_cast<std::uint8_t>(command >> 8), static_cast<std::uint8_t>(command & 0xFF),
                                 payload},
                           bytes);
        // Counts as sent only if the one write took every byte.
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The next answer frame, or nullopt when none comes within `within` or the line fails.
    std::optional<Frame> answer(std::chrono::milliseconds within = 2s) {
        const auto deadline = Clock::now() + within;
        for (;;) {
            // Both layers of the decode result must be set for a frame to come out; otherwise more
            // bytes are read.
            if (auto decoded = FrameCodec::decode(input_, frame_buffer_); decoded && *decoded) return **decoded;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            std::uint8_t chunk[512];
            const auto n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            input_.insert(input_.end(), chunk, chunk + n);
        }
    }
    std::optional<Frame> ask(std::uint16_t id, std::uint16_t command, const Bytes& payload = {}) {
        // A failed write is reported as no answer.
        if (!send(id, command, payload)) return std::nullopt;
        return answer();
    }

private:
    int fd_;
    Bytes input_;
    Bytes frame_buffer_;
};

// 32 bytes of ASCII digits then two bytes, 34 in all; shared by every trial that registers.
const Bytes kRegistrationFinish = [] {
    Bytes finish(12, '7');                      // INN
    finish.resize(32, '1');                     // registration number
    finish.insert(finish.end(), {0x01, 0x02});  // taxation, work mode: offline
    return finish;
}();

// Tag 1048 little-endian (0x18 0x04), length 1 (0x01 0x00), then the single byte 0x41.
const Bytes kDataBlock = {0x18, 0x04, 0x01, 0x00, 0x41};  // 1048 "A"

// The program with a state file and a control socket, an event stream and a command connection.
struct Served {
    platform::testing::TempDir dir;
    // Members are initialised in declaration order, so dir exists before the paths built from it,
    // and the paths before program starts with them.
    std::filesystem::path link = dir.path / "kkt";
    std::filesystem::path state_file = dir.path / "state.json";
    std::filesystem::path socket = dir.path / "control";
    // The program starts when Served is constructed; start() waits for its ready line.
    testing::EmulatorProgram program{
        {"--link", link.string(), "--state", state_file.string(), "--control", socket.string()}};
    // Optional so both connections are opened only after the ready line.
    std::optional<Control> events;
    std::optional<Control> control;

    void start() {
        ASSERT_EQ(program.read_line(), "ready " + link.string() + "\n");
        // The event connection subscribes first, so it sees every event the later requests cause.
        events.emplace(socket);
        ASSERT_TRUE(events->connected());
        ASSERT_EQ(events->ask("events"), "ok");
        control.emplace(socket);
        ASSERT_TRUE(control->connected());
        ASSERT_EQ(control->ask("ping"), "ok");
    }
    // The event lines up to and including `last`; what came, if it never does.
    std::vector<std::string> events_until(const std::string& last) {
        std::vector<std::string> lines;
        // Stops at `last` or after a 5 s gap; without `last` it returns everything received, so a
        // failing assertion shows what came.
        while (auto line = events->next()) {
            lines.push_back(*line);
            if (*line == last) break;
        }
        return lines;
    }
    std::uint32_t registered_in_file() const {
        auto state = load_state(state_file);
        // An unreadable state file gives 0xFFFFFFFF, which no expected count here matches.
        return state ? state->fs.last_document_number : 0xFFFFFFFF;
    }
};

TEST(EmulatorControl, ParsesRequests) {
    auto fault = [](std::string_view line) {
        auto request = control::parse_request(line);
        EXPECT_TRUE(request) << line << ": " << (request ? "" : request.error());
        // A failed parse returns a default QueueFault so the field checks below fail instead of
        // std::get throwing.
        return request ? std::get<control::QueueFault>(*request) : control::QueueFault{};
    };
    auto queued = fault("fault 1602 lost_answer");
    EXPECT_EQ(queued.command, 0x1602);
    EXPECT_EQ(queued.fault.kind, FaultKind::lost_answer);
    EXPECT_EQ(queued.times, 1u);
    EXPECT_FALSE(queued.fault.vanish);

    queued = fault("fault any busy times=3");
    EXPECT_FALSE(queued.command);
    EXPECT_EQ(queued.fault.kind, FaultKind::busy);
    EXPECT_EQ(queued.times, 3u);

    queued = fault("fault 0702 id_out_of_step id=513 empty vanish=250");
    EXPECT_EQ(queued.command, 0x0702);
    EXPECT_EQ(queued.fault.frame_id, 513);
    EXPECT_TRUE(queued.fault.empty_payload);
    EXPECT_EQ(queued.fault.vanish, 250ms);

    queued = fault("fault 3002 delay ms=17000");
    EXPECT_EQ(queued.fault.kind, FaultKind::delay);
    EXPECT_EQ(queued.fault.time, 17000ms);

    // Hex digits of either case parse: 0A0b gives 0A 0B.
    queued = fault("fault 3102 reply reply=00,16,0A0b");
    EXPECT_EQ(queued.fault.reply.klass, 0x00);
    EXPECT_EQ(queued.fault.reply.code, 0x16);
    EXPECT_EQ(queued.fault.reply.payload, (Bytes{0x0A, 0x0B}));
    // An empty HEX after the second comma gives an empty payload.
    EXPECT_TRUE(fault("fault 3102 reply reply=03,00,").fault.reply.payload.empty());

    // The largest uint32 document number is accepted; one more is refused below.
    queued = fault("fault 5001 other_document doc=4294967295");
    EXPECT_EQ(queued.fault.kind, FaultKind::other_document);
    EXPECT_EQ(queued.fault.document, 4294967295u);

    auto vanish = control::parse_request("vanish 1500");
    ASSERT_TRUE(vanish);
    EXPECT_EQ(std::get<control::Vanish>(*vanish).time, 1500ms);
    EXPECT_TRUE(std::holds_alternative<control::Clear>(*control::parse_request("clear")));
    // The trailing carriage return is dropped by the word splitter.
    EXPECT_TRUE(std::holds_alternative<control::Ping>(*control::parse_request("ping\r")));
    EXPECT_TRUE(std::holds_alternative<control::Subscribe>(*control::parse_request("events")));

    const auto warnings = [](std::string_view line) {
        auto request = control::parse_request(line);
        EXPECT_TRUE(request) << line << ": " << (request ? "" : request.error());
        // 0xFF on failure matches no expected flag set, all of which fit in four bits.
        return request ? std::get<control::Warnings>(*request).flags : 0xFF;
    };
    EXPECT_EQ(warnings("warnings none"), 0x00);
    EXPECT_EQ(warnings("warnings replace"), 0x01);
    EXPECT_EQ(warnings("warnings exhausted"), 0x02);
    EXPECT_EQ(warnings("warnings memory"), 0x04);
    EXPECT_EQ(warnings("warnings operator"), 0x08);
    // Name order does not matter; all four give 0x0F.
    EXPECT_EQ(warnings("warnings operator,replace,memory,exhausted"), 0x0F);

    // Each must be refused: wrong word counts, command widths other than four digits, signed or
    // out-of-range numbers, a one-digit reply class, an odd payload length, unknown words, and
    // repeated, empty or none-combined warning names.
    for (const auto* bad : {"", "fault", "fault 1602", "fault 16020 busy", "fault 16 busy", "fault 1602 sleep",
                            "fault 1602 busy times=0", "fault 1602 busy ms=-1", "fault 1602 busy id=70000",
                            "fault 1602 reply reply=0,16,", "fault 1602 reply reply=00,16,ABC", "fault 1602 busy x",
                            "fault 5001 other_document doc=4294967296", "fault 5001 other_document doc=x",
                            "vanish", "vanish soon", "vanish 1 2", "ping now", "reboot", "warnings",
                            "warnings memory memory", "warnings memory,memory", "warnings memory,", "warnings ,memory",
                            "warnings none,memory", "warnings full", "warnings 4"}) {
        EXPECT_FALSE(control::parse_request(bad)) << '"' << bad << '"';
    }
}

TEST(EmulatorControlProgram, StreamsRequestsRegistrationsAndAnswers) {
    Served served;
    served.start();
    Line line(served.link);
    ASSERT_TRUE(line.is_open());

    // Starts a registration (0x0202) and adds a data block (0x0702); the finish is then sent
    // without reading its answer, so the registered event can be checked first.
    ASSERT_EQ(line.ask(1, 0x0202, {0x00})->code, 0);
    ASSERT_EQ(line.ask(2, 0x0702, kDataBlock)->code, 0);
    ASSERT_TRUE(line.send(3, 0x0302, kRegistrationFinish));
    auto lines = served.events_until("registered 1");
    // The registered event arrives before the answer is read, and the state file already holds the
    // number.
    EXPECT_EQ(served.registered_in_file(), 1u) << "the state file holds what an event tells";
    ASSERT_EQ(line.answer()->code, 0);
    auto rest = served.events_until("answered 0302 0003");
    lines.insert(lines.end(), rest.begin(), rest.end());
    // Each request is followed by its answered event, and the registration sits between the
    // request and answer of 0x0302.
    EXPECT_EQ(lines, (std::vector<std::string>{"request 0202 0001", "answered 0202 0001", "request 0702 0002",
                                               "answered 0702 0002", "request 0302 0003", "registered 1",
                                               "answered 0302 0003"}));

    // A second watcher gets the same stream from its start on.
    Control second(served.socket);
    // A watcher joining now sees only events from its subscription on.
    ASSERT_EQ(second.ask("events"), "ok");
    ASSERT_EQ(line.ask(4, 0x3002)->klass, 0);
    EXPECT_EQ(second.next(), "request 3002 0004");
    EXPECT_EQ(second.next(), "answered 3002 0004");
    // The first watcher still gets both lines, so every subscriber receives each event.
    EXPECT_EQ(served.events_until("answered 3002 0004").size(), 2u);
    EXPECT_EQ(served.program.stop(), 0);
    // The program removes the socket path at exit.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(served.socket))) << "the socket goes with it";
}

TEST(EmulatorControlProgram, QueuedFaultsHitTheirCommandsOnly) {
    Served served;
    served.start();
    Line line(served.link);

    EXPECT_EQ(served.control->ask("fault 0302 lost_answer"), "ok");
    // Queued second but aimed at any command, so it takes the very first request.
    EXPECT_EQ(served.control->ask("fault any reply reply=00,16,"), "ok");
    EXPECT_EQ(served.control->ask("fault 1602 nonsense"), "error unknown fault kind nonsense");
    EXPECT_EQ(served.control->ask("ping"), "ok") << "an error leaves the connection usable";

    // The fault for any command takes the first request; the aimed one waits for its command.
    auto refused = line.ask(1, 0x0202, {0x00});
    ASSERT_TRUE(refused);
    // 0x16 is the code from reply=00,16,; the 0302 fault stays queued for its command.
    EXPECT_EQ(refused->code, 0x16);
    ASSERT_EQ(line.ask(2, 0x0202, {0x00})->code, 0);
    ASSERT_EQ(line.ask(3, 0x0702, kDataBlock)->code, 0);
    ASSERT_TRUE(line.send(4, 0x0302, kRegistrationFinish));
    // No answer frame arrives, yet the registered event and the state file show the finish ran.
    EXPECT_FALSE(line.answer(300ms)) << "the finish ran, its answer was lost";
    EXPECT_EQ(served.events_until("registered 1").back(), "registered 1");
    EXPECT_EQ(served.registered_in_file(), 1u);

    // Queued several times; "clear" drops what is left.
    EXPECT_EQ(served.control->ask("fault 3002 reply reply=00,14, times=2"), "ok");
    EXPECT_EQ(line.ask(5, 0x3002)->code, 0x14);
    EXPECT_EQ(served.control->ask("clear"), "ok");
    // After clear the second queued fault is gone and 0x3002 answers with code 0.
    EXPECT_EQ(line.ask(6, 0x3002)->code, 0);
    const auto lines = served.events_until("answered 3002 0006");
    // The lost answer produced no answered event.
    EXPECT_EQ(std::ranges::count(lines, std::string("answered 0302 0004")), 0) << "no answer went out";
}

// The warnings show in the drive's status (byte 4) and in the shift reports it registers, and
// stay in the state file; "clear" leaves them as they are.
TEST(EmulatorControlProgram, WarningsAreSetAndClearedOnTheirOwn) {
    Served served;
    served.start();
    Line line(served.link);
    ASSERT_TRUE(line.is_open());
    const auto status_warnings = [&](std::uint16_t id) {
        const auto status = line.ask(id, 0x3002);
        // Byte 4 of the 30-byte status payload holds the warning flags; -1 marks a missing or
        // differently sized answer.
        return status && status->payload.size() == 30 ? int{status->payload[4]} : -1;
    };
    EXPECT_EQ(status_warnings(1), 0);
    EXPECT_EQ(served.control->ask("warnings replace,operator"), "ok");
    // replace (0x01) and operator (0x08) give 0x09.
    EXPECT_EQ(status_warnings(2), 0x09);
    EXPECT_EQ(served.control->ask("clear"), "ok");
    EXPECT_EQ(status_warnings(3), 0x09);
    // rfind(..., 0) == 0 checks that the answer starts with that text.
    EXPECT_EQ(served.control->ask("warnings sometimes").rfind("error bad warning sometimes", 0), 0u);
    EXPECT_EQ(status_warnings(4), 0x09) << "a refused request changes nothing";
    auto saved = load_state(served.state_file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fs.warning_flags, 0x09);

    // Registered and in fiscal mode, the drive opens a shift with the flags as records 1050 to 1053.
    ASSERT_EQ(line.ask(5, 0x0202, {0x00})->code, 0);
    ASSERT_EQ(line.ask(6, 0x0302, kRegistrationFinish)->code, 0);
    EXPECT_EQ(served.control->ask("warnings memory"), "ok");
    // 0x1102 and 0x1202 make the drive open a shift; its report is read below as documents.at(2).
    ASSERT_EQ(line.ask(7, 0x1102)->code, 0);
    ASSERT_EQ(line.ask(8, 0x1202)->code, 0);
    // Waiting for the answered event makes sure the state file holds the shift report before it is
    // loaded.
    EXPECT_EQ(served.events_until("answered 1202 0008").back(), "answered 1202 0008");
    saved = load_state(served.state_file);
    ASSERT_TRUE(saved);
    const auto& opening = saved->archive.documents.at(2).tlv;
    std::map<std::uint16_t, Bytes> flags;
    // Skips four leading bytes, then walks tag-length-value records with little-endian tag and
    // length and a 4-byte header each, e.g. tag 1052, length 1, value 1 for memory.
    for (std::size_t at = 4; at + 4 <= opening.size();) {
        const std::uint16_t tag = opening[at] | opening[at + 1] << 8;
        const std::size_t length = opening[at + 2] | opening[at + 3] << 8;
        if (tag >= 1050 && tag <= 1053) flags[tag].assign(opening.begin() + at + 4, opening.begin() + at + 4 + length);
        at += 4 + length;
    }
    // Only memory was set when the shift opened, so 1052 is 1 and the others 0.
    EXPECT_EQ(flags, (std::map<std::uint16_t, Bytes>{{1050, {0}}, {1051, {0}}, {1052, {1}}, {1053, {0}}}));

    EXPECT_EQ(served.control->ask("warnings none"), "ok");
    EXPECT_EQ(status_warnings(9), 0);
}

TEST(EmulatorControlProgram, VanishKeepsTheOpenDocumentAndServesANewLineBehindTheLink) {
    Served served;
    served.start();
    {
        Line line(served.link);
        ASSERT_EQ(line.ask(1, 0x0202, {0x00})->code, 0);
        ASSERT_EQ(line.ask(2, 0x0702, kDataBlock)->code, 0);

        // vanish 400 removes the link at once and serves a new pty after 400 ms.
        EXPECT_EQ(served.control->ask("vanish 400"), "ok");
        const auto gone = Clock::now();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(served.link)));
        EXPECT_FALSE(line.ask(3, 0x3002, {})) << "the old line is dead";
        EXPECT_EQ(served.events_until("back").back(), "back");
        // 380 ms allows for timer slack; 3 s bounds a return that should have come long before.
        EXPECT_GE(Clock::now() - gone, 380ms);
        EXPECT_LT(Clock::now() - gone, 3s);
    }
    auto state = load_state(served.state_file);
    ASSERT_TRUE(state);
    // The registration started with 0x0202 is still the current document.
    EXPECT_EQ(state->fs.current_document, 1) << "the registration is still open";

    Line line(served.link);
    ASSERT_TRUE(line.is_open());
    // A new line starts its frame ids at 1 again; the data block joins the document left open.
    ASSERT_EQ(line.ask(1, 0x0702, kDataBlock)->code, 0);
    ASSERT_EQ(line.ask(2, 0x0302, kRegistrationFinish)->code, 0);
    EXPECT_EQ(served.registered_in_file(), 1u);
}

TEST(EmulatorControlProgram, AFaultCanTakeTheLineWithItsRequest) {
    struct Case {
        const char* kind;
        bool runs;      // the finish registers
        bool answered;  // its answer goes out before the line vanishes
    };
    // silence drops the finish before it runs, lost_answer runs it and sends nothing, none runs
    // and answers; each then vanishes for 300 ms.
    for (const auto& c : {Case{"silence", false, false}, Case{"lost_answer", true, false}, Case{"none", true, true}}) {
        SCOPED_TRACE(c.kind);
        Served served;
        served.start();
        {
            Line line(served.link);
            ASSERT_EQ(line.ask(1, 0x0202, {0x00})->code, 0);
            ASSERT_EQ(served.control->ask(std::string("fault 0302 ") + c.kind + " vanish=300"), "ok");
            ASSERT_TRUE(line.send(2, 0x0302, kRegistrationFinish));
            // 1 s covers the answer in the none case; the other cases wait out the whole second.
            const auto answer = line.answer(1s);
            EXPECT_EQ(answer.has_value(), c.answered);
            const auto lines = served.events_until("back");
            std::vector<std::string> expected{"request 0302 0002"};
            if (c.runs) expected.push_back("registered 1");
            if (c.answered) expected.push_back("answered 0302 0002");
            expected.insert(expected.end(), {"vanished", "back"});
            // Compares only the last events, as many as expected (or all, if fewer came), since
            // the earlier 0x0202 request also produced lines.
            EXPECT_EQ(std::vector(lines.end() - static_cast<std::ptrdiff_t>(std::min(lines.size(), expected.size())),
                                  lines.end()),
                      expected);
        }
        // The finish registered document 1 only in the cases where it ran.
        EXPECT_EQ(served.registered_in_file(), c.runs ? 1u : 0u);
        Line line(served.link);
        const auto status = line.ask(1, 0x3002);
        // After back, a fresh Line opens on the new pty and gets an answer.
        ASSERT_TRUE(status) << "a new line serves";
        EXPECT_EQ(status->klass, 0);
    }
}

}  // namespace kkt_emulator::detail_control_test
