// The fiscal drive's document commands: the starts of the document kinds, the data blocks, the
// finishes, the cancel; and its validity, FFD versions and reset.

#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/fs_documents.hpp"
#include "kkt_emulator/wire.hpp"
#include "ofd_bodies/bodies.hpp"

namespace kkt_emulator {

namespace {

using wire::ok;

// The document type a start opens, or 0 when its parameters are wrong.
std::uint8_t type_of_start(std::uint8_t start_code, const Bytes& begin) {
    switch (start_code) {
    case 0x02:
        if (begin.size() != 1 || begin[0] > 2) return 0;
        return begin[0] == 0 ? 1 : 11;
    case 0xA2:
        if (begin.size() != 2 || begin[0] > 2 || begin[1] != 4) return 0;
        return begin[0] == 0 ? 1 : 11;
    case 0x04: return 6;
    case 0x11: return 2;
    case 0x13: return 5;
    case 0x15: return 3;
    case 0x17: return 31;
    case 0x18: return 21;
    default: return 0;
    }
}

// The drive's answer code when its state does not allow the start, or 0.
std::uint8_t refusal_of_start(const State& state, std::uint8_t type) {
    const auto& fs = state.fs;
    if (fs.current_document != 0) return wire::kWrongState;
    if (type == 1) return fs.life_phase == drive::kReadyForRegistration && state.fs_docs.registrations_left > 0
                              ? 0 : wire::kWrongState;
    if (fs.life_phase != drive::kFiscalMode) return wire::kWrongState;
    switch (type) {
    case 11: return state.fs_docs.registrations_left > 0 && !fs.shift_open ? 0 : wire::kWrongState;
    case 2:
    case 6: return fs.shift_open ? wire::kWrongState : 0;
    case 5: return fs.shift_open ? 0 : wire::kWrongState;
    case 3:
    case 31:
        if (!fs.shift_open) return wire::kWrongState;
        return drive::shift_expired(state) ? wire::kShiftOver24Hours : 0;
    default: return 0;
    }
}

CommandHandler start(std::uint8_t code) {
    return [code](CommandContext& ctx) {
        const auto& begin = ctx.request.payload;
        const auto type = type_of_start(code, begin);
        if (type == 0) return wire::fs_error(wire::kBadFormat);
        if (const auto refusal = refusal_of_start(ctx.state, type)) return wire::fs_error(refusal);
        ctx.state.fs.current_document = type;
        ctx.state.fs.document_has_data = false;
        ctx.state.fs_docs.open_start_code = code;
        ctx.state.fs_docs.open_begin = begin;
        ctx.state.fs_docs.open_data.clear();
        if (type == 3 || type == 31) ctx.state.marking.receipt_codes.clear();
        ctx.state_changed = true;
        return ok();
    };
}

Reply data_block(CommandContext& ctx) {
    if (ctx.state.fs.current_document == 0) return wire::fs_error(wire::kWrongState);
    // Blocks of any size are taken (an item goes in one block however long it is); the document
    // as a whole must fit its record at the finish.
    const auto& block = ctx.request.payload;
    auto& data = ctx.state.fs_docs.open_data;
    data.insert(data.end(), block.begin(), block.end());
    ctx.state.fs.document_has_data = true;
    ctx.state_changed = true;
    return ok();
}

CommandHandler finish(std::uint8_t code) {
    return [code](CommandContext& ctx) {
        const bool receipt = ctx.state.fs.current_document == 3 || ctx.state.fs.current_document == 31;
        const auto codes = ctx.state.marking.receipt_codes;
        auto reply = drive::finish_document(ctx.state, code, ctx.request.payload);
        if (reply.code == 0) {
            ctx.state_changed = true;
            // A receipt with marked goods leaves a notification for the marking system.
            if (receipt && !codes.empty()) {
                auto& marking = ctx.state.marking;
                MarkingNotification n{marking.next_notification++, wire::register_now(ctx.state), {}};
                Bytes content;
                wire::u32(content, ctx.state.fs.last_document_number);
                for (const auto& c : codes) wire::record(content, 2000, c);
                n.bytes = ofd_bodies::notification(n.number, content);
                marking.notifications.push_back(n);
                marking.stored.push_back(std::move(n));
                marking.receipt_codes.clear();
            }
        }
        return reply;
    };
}

Reply cancel(CommandContext& ctx) {
    ctx.state.fs.current_document = 0;
    ctx.state.fs.document_has_data = false;
    ctx.state.fs_docs.open_start_code = 0;
    ctx.state.fs_docs.open_begin.clear();
    ctx.state.fs_docs.open_data.clear();
    ctx.state.marking.receipt_codes.clear();
    ctx.state_changed = true;
    return ok();
}

// 0x32: valid until (3 bytes), registrations left, registrations made.
Reply validity(CommandContext& ctx) {
    const auto& docs = ctx.state.fs_docs;
    Bytes p(docs.valid_until.begin(), docs.valid_until.end());
    p.push_back(docs.registrations_left);
    p.push_back(static_cast<std::uint8_t>(ctx.state.archive.registrations.size()));
    return ok(std::move(p));
}

Reply ffd_versions(CommandContext& ctx) { return ok({ctx.state.fs_docs.ffd_current, ctx.state.fs_docs.ffd_max}); }

// 0x60 with 0x16: the drive starts its life again, its archive empty.
Reply reset(CommandContext& ctx) {
    if (ctx.request.payload != Bytes{0x16}) return wire::fs_error(wire::kBadParameter);
    auto& s = ctx.state;
    const auto number = s.fs.number;
    s.fs = FiscalDriveState{};
    s.fs.number = number;
    s.fs_docs = DriveDocumentState{};
    s.archive = ArchiveState{};
    s.ofd = OfdExchangeState{.auto_confirm = s.ofd.auto_confirm};
    s.marking = MarkingState{};
    ctx.state_changed = true;
    return ok();
}

}  // namespace

void add_fs_document_commands(CommandTable& table) {
    for (const std::uint8_t code : {0x02, 0xA2, 0x04, 0x11, 0x13, 0x15, 0x17, 0x18}) {
        table.add(static_cast<std::uint16_t>(0x02 | (code << 8)), start(code));
    }
    for (const std::uint8_t code : {0x03, 0xA3, 0x05, 0x12, 0x14, 0x16, 0x19}) {
        table.add(static_cast<std::uint16_t>(0x02 | (code << 8)), finish(code));
    }
    table.add(0x0702, data_block);
    table.add(0x0602, cancel);
    table.add(0x3202, validity);
    table.add(0x3A02, ffd_versions);
    table.add(0x6002, reset);
}

}  // namespace kkt_emulator
