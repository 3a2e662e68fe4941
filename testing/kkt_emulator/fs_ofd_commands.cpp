// The fiscal drive's side of the exchange with the fiscal data operator: its status (0x20), the
// transport status the service reports (0x21), the message about the first unconfirmed document
// read out in blocks (0x22, 0x23, 0x25; 0x24 cancels), and the operator's receipt (0x26), which
// confirms that document. Messages and receipts have the layouts the fake operator shares: a
// message carries its document's number, and only a receipt naming the document of the message
// read out last confirms it; any other receipt is refused and the document stays unconfirmed.
//
// Status bits: 0 transport connected, 1 a message is waiting, 2 the operator's answer is due.

#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/fs_documents.hpp"
#include "kkt_emulator/wire.hpp"
#include "ofd_bodies/bodies.hpp"

namespace kkt_emulator {

namespace {

using wire::ok;

constexpr std::uint8_t kConnected = 0x01;
constexpr std::uint8_t kMessageWaiting = 0x02;
constexpr std::uint8_t kAnswerDue = 0x04;
constexpr std::size_t kLargestMessageBlock = 1024;

Reply status(CommandContext& ctx) {
    const auto& ofd = ctx.state.ofd;
    const auto unsent = drive::unconfirmed_documents(ctx.state);
    std::uint8_t bits = 0;
    if (ofd.transport_connected) bits |= kConnected;
    if (!unsent.empty() && !ofd.waiting_answer) bits |= kMessageWaiting;
    if (ofd.waiting_answer) bits |= kAnswerDue;
    Bytes p{bits, static_cast<std::uint8_t>(ofd.read_in_progress ? 1 : 0)};
    wire::u16(p, static_cast<std::uint16_t>(unsent.size()));
    if (unsent.empty()) {
        p.insert(p.end(), 9, 0);
    } else {
        wire::u32(p, unsent.front());
        const auto date = wire::local_date_time(ctx.state.archive.documents.at(unsent.front()).date_time);
        p.insert(p.end(), date.begin(), date.end());
    }
    return ok(std::move(p));
}

Reply transport(CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    if (p.size() != 1 || p[0] > 1) return wire::fs_error(wire::kBadParameter);
    auto& ofd = ctx.state.ofd;
    ofd.transport_connected = p[0] == 1;
    if (!ofd.transport_connected) ofd.waiting_answer = false;  // the answer cannot come any more
    ctx.state_changed = true;
    return ok();
}

// 0x22: the length of the message about the first unconfirmed document.
Reply read_begin(CommandContext& ctx) {
    auto& ofd = ctx.state.ofd;
    if (!ofd.transport_connected || ofd.read_in_progress) return wire::fs_error(wire::kWrongState);
    const auto unsent = drive::unconfirmed_documents(ctx.state);
    if (unsent.empty()) return wire::fs_error(wire::kNoData);
    const auto& document = ctx.state.archive.documents.at(unsent.front());
    ofd.message = ofd_bodies::operator_message(unsent.front(), document.tlv);
    ofd.message_document = unsent.front();
    ofd.read_in_progress = true;
    Bytes p;
    wire::u16(p, static_cast<std::uint16_t>(ofd.message.size()));
    return ok(std::move(p));
}

// 0x23: offset and size within the message.
Reply read_block(CommandContext& ctx) {
    const auto& ofd = ctx.state.ofd;
    const auto& p = ctx.request.payload;
    if (!ofd.read_in_progress) return wire::fs_error(wire::kWrongState);
    if (p.size() != 4) return wire::fs_error(wire::kBadFormat);
    const std::size_t offset = wire::get_u16(p, 0);
    const std::size_t size = wire::get_u16(p, 2);
    if (size > kLargestMessageBlock || offset + size > ofd.message.size()) return wire::fs_error(wire::kBadParameter);
    return ok(Bytes(ofd.message.begin() + static_cast<std::ptrdiff_t>(offset),
                    ofd.message.begin() + static_cast<std::ptrdiff_t>(offset + size)));
}

Reply read_cancel(CommandContext& ctx) {
    ctx.state.ofd.read_in_progress = false;
    return ok();
}

Reply read_end(CommandContext& ctx) {
    auto& ofd = ctx.state.ofd;
    if (!ofd.read_in_progress) return wire::fs_error(wire::kWrongState);
    ofd.read_in_progress = false;
    ofd.waiting_answer = true;
    return ok();
}

// 0x26: the operator's receipt for the document of the message read out last confirms it.
Reply operator_answer(CommandContext& ctx) {
    auto& ofd = ctx.state.ofd;
    if (!ofd.waiting_answer) return wire::fs_error(wire::kWrongState);
    if (ctx.request.payload.empty()) return wire::fs_error(wire::kBadFormat);
    // A receipt for another document, or no receipt at all: the answer stays due.
    if (ofd_bodies::parse_operator_receipt(ctx.request.payload) != ofd.message_document) {
        return wire::fs_error(wire::kBadParameter);
    }
    drive::confirm_document(ctx.state, ofd.message_document);
    ofd.waiting_answer = false;
    ctx.state_changed = true;
    Bytes p{0x00};
    wire::u32(p, ofd.message_document);
    return ok(std::move(p));
}

}  // namespace

void add_fs_ofd_commands(CommandTable& table) {
    table.add(0x2002, status);
    table.add(0x2102, transport);
    table.add(0x2202, read_begin);
    table.add(0x2302, read_block);
    table.add(0x2402, read_cancel);
    table.add(0x2502, read_end);
    table.add(0x2602, operator_answer);
}

}  // namespace kkt_emulator
