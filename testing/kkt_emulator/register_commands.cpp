// The register's own commands (class 0x01): identification, clock, firmware, media and the
// reading of stored documents.

#include <algorithm>

#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/wire.hpp"
#include "util/time.hpp"

namespace kkt_emulator {

namespace {

using wire::ok;

constexpr std::uint8_t kRefused = 0x04;  // reply class of a refused register command
constexpr std::uint8_t kNoSuchDocument = 0x50;
constexpr std::size_t kFirstPartSize = 512;

Reply refused(std::uint8_t code = 0) { return Reply{kRefused, code, {}}; }

// 0x01: model (32), identification version (32, or 27 in the short form), number (20), drive and printer flags,
// two reserved bytes.
Reply info(CommandContext& ctx) {
    const auto& k = ctx.state.kkt;
    Bytes p = wire::fixed_text(k.model, 32);
    const auto& version = k.identification_version.empty() ? k.firmware_version : k.identification_version;
    wire::append(p, wire::fixed_text(version, k.short_info ? 27 : 32));
    wire::append(p, wire::fixed_text(k.number, 20));
    p.push_back(k.has_fiscal_storage ? 1 : 0);
    p.push_back(k.has_printer ? 1 : 0);
    p.insert(p.end(), {0, 0});
    return ok(std::move(p));
}

// 0x10: the clock as the UTC calendar fields of its count.
Reply get_clock(CommandContext& ctx) {
    const auto t = util::time::to_utc(wire::register_now(ctx.state));
    return ok({static_cast<std::uint8_t>(t.year - 2000), static_cast<std::uint8_t>(t.month),
               static_cast<std::uint8_t>(t.day), static_cast<std::uint8_t>(t.hour),
               static_cast<std::uint8_t>(t.minute), static_cast<std::uint8_t>(t.second)});
}

// 0x11: sets the clock from six UTC calendar fields.
Reply set_clock(CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    if (p.size() != 6) return refused(wire::kBadFormat);
    const util::time::CivilTime t{2000 + p[0], p[1], p[2], p[3], p[4], p[5]};
    if (!util::time::is_valid(t)) return refused(wire::kBadParameter);
    ctx.state.kkt.clock_offset = util::time::from_utc(t) - util::time::now_unix();
    ctx.state_changed = true;
    return ok();
}

Reply firmware_version(CommandContext& ctx) { return ok(wire::cp866(ctx.state.kkt.firmware_version)); }
Reply secondary_firmware_version(CommandContext& ctx) {
    return ok(wire::cp866(ctx.state.kkt.secondary_firmware_version));
}

// 0x45: the secondary firmware becomes the register's firmware (refused when there is none);
// after a transfer (0x42 to 0x44) it takes the transferred image over instead.
Reply activate_secondary(CommandContext& ctx) {
    auto& k = ctx.state.kkt;
    if (std::exchange(k.firmware_transfer, false)) return ok();
    if (k.secondary_firmware_version.empty()) return refused();
    k.firmware_version = std::exchange(k.secondary_firmware_version, std::string());
    k.secondary_activated = true;
    ctx.state_changed = true;
    return ok();
}

// 0x42 to 0x44 and 0x46: a firmware transfer, kept as received.
Reply firmware_start(CommandContext& ctx) {
    ctx.state.kkt.firmware_image.clear();
    ctx.state.kkt.firmware_transfer = true;
    return ok();
}
Reply firmware_header(CommandContext& ctx) {
    ctx.state.kkt.firmware_image = ctx.request.payload;
    return ok();
}
Reply firmware_block(CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    if (p.size() < 8 || wire::get_u32(p, 4) != p.size() - 8 || p.size() - 8 > 512) return refused(wire::kBadFormat);
    ctx.state.kkt.firmware_image.insert(ctx.state.kkt.firmware_image.end(), p.begin() + 8, p.end());
    return ok();
}
Reply primary_restart(CommandContext&) { return ok(); }

// 0x80: the connection media byte.
Reply set_media(CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    if (p.size() != 1 || (p[0] != 0x00 && p[0] != 0x04 && p[0] != 0x08)) return refused(wire::kBadParameter);
    ctx.state.kkt.media = p[0];
    ctx.state_changed = true;
    return ok();
}

// 0x50: the start of stored document n; 0x51 (offset, count): the next bytes.
Reply read_start(CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    if (p.size() != 4) return refused(wire::kBadFormat);
    auto& cursor = ctx.state.archive.register_read;
    const auto found = ctx.state.archive.documents.find(wire::get_u32(p, 0));
    if (found == ctx.state.archive.documents.end()) {
        cursor = {};
        return refused(kNoSuchDocument);
    }
    cursor = ReadCursor{found->second.tlv, 0, true};
    const auto n = std::min(kFirstPartSize, cursor.data.size());
    return ok(Bytes(cursor.data.begin(), cursor.data.begin() + static_cast<std::ptrdiff_t>(n)));
}

Reply read_next(CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    const auto& cursor = ctx.state.archive.register_read;
    if (!cursor.active) return refused(wire::kWrongState);
    if (p.size() != 4) return refused(wire::kBadFormat);
    const std::size_t offset = wire::get_u16(p, 0);
    const std::size_t count = wire::get_u16(p, 2);
    if (count > 1024 || offset > cursor.data.size()) return refused(wire::kBadParameter);
    const auto end = std::min(cursor.data.size(), offset + count);
    return ok(Bytes(cursor.data.begin() + static_cast<std::ptrdiff_t>(offset),
                    cursor.data.begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace

void add_register_commands(CommandTable& table) {
    table.add(0x0101, info);
    table.add(0x1001, get_clock);
    table.add(0x1101, set_clock);
    table.add(0x4001, firmware_version);
    table.add(0x4101, secondary_firmware_version);
    table.add(0x4201, firmware_start);
    table.add(0x4301, firmware_header);
    table.add(0x4401, firmware_block);
    table.add(0x4501, activate_secondary);
    table.add(0x4601, primary_restart);
    table.add(0x5001, read_start);
    table.add(0x5101, read_next);
    table.add(0x8001, set_media);
}

}  // namespace kkt_emulator
