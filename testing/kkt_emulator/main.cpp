// kkt-emulator: a register with its fiscal drive and printer on a pseudo-terminal, for tests.
//
//   kkt-emulator --link PATH [--baud N] [--state FILE [--state-at-exit]] [--auto-confirm]
//                [--ofd-address HOST:PORT] [--ism-address HOST:PORT] [--keys-address HOST:PORT]
//                [--frame-log FILE] [--control PATH]
//   kkt-emulator --help
//
// Makes PATH a symbolic link to the pty's slave, prints "ready PATH" once it serves, and serves
// until SIGTERM or SIGINT, then removes the link. It starts as a fresh register whose fiscal
// drive waits for registration; with --state it loads FILE when it exists and saves every change
// of state to it (with --state-at-exit only when it ends: a long run's archive makes every save a
// rewrite of megabytes). --baud N keeps the pace of a line of N baud. --auto-confirm makes the drive
// confirm every document as if the operator had answered at once (kept in a saved state).
// --ofd-address and --ism-address set the register's address of the fiscal data operator
// (parameter 0xE100) and of the marking system (0xE110) at start, over what a state file holds;
// --keys-address sets the marking-key server's (0xE120) and makes the drive know no address of its
// own (0xD7 with 1 answers code 1), so the register's parameter is the one used. HOST is
// everything before the last colon, PORT a decimal number below 2^32. --frame-log FILE writes, when
// the program ends, every intact request frame it received, one line each in the order received:
// the command (class in the low byte) as four hex digits, a space, the payload in hex.
// --control PATH serves the control socket at PATH (faults, link loss, drive warnings, events:
// control.hpp).

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kkt_emulator/pty_server.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: kkt-emulator --link PATH [--baud N] [--state FILE [--state-at-exit]] [--auto-confirm]"
    " [--ofd-address HOST:PORT] [--ism-address HOST:PORT] [--keys-address HOST:PORT]"
    " [--identification-version TEXT] [--frame-log FILE] [--control PATH]\n";

constexpr std::string_view kHelp =
    "A register with its fiscal drive and printer on a pseudo-terminal, for tests.\n"
    "  --link PATH            the symbolic link to the pty that the service opens (required);\n"
    "                         \"ready PATH\" is printed once it serves; SIGTERM or SIGINT ends it\n"
    "  --state FILE           load FILE when it exists and save every change to it (without it:\n"
    "                         a fresh register whose drive waits for registration)\n"
    "  --state-at-exit        with --state: save the state only when the program ends\n"
    "  --baud N               keep the pace of a line of N baud\n"
    "  --auto-confirm         the drive confirms every document as if the operator had answered\n"
    "  --ofd-address H:P      the register's fiscal data operator address\n"
    "  --ism-address H:P      the register's marking system address\n"
    "  --keys-address H:P     the register's marking-key server (the drive then names none)\n"
    "  --identification-version TEXT\n"
    "                         the version the register names in its identification (\"002\": the\n"
    "                         1C interface 3.4 requirements; default: the firmware version)\n"
    "  --frame-log FILE       every request frame received, written when the program ends\n"
    "  --control PATH         the control socket (faults, link loss, drive warnings, events)\n"
    "  --help                 this text\n";

int usage(std::string_view problem) {
    std::cerr << "kkt-emulator: " << problem << '\n' << kUsage;
    return 2;
}

struct Address {
    std::string host;
    std::uint32_t port = 0;
};

std::optional<Address> parse_address(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto digits = text.substr(colon + 1);
    Address address{std::string(text.substr(0, colon))};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), address.port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return address;
}

// The frame log: "B702 01D707..." per request frame.
bool write_frame_log(const std::string& file, const std::vector<kkt_emulator::RequestFrame>& frames) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    char hex[5];
    for (const auto& frame : frames) {
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(frame.command));
        out << hex << ' ';
        for (const auto byte : frame.payload) {
            std::snprintf(hex, sizeof hex, "%02X", byte);
            out << hex;
        }
        out << '\n';
    }
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    kkt_emulator::ServerOptions options;
    bool auto_confirm = false;
    std::optional<Address> ofd_address;
    std::optional<Address> ism_address;
    std::optional<Address> keys_address;
    std::optional<std::string> frame_log;
    std::optional<std::string> identification_version;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << kUsage << kHelp;
            return 0;
        }
        if (arg == "--auto-confirm") {
            auto_confirm = true;
            continue;
        }
        if (arg == "--state-at-exit") {
            options.save_every_change = false;
            continue;
        }
        if (i + 1 >= argc) return usage("missing value after " + std::string(arg));
        const std::string_view value = argv[++i];
        if (arg == "--link") {
            options.link = value;
        } else if (arg == "--baud") {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.baud);
            if (ec != std::errc() || end != value.data() + value.size() || options.baud == 0) {
                return usage("bad baud rate " + std::string(value));
            }
        } else if (arg == "--state") {
            options.state_file = value;
        } else if (arg == "--control") {
            options.control = value;
        } else if (arg == "--frame-log") {
            frame_log = value;
        } else if (arg == "--identification-version") {
            identification_version = std::string(value);
        } else if (arg == "--ofd-address" || arg == "--ism-address" || arg == "--keys-address") {
            auto address = parse_address(value);
            if (!address) return usage("bad address " + std::string(value) + " (HOST:PORT)");
            (arg == "--ofd-address" ? ofd_address : arg == "--ism-address" ? ism_address : keys_address) =
                std::move(address);
        } else {
            return usage("unknown option " + std::string(arg));
        }
    }
    if (options.link.empty()) return usage("--link is required");

    kkt_emulator::State state;
    if (options.state_file) {
        auto loaded = kkt_emulator::load_state(*options.state_file);
        if (!loaded) return usage(loaded.error());
        state = std::move(*loaded);
    }
    if (auto_confirm) state.ofd.auto_confirm = true;
    if (identification_version) state.kkt.identification_version = *identification_version;
    if (ofd_address) {
        kkt_emulator::set_address_parameter(state, kkt_emulator::kOfdAddressParameter, ofd_address->host,
                                            ofd_address->port);
    }
    if (ism_address) {
        kkt_emulator::set_address_parameter(state, kkt_emulator::kIsmAddressParameter, ism_address->host,
                                            ism_address->port);
    }
    if (keys_address) {
        kkt_emulator::set_address_parameter(state, kkt_emulator::kKeysAddressParameter, keys_address->host,
                                            keys_address->port);
        state.marking.key_server_answer = kkt_emulator::KeysInfoAnswer::unknown_command;
    }

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    const int stop_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (stop_fd < 0) {
        std::perror("kkt-emulator: signalfd");
        return 1;
    }

    kkt_emulator::Emulator emulator(std::move(state));
    auto server = kkt_emulator::PtyServer::create(options, emulator);
    if (!server) {
        std::cerr << "kkt-emulator: " << server.error() << '\n';
        return 1;
    }
    std::cout << "ready " << options.link.string() << std::endl;
    auto served = (*server)->serve(stop_fd);
    if (options.state_file) {
        if (auto saved = kkt_emulator::save_state(emulator.state(), *options.state_file); !saved) {
            std::cerr << "kkt-emulator: " << saved.error() << '\n';
        }
    }
    if (frame_log && !write_frame_log(*frame_log, emulator.received())) {
        std::cerr << "kkt-emulator: cannot write the frame log " << *frame_log << '\n';
    }
    server->reset();  // removes the link
    ::close(stop_fd);
    if (!served) {
        std::cerr << "kkt-emulator: " << served.error() << '\n';
        return 1;
    }
    return 0;
}
