// The fiscal drive's status commands.

#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/wire.hpp"

namespace kkt_emulator {

namespace {

// The drive's number as 16 characters, blank-padded.
void put_fs_number(Bytes& out, const std::string& number) {
    // A number longer than 16 characters is cut to its first 16, and a shorter one is padded with
    // spaces: "12345" gives its 5 characters and then 11 blanks.
    for (std::size_t i = 0; i < 16; ++i) out.push_back(i < number.size() ? static_cast<std::uint8_t>(number[i]) : ' ');
}

// 0x30: 30 bytes of status.
Reply fs_status(CommandContext& ctx) {
    // The layout is 5 one-byte fields, the 5-byte time of the last document, the 16-byte number
    // and a 4-byte document number, 30 bytes in all; the program test reads that last number at
    // bytes 26 to 29.
    const auto& fs = ctx.state.fs;
    Bytes p;
    p.push_back(fs.life_phase);
    p.push_back(fs.current_document);
    p.push_back(fs.document_has_data ? 1 : 0);
    p.push_back(fs.shift_open ? 1 : 0);
    p.push_back(fs.warning_flags);
    p.insert(p.end(), fs.last_document_time.begin(), fs.last_document_time.end());
    put_fs_number(p, fs.number);
    wire::u32(p, fs.last_document_number);
    return Reply{kReplyOk, 0, std::move(p)};
}

// 0x31: the drive's number.
Reply fs_number(CommandContext& ctx) {
    Bytes p;
    put_fs_number(p, ctx.state.fs.number);
    return Reply{kReplyOk, 0, std::move(p)};
}

// 0x10: the current shift, 5 bytes.
Reply shift_state(CommandContext& ctx) {
    const auto& fs = ctx.state.fs;
    // One byte for the open flag, then the shift number and the receipt number, two bytes each.
    Bytes p{static_cast<std::uint8_t>(fs.shift_open ? 1 : 0)};
    wire::u16(p, fs.shift_number);
    wire::u16(p, fs.receipt_number);
    return Reply{kReplyOk, 0, std::move(p)};
}

}  // namespace

void add_fs_status_commands(CommandTable& table) {
    // Each key is the command code in the high byte over the drive's class 0x02 in the low byte,
    // as the marking table builds them.
    table.add(0x3002, fs_status);
    table.add(0x3102, fs_number);
    table.add(0x1002, shift_state);
}

}  // namespace kkt_emulator
