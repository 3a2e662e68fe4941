#pragma once
// The commands the emulated register understands: a table from command identifier to handler.
//
// To teach the emulator a command, write its handler beside the others of its area and add it in
// that area's add_*_commands function (or add one and call it from CommandTable::standard()).

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "kkt_emulator/line_frames.hpp"
#include "kkt_emulator/state.hpp"

namespace kkt_emulator {

// Reply classes of the register.
inline constexpr std::uint8_t kReplyOk = 0x00;
inline constexpr std::uint8_t kReplyBusy = 0x01;
inline constexpr std::uint8_t kReplyDamagedRequest = 0x02;
inline constexpr std::uint8_t kReplyUnsupported = 0x03;  // also: no marking support
inline constexpr std::uint8_t kReplyFsLinkFailure = 0x04;
inline constexpr std::uint8_t kReplyFrameIdOutOfStep = 0x25;

// The fiscal drive's "unknown command" answer code.
inline constexpr std::uint8_t kFsUnknownCommand = 0x01;

inline constexpr std::uint16_t kRepeatCommand = 0x0001;
inline constexpr std::uint16_t kRebootCommand = 0x7F01;

struct Reply {
    std::uint8_t klass = kReplyOk;
    std::uint8_t code = 0;
    Bytes payload;
    bool silent = false;  // the register sends nothing (the reboot)
};

// What a handler works on.
struct CommandContext {
    State& state;
    const RequestFrame& request;
    bool state_changed = false;  // set when the handler changed `state`, so it gets saved
};

using CommandHandler = std::function<Reply(CommandContext&)>;

class CommandTable {
public:
    // Replaces the handler of `command` if there is one.
    void add(std::uint16_t command, CommandHandler handler);
    const CommandHandler* find(std::uint16_t command) const;

    // Every command the emulated register answers out of the box.
    static CommandTable standard();

private:
    std::map<std::uint16_t, CommandHandler> handlers_;
};

// The answer to a command the table does not know: the fiscal drive's "unknown command" for
// class 0x02, reply class 0x03 for the register and its printer.
Reply unknown_command(const RequestFrame& request);

// The register's address parameters: the fiscal data operator's, the marking system's and the
// marking-key server's.
inline constexpr std::uint16_t kOfdAddressParameter = 0xE100;
inline constexpr std::uint16_t kIsmAddressParameter = 0xE110;
inline constexpr std::uint16_t kKeysAddressParameter = 0xE120;
inline constexpr std::uint16_t kAddressHostRecord = 0xE101;
inline constexpr std::uint16_t kAddressPortRecord = 0xE102;

// Sets address parameter `id` as the service writes it: a host record (IBM866 text) and a port
// record of four bytes. Any port fits, also one no TCP port can be.
void set_address_parameter(State& state, std::uint16_t id, std::string_view host, std::uint32_t port);

// Areas of the table.
void add_link_commands(CommandTable& table);       // reboot
void add_fs_status_commands(CommandTable& table);  // status, number, shift state
void add_register_commands(CommandTable& table);      // identification, clock, firmware, media, stored documents
void add_parameter_commands(CommandTable& table);     // configuration parameters
void add_printer_commands(CommandTable& table);       // printer output, recorded
void add_fs_document_commands(CommandTable& table);   // document starts, data, finishes; validity, versions, reset
void add_fs_archive_commands(CommandTable& table);    // archive search and reads
void add_fs_ofd_commands(CommandTable& table);        // exchange with the fiscal data operator
void add_fs_marking_commands(CommandTable& table);    // marking codes, notifications, keys

}  // namespace kkt_emulator
