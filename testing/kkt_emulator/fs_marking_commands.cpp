// The fiscal drive's marking commands: checking a code (0xB1, accepted or rejected with 0xB2,
// table cleared with 0xB3), the request to the marking system and its answer (0xB5, 0xB6), the
// marking data of a receipt (0xB7: kind 1 code, kind 2 item, kind 3 receipt), notifications for
// the marking system (0xBA to 0xBF), stored notifications for export (0xD3 to 0xD6) and the key
// update (0xD0, 0xD1, 0xD7). A register without marking answers all of them with reply class 3.
//
// A code goes 0xB1 (the drive's own check; the code is pending from then on), optionally 0xB5
// (the request for the marking system about the pending code) and 0xB6 (the marking system's
// answer, taken only when it names the pending code), then 0xB2 (accepted or rejected; no longer
// pending). The request and the answer have the code check layouts the fake marking system shares.
//
// The key update: while keys are due, 0xD0 gives the request for the key server (the same one
// again if asked twice); 0xD1 takes one answer per request and answers as the key server said:
// keys complete (code 0; nothing is due any more), more to come (0x30), or refused (0x20 and the
// status byte). An answer naming another drive is refused with status 4, one that is no key
// answer with status 2.
//
// A notification is read with 0xBB (begin), 0xBC (blocks) and 0xBE (end), or abandoned with 0xBD;
// the exchange status is non-zero only while a read is begun (1) or read out and unanswered (2).
// Notifications and the marking system's receipts have the layouts the fake marking system
// shares: 0xBF takes only the receipt naming the notification read out, drops that notification
// and answers with the receipt's records, or, for a refusal, with answer code 0x20 and the
// refusal's one byte.

#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/wire.hpp"
#include "ofd_bodies/bodies.hpp"
#include "util/crc.hpp"

namespace kkt_emulator {

namespace detail_fs_marking {

using wire::ok;

constexpr std::size_t kLargestMarkingBlock = 1536;
constexpr std::uint8_t kReceiptRefused = 0x20;
constexpr std::uint8_t kPartialAnswer = 0x20;  // the answer is taken, but carries no data
constexpr std::uint8_t kKeysMoreWanted = 0x30;
constexpr std::uint8_t kKeysBadFormat = 2;     // refusal status: the answer is not one
constexpr std::uint8_t kKeysOtherDrive = 4;    // refusal status: the answer names another drive
constexpr std::size_t kOverlongKeysInfo = 129;
constexpr std::uint8_t kNotificationReadBegun = 1;
constexpr std::uint8_t kNotificationAnswerDue = 2;

// The handler behind the register's marking support.
CommandHandler supported(Reply (*handler)(CommandContext&)) {
    return [handler](CommandContext& ctx) {
        if (!ctx.state.kkt.marking_supported) return Reply{kReplyUnsupported, 0, {}};
        return handler(ctx);
    };
}

Reply sequence_error() { return wire::fs_error(wire::kWrongMarkingSequence); }

// 0xB1: code type, length N, the code, and two more bytes for types 2 and 4. The code is pending
// from now on (a pending one before it is dropped); the answer is the scripted result and reason.
Reply check_code(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    const auto& p = ctx.request.payload;
    if (p.size() < 2) return wire::fs_error(wire::kBadFormat);
    const std::size_t extra = p[0] == 2 || p[0] == 4 ? 2 : 0;
    if (p.size() != 2 + p[1] + extra || p[1] == 0) return wire::fs_error(wire::kBadFormat);
    m.pending_code = Bytes(p.begin() + 2, p.begin() + 2 + p[1]);
    m.code_request_formed = false;
    return ok({m.check_result, m.check_reason});
}

// 0xB2: 1 accepts the pending code (answer: one byte), 0 rejects it (no bytes).
Reply confirm_code(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    const auto& p = ctx.request.payload;
    if (p.size() != 1 || p[0] > 1) return wire::fs_error(wire::kBadFormat);
    if (!m.pending_code) return sequence_error();
    Bytes code = std::move(*m.pending_code);
    m.pending_code.reset();
    m.code_request_formed = false;
    if (p[0] == 0) return ok();
    m.accepted_codes.push_back(std::move(code));
    return ok({m.check_result});
}

Reply clear_table(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    m.accepted_codes.clear();
    m.pending_code.reset();
    m.code_request_formed = false;
    return ok();
}

// Whether `records` are whole records from end to end.
bool whole_records(std::span<const std::uint8_t> records) {
    std::size_t seen = 0;
    wire::for_each_record(records, [&](auto, auto, auto whole) { seen += whole.size(); });
    return seen == records.size();
}

// 0xB5: the request for the marking system about the pending code, carrying the given records.
Reply build_request(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    if (!m.pending_code) return sequence_error();
    if (!whole_records(ctx.request.payload)) return wire::fs_error(wire::kBadFormat);
    m.code_request_formed = true;
    return ok(ofd_bodies::code_check_request(*m.pending_code, ctx.request.payload));
}

// 0xB6: the marking system's answer to the request formed last. Result byte and the answer's
// records, or answer code 0x20 and the result byte alone when the system had no data.
Reply pass_answer(CommandContext& ctx) {
    const auto& m = ctx.state.marking;
    if (!m.pending_code || !m.code_request_formed) return sequence_error();
    const auto answer = ofd_bodies::parse_code_check_answer(ctx.request.payload);
    if (!answer) return wire::fs_error(wire::kBadFormat);
    if (answer->code != *m.pending_code) return wire::fs_error(wire::kBadParameter);
    const std::uint8_t result = m.answer_result.value_or(m.check_result);
    if (answer->no_data) return Reply{kReplyOk, kPartialAnswer, {result}};
    Bytes p{result};
    wire::append(p, answer->records);
    return ok(std::move(p));
}

// 0xB7: kind 1 names a code of the receipt, kind 2 the item that follows it, kind 3 the receipt.
Reply marking_data(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    const auto& p = ctx.request.payload;
    if (p.empty() || p[0] < 1 || p[0] > 3) return wire::fs_error(wire::kBadFormat);
    if (p[0] == 2 && m.last_data_kind != 1) return sequence_error();
    if (p[0] == 1) {
        std::optional<Bytes> code;
        wire::for_each_record(std::span<const std::uint8_t>(p).subspan(1), [&](auto tag, auto value, auto) {
            if (tag != 2007) return;
            wire::for_each_record(value, [&](auto inner, auto code_bytes, auto) {
                if (inner == 2000) code = Bytes(code_bytes.begin(), code_bytes.end());
            });
        });
        if (!code) return wire::fs_error(wire::kBadFormat);
        m.receipt_codes.push_back(std::move(*code));
    }
    if (p[0] == 2 && ctx.state.fs.current_document != 0) {
        // The item given with its code is one of the receipt's items, in the order given.
        auto& data = ctx.state.fs_docs.open_data;
        data.insert(data.end(), p.begin() + 1, p.end());
        ctx.state.fs.document_has_data = true;
        ctx.state_changed = true;
    }
    m.last_data_kind = p[0];
    return ok();
}

// 0xBA: status, waiting notifications, the first one's number and date-time, one more byte.
Reply notification_status(CommandContext& ctx) {
    const auto& m = ctx.state.marking;
    std::uint8_t exchange = 0;
    if (m.notification_read_begun) exchange = kNotificationReadBegun;
    else if (m.notification_read) exchange = kNotificationAnswerDue;
    Bytes p{exchange};
    wire::u16(p, static_cast<std::uint16_t>(m.notifications.size()));
    if (m.notifications.empty()) {
        p.insert(p.end(), 9, 0);
    } else {
        wire::u32(p, m.notifications.front().number);
        const auto date = wire::local_date_time(m.notifications.front().date_time);
        p.insert(p.end(), date.begin(), date.end());
    }
    p.push_back(0);
    return ok(std::move(p));
}

Reply length_of(const std::deque<MarkingNotification>& queue) {
    if (queue.empty()) return wire::fs_error(wire::kNoData);
    Bytes p;
    wire::u16(p, static_cast<std::uint16_t>(queue.front().bytes.size()));
    return ok(std::move(p));
}

Reply block_from(const Bytes& bytes, const Bytes& range) {
    if (range.size() != 4) return wire::fs_error(wire::kBadFormat);
    const std::size_t offset = wire::get_u16(range, 0);
    const std::size_t size = wire::get_u16(range, 2);
    if (size > kLargestMarkingBlock || offset + size > bytes.size()) return wire::fs_error(wire::kBadParameter);
    return ok(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + size)));
}

Reply block_of(const std::deque<MarkingNotification>& queue, const Bytes& range) {
    if (queue.empty()) return wire::fs_error(wire::kWrongState);
    return block_from(queue.front().bytes, range);
}

// 0xBB: begins reading the first notification (again, if a read was under way).
Reply notification_length(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    auto reply = length_of(m.notifications);
    if (reply.code != 0) return reply;
    m.notification_read_begun = true;
    m.notification_read = false;
    return reply;
}
Reply notification_block(CommandContext& ctx) {
    if (!ctx.state.marking.notification_read_begun) return wire::fs_error(wire::kWrongState);
    return block_of(ctx.state.marking.notifications, ctx.request.payload);
}
Reply notification_read_end(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    if (!m.notification_read_begun || m.notifications.empty()) return wire::fs_error(wire::kWrongState);
    m.notification_read_begun = false;
    m.notification_read = true;
    return ok();
}
Reply notification_command_bd(CommandContext& ctx) {
    ctx.state.marking.notification_read_begun = false;
    ctx.state.marking.notification_read = false;
    return ok();
}

// 0xBF: the marking system's receipt of the notification read out last.
Reply notification_answer(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    if (!m.notification_read || m.notifications.empty()) return sequence_error();
    const auto receipt = ofd_bodies::parse_notification_receipt(ctx.request.payload);
    if (!receipt) return wire::fs_error(wire::kBadFormat);
    if (receipt->number != m.notifications.front().number) return wire::fs_error(wire::kBadParameter);
    m.notifications.pop_front();
    m.notification_read = false;
    ctx.state_changed = true;
    if (receipt->refusal != 0) return Reply{kReplyOk, kReceiptRefused, {receipt->refusal}};
    return ok(receipt->records);
}

// 0xD0: the request for the key server while keys are due; no bytes when none are.
Reply key_request(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    if (!m.keys_due) return ok();
    m.key_request_out = true;
    return ok(ofd_bodies::key_request(wire::cp866(ctx.state.fs.number)));
}

// 0xD1: the key server's answer to the request 0xD0 gave; each request takes one answer, so a
// further cycle starts with 0xD0 again.
Reply key_answer(CommandContext& ctx) {
    auto& m = ctx.state.marking;
    if (!m.key_request_out) return sequence_error();
    m.key_request_out = false;
    const auto answer = ofd_bodies::parse_key_answer(ctx.request.payload);
    if (!answer) return Reply{kReplyOk, kPartialAnswer, {kKeysBadFormat}};
    if (answer->drive_number != wire::cp866(ctx.state.fs.number)) {
        return Reply{kReplyOk, kPartialAnswer, {kKeysOtherDrive}};
    }
    switch (answer->outcome) {
        case ofd_bodies::KeyOutcome::done:
            m.keys_due = false;
            m.key_update_status = 0;
            ctx.state_changed = true;
            return ok();
        case ofd_bodies::KeyOutcome::more:
            return Reply{kReplyOk, kKeysMoreWanted, {}};
        case ofd_bodies::KeyOutcome::refused:
            break;
    }
    return Reply{kReplyOk, kPartialAnswer, {answer->status}};
}

// An answer of 0xD7 as `how` says, `value` being the state's.
Reply keys_info(KeysInfoAnswer how, Bytes value, std::uint8_t filler) {
    switch (how) {
        case KeysInfoAnswer::value:
            return ok(std::move(value));
        case KeysInfoAnswer::unknown_command:
            return wire::fs_error(kFsUnknownCommand);
        case KeysInfoAnswer::unsupported:
            return Reply{kReplyUnsupported, 0, {}};
        case KeysInfoAnswer::empty:
            return ok();
        case KeysInfoAnswer::overlong:
            value.resize(kOverlongKeysInfo, filler);
            return ok(std::move(value));
    }
    return ok(std::move(value));
}

// 0xD7: 1 gives the key server's address, 0 the key update status.
Reply key_info(CommandContext& ctx) {
    const auto& m = ctx.state.marking;
    const auto& p = ctx.request.payload;
    if (p.size() != 1 || p[0] > 1) return wire::fs_error(wire::kBadFormat);
    if (p[0] == 1) {
        // An overlong address keeps its own bytes first, then a path of filler.
        Bytes address(m.key_server.begin(), m.key_server.end());
        if (m.key_server_answer == KeysInfoAnswer::overlong && address.size() < kOverlongKeysInfo) {
            address.push_back('/');
        }
        return keys_info(m.key_server_answer, std::move(address), 'x');
    }
    return keys_info(m.key_status_answer, {m.key_update_status}, 0);
}

// 0xD3: stored notifications still to export, the first one's number, the count to read in this
// export (all of them), a reserved number.
Reply export_begin(CommandContext& ctx) {
    if (ctx.request.payload.size() != 1) return wire::fs_error(wire::kBadFormat);
    const auto& stored = ctx.state.marking.stored;
    Bytes p;
    wire::u16(p, static_cast<std::uint16_t>(stored.size()));
    wire::u32(p, stored.empty() ? 0 : stored.front().number);
    wire::u16(p, static_cast<std::uint16_t>(stored.size()));
    wire::u32(p, 0);
    return ok(std::move(p));
}

// The stored notification numbered `number`.
const MarkingNotification* stored_by_number(const std::deque<MarkingNotification>& stored, std::uint32_t number) {
    for (const auto& n : stored) {
        if (n.number == number) return &n;
    }
    return nullptr;
}

// 0xD4: 0 goes to the first stored notification, 1 to the one after the notification read last
// (stored ones are kept in ascending numbers, so confirmations in between do not disturb it);
// "no data" after the last. Answer: its length and number.
Reply export_next(CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    if (p.size() != 1 || p[0] > 1) return wire::fs_error(wire::kBadFormat);
    auto& m = ctx.state.marking;
    const MarkingNotification* next = nullptr;
    for (const auto& n : m.stored) {
        if (p[0] == 0 || !m.export_read || n.number > *m.export_read) {
            next = &n;
            break;
        }
    }
    if (!next) return wire::fs_error(wire::kNoData);
    m.export_read = next->number;
    Bytes answer;
    wire::u16(answer, static_cast<std::uint16_t>(next->bytes.size()));
    wire::u32(answer, next->number);
    return ok(std::move(answer));
}

// 0xD5: a block of the notification 0xD4 read last.
Reply export_block(CommandContext& ctx) {
    const auto& m = ctx.state.marking;
    const auto* read = m.export_read ? stored_by_number(m.stored, *m.export_read) : nullptr;
    if (!read) return wire::fs_error(wire::kWrongState);
    return block_from(read->bytes, ctx.request.payload);
}

// The checksum a stored notification is confirmed with: CRC-16/CCITT-FALSE over bytes 0 and 1 and
// bytes 4 to the end.
std::uint16_t export_checksum(const Bytes& bytes) {
    const std::span<const std::uint8_t> all(bytes);
    const std::uint16_t head = util::crc16_ccitt_false(all.first(std::min<std::size_t>(all.size(), 2)));
    return all.size() > 4 ? util::crc16_ccitt_false(all.subspan(4), head) : head;
}

// 0xD6: 0 names the notification to confirm; 1, its number and a checksum confirm it.
Reply export_confirm(CommandContext& ctx) {
    auto& stored = ctx.state.marking.stored;
    const auto& p = ctx.request.payload;
    if (p == Bytes{0x00}) {
        if (stored.empty()) return wire::fs_error(wire::kNoData);
        Bytes answer;
        wire::u16(answer, static_cast<std::uint16_t>(stored.front().bytes.size()));
        wire::u32(answer, stored.front().number);
        return ok(std::move(answer));
    }
    if (p.size() != 7 || p[0] != 1) return wire::fs_error(wire::kBadFormat);
    if (stored.empty() || wire::get_u32(p, 1) != stored.front().number) return wire::fs_error(wire::kBadParameter);
    if (wire::get_u16(p, 5) != export_checksum(stored.front().bytes)) return wire::fs_error(wire::kBadParameter);
    stored.pop_front();
    ctx.state_changed = true;
    return ok();
}

}  // namespace detail_fs_marking

using namespace detail_fs_marking;

void add_fs_marking_commands(CommandTable& table) {
    const std::pair<std::uint8_t, Reply (*)(CommandContext&)> handlers[] = {
        {0xB1, check_code},          {0xB2, confirm_code},       {0xB3, clear_table},
        {0xB5, build_request},       {0xB6, pass_answer},        {0xB7, marking_data},
        {0xBA, notification_status}, {0xBB, notification_length}, {0xBC, notification_block},
        {0xBD, notification_command_bd}, {0xBE, notification_read_end}, {0xBF, notification_answer},
        {0xD0, key_request},         {0xD1, key_answer},         {0xD3, export_begin},
        {0xD4, export_next},         {0xD5, export_block},       {0xD6, export_confirm},
        {0xD7, key_info},
    };
    for (const auto& [code, handler] : handlers) {
        table.add(static_cast<std::uint16_t>(0x02 | (code << 8)), supported(handler));
    }
}

}  // namespace kkt_emulator
