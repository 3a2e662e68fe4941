// The kkt-emulator program, run as tests run it: the real serial transport and link session
// talk to it over its pty.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "kkt_commands/command.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/emulator_program.hpp"
#include "kkt_emulator/state.hpp"
#include "kkt_session/session.hpp"
#include "platform/test_pty.hpp"

namespace kkt_emulator {
namespace {

using namespace std::chrono_literals;

using Program = testing::EmulatorProgram;

// The fiscal drive's status through a new session on `port`, or what went wrong.
std::expected<kkt_session::Response, std::string> fs_status(const std::string& port) {
    // Each call opens a fresh session, so every exchange starts a link of its own; a failure in
    // opening, in executing or in the drive's answer comes back as that error's debug string.
    auto session = kkt_session::Session::new_serial(port);
    auto open = session.open(5s);
    if (!open) return std::unexpected(open.error().debug_string());
    auto answer = kkt_commands::execute(*open, kkt_commands::command_id(kkt_commands::kFiscalDriveClass, 0x30));
    if (!answer) return std::unexpected(answer.error().debug_string());
    // A refusal from the drive fails here, so a caller never mistakes it for a short status
    // payload.
    if (auto checked = kkt_commands::check_fs_answer(*answer); !checked) {
        return std::unexpected(checked.error().debug_string());
    }
    return std::move(*answer);
}

TEST(KktEmulatorProgram, ServesTheSerialLinkOnItsPtyUntilTerminated) {
    platform::testing::TempDir dir;
    const auto link = dir.path / "kkt";
    // The same run is made twice, once stopped by SIGTERM and once by SIGINT; each must exit with
    // 0 and take its symlink away.
    for (int signal : {SIGTERM, SIGINT}) {
        Program program({"--link", link.string()});
        // The program prints this line once the link is in place, so nothing connects before it.
        ASSERT_EQ(program.read_line(), "ready " + link.string() + "\n");
        ASSERT_TRUE(std::filesystem::is_symlink(link));

        for (int exchange = 0; exchange < 3; ++exchange) {  // a new session, and so frame id 1, each time
            auto answer = fs_status(link.string());
            ASSERT_TRUE(answer) << answer.error();
            ASSERT_EQ(answer->payload.size(), 30u);
            // Byte 0 of the status is the life phase, and 1 is kReadyForRegistration.
            EXPECT_EQ(answer->payload[0], 1) << "a fresh fiscal drive waits for registration";
        }
        EXPECT_EQ(program.stop(signal), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "the link goes with it";
    }
}

TEST(KktEmulatorProgram, KeepsItsStateInTheStateFile) {
    platform::testing::TempDir dir;
    const auto link = dir.path / "kkt";
    const auto file = dir.path / "state.json";
    {
        Program program({"--link", link.string(), "--state", file.string()});
        ASSERT_EQ(program.read_line(), "ready " + link.string() + "\n");
        EXPECT_EQ(program.stop(), 0);
    }
    auto state = load_state(file);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, State{});
    // Phase 3 is kFiscalMode; the second run, with a baud option added, must serve these edited
    // values.
    state->fs.life_phase = 3;
    state->fs.last_document_number = 0x01020304;
    ASSERT_TRUE(save_state(*state, file));

    Program program({"--link", link.string(), "--state", file.string(), "--baud", "19200"});
    ASSERT_EQ(program.read_line(), "ready " + link.string() + "\n");
    auto answer = fs_status(link.string());
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->payload.size(), 30u);
    EXPECT_EQ(answer->payload[0], 3);
    // The document number is written little-endian, so 0x01020304 reads 4, 3, 2, 1.
    EXPECT_EQ(std::vector<std::uint8_t>(answer->payload.begin() + 26, answer->payload.end()),
              (std::vector<std::uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(program.stop(), 0);
}

TEST(KktEmulatorProgram, AddressOptionsSetTheOperatorAndMarkingSystemParameters) {
    platform::testing::TempDir dir;
    const auto link = dir.path / "kkt";
    const auto file = dir.path / "state.json";
    State kept;
    // The state file names an old operator address, so the option below has to replace it.
    set_address_parameter(kept, kOfdAddressParameter, "old.example.test", 1);
    ASSERT_TRUE(save_state(kept, file));
    Program program({"--link", link.string(), "--state", file.string(), "--ofd-address", "127.0.0.1:21101",
                     "--ism-address", "ism.example.test:70000", "--keys-address", "127.0.0.1:26101"});
    ASSERT_EQ(program.read_line(), "ready " + link.string() + "\n");

    auto session = kkt_session::Session::new_serial(link.string());
    auto open = session.open(5s);
    ASSERT_TRUE(open) << open.error().debug_string();
    using kkt_commands::kkt::configs::OfdAddress;
    auto ofd = kkt_commands::kkt::configs::read_ofd_address(*open);
    ASSERT_TRUE(ofd) << ofd.error().debug_string();
    EXPECT_EQ(*ofd, (OfdAddress{"127.0.0.1", 21101})) << "the option wins over the state file";
    auto ism = kkt_commands::kkt::configs::read_ism_address(*open);
    ASSERT_TRUE(ism) << ism.error().debug_string();
    // This port is past 65535 and still kept, while RefusesBadArguments expects 4294967296 to be
    // refused at start.
    EXPECT_EQ(*ism, (OfdAddress{"ism.example.test", 70000})) << "a port past 65535 is kept as given";
    auto keys = kkt_commands::kkt::configs::read_marking_keys_address(*open);
    ASSERT_TRUE(keys) << keys.error().debug_string();
    EXPECT_EQ(*keys, (OfdAddress{"127.0.0.1", 26101}));
    // The drive names no key server of its own: the register's parameter is the one to use.
    const auto keys_info = kkt_commands::command_id(kkt_commands::kFiscalDriveClass, 0xD7);
    auto drive = open->execute(kkt_session::Request{keys_info, {1}});
    ASSERT_TRUE(drive) << drive.error().debug_string();
    // The refusal comes back as a class-0 reply that carries the drive's error code, not as a
    // session error.
    EXPECT_EQ(drive->klass, 0);
    EXPECT_EQ(drive->code, kFsUnknownCommand);
    EXPECT_EQ(program.stop(), 0);
}

TEST(KktEmulatorProgram, WritesItsFrameLogWhenItEnds) {
    platform::testing::TempDir dir;
    const auto link = dir.path / "kkt";
    const auto log = dir.path / "frames.log";
    Program program({"--link", link.string(), "--frame-log", log.string()});
    ASSERT_EQ(program.read_line(), "ready " + link.string() + "\n");
    {
        auto session = kkt_session::Session::new_serial(link.string());
        auto open = session.open(5s);
        ASSERT_TRUE(open) << open.error().debug_string();
        ASSERT_TRUE(kkt_commands::execute(*open, kkt_commands::command_id(kkt_commands::kFiscalDriveClass, 0x30)));
        ASSERT_TRUE(kkt_commands::execute(*open, kkt_commands::command_id(kkt_commands::kFiscalDriveClass, 0xB1),
                                          {0x00, 0x02, 0x1D, 0xAB}));
    }
    // Until the program ends, the log file does not exist.
    EXPECT_FALSE(std::filesystem::exists(log)) << "written at the end only";
    EXPECT_EQ(program.stop(), 0);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One line per request: the command id in hex, a space, then the payload in hex; the 0x30
    // status request has no payload, so its line ends at the space.
    EXPECT_EQ(text, "3002 \nB102 00021DAB\n");
}

TEST(KktEmulatorProgram, RefusesBadArguments) {
    // The sets cover: no arguments, --link with no value, baud 0, an unknown option, addresses
    // lacking a port or a host, a port that is empty, not a number or 4294967296, and an option
    // that is given no value.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"--link"},
             {"--baud", "0", "--link", "/tmp/x"},
             {"--link", "/tmp/x", "--speed", "9600"},
             {"--link", "/tmp/x", "--ofd-address", "127.0.0.1"},
             {"--link", "/tmp/x", "--ofd-address", ":21101"},
             {"--link", "/tmp/x", "--ism-address", "host:"},
             {"--link", "/tmp/x", "--ism-address", "host:7x"},
             {"--link", "/tmp/x", "--ism-address", "host:4294967296"},
             {"--link", "/tmp/x", "--keys-address", "127.0.0.1"},
             {"--link", "/tmp/x", "--ofd-address"},
             {"--link", "/tmp/x", "--frame-log"}}) {
        Program program(args);
        // Each bad set must make the program exit with status 2.
        EXPECT_EQ(program.wait(), 2);
    }
}

}  // namespace
}  // namespace kkt_emulator
