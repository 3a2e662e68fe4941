// The fiscal drive's archive: the search of a document (0x40) and the operator's confirmation of
// it (0x41), a document in TLV form (0x45, then one record per 0x46), the parameters of a
// registration (0x44, then one record per 0x47) and its totals (0x43), and a document's archive
// record (0x50) in the short or the extended form.
// "No data" (answer code 8) ends the record reads and answers what the drive does not hold.

#include <optional>
#include <span>

#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/fs_documents.hpp"
#include "kkt_emulator/wire.hpp"

namespace kkt_emulator {

namespace {

using wire::ok;

constexpr std::size_t kTotalsLength = 40;
constexpr std::size_t kWorkModeOffset = 38;

Reply no_data() { return wire::fs_error(wire::kNoData); }

const StoredDocument* document_of(const State& state, const Bytes& payload) {
    if (payload.size() != 4) return nullptr;
    const auto found = state.archive.documents.find(wire::get_u32(payload, 0));
    return found == state.archive.documents.end() ? nullptr : &found->second;
}

// 0x40: type, confirmation flag, the summary.
Reply find(CommandContext& ctx) {
    if (ctx.request.payload.size() != 4) return wire::fs_error(wire::kBadFormat);
    const auto* document = document_of(ctx.state, ctx.request.payload);
    if (!document) return no_data();
    Bytes p{document->type, static_cast<std::uint8_t>(document->confirmed ? 1 : 0)};
    p.insert(p.end(), document->summary.begin(), document->summary.end());
    return ok(std::move(p));
}

// 0x41: the operator's confirmation: its date-time, fiscal sign (18 bytes), the document number.
Reply confirmation(CommandContext& ctx) {
    const auto* document = document_of(ctx.state, ctx.request.payload);
    if (!document || !document->confirmed) return no_data();
    const auto date = wire::local_date_time(document->confirmed_at);
    Bytes p(date.begin(), date.end());
    const auto number = wire::get_u32(ctx.request.payload, 0);
    for (std::uint8_t i = 0; i < 18; ++i) p.push_back(static_cast<std::uint8_t>(number * 7 + i));
    wire::u32(p, number);
    return ok(std::move(p));
}

// The next whole record of a cursor's data, or "no data" at its end.
Reply next_record(ReadCursor& cursor) {
    if (!cursor.active) return wire::fs_error(wire::kWrongState);
    const std::span<const std::uint8_t> data = cursor.data;
    if (cursor.offset + 4 > data.size()) {
        cursor.active = false;
        return no_data();
    }
    const auto end = std::min(data.size(), cursor.offset + 4 + wire::get_u16(data, cursor.offset + 2));
    Bytes record(data.begin() + static_cast<std::ptrdiff_t>(cursor.offset), data.begin() + static_cast<std::ptrdiff_t>(end));
    cursor.offset = end;
    return ok(std::move(record));
}

// 0x45: the document's outer record header; its records follow one per 0x46.
Reply document_start(CommandContext& ctx) {
    auto& cursor = ctx.state.archive.document_read;
    cursor = {};
    if (ctx.request.payload.size() != 4) return wire::fs_error(wire::kBadFormat);
    const auto* document = document_of(ctx.state, ctx.request.payload);
    if (!document) return no_data();
    cursor = ReadCursor{Bytes(document->tlv.begin() + 4, document->tlv.end()), 0, true};
    return ok(Bytes(document->tlv.begin(), document->tlv.begin() + 4));
}

Reply document_next(CommandContext& ctx) { return next_record(ctx.state.archive.document_read); }

// 0x44: [registration number,] FF FF selects a registration (the latest without a number).
Reply params_start(CommandContext& ctx) {
    auto& cursor = ctx.state.archive.params_read;
    cursor = {};
    const auto& p = ctx.request.payload;
    const auto& registrations = ctx.state.archive.registrations;
    if ((p.size() != 2 && p.size() != 3) || p[p.size() - 1] != 0xFF || p[p.size() - 2] != 0xFF) {
        return wire::fs_error(wire::kBadFormat);
    }
    const std::size_t n = p.size() == 3 ? p[0] : registrations.size();
    if (n == 0 || n > registrations.size()) return no_data();
    cursor = ReadCursor{registrations[n - 1].params, 0, true};
    return ok();
}

Reply params_next(CommandContext& ctx) { return next_record(ctx.state.archive.params_read); }

// 0x43: the totals of a registration; byte 38 is its work mode, byte 39 its taxation systems.
Reply totals(CommandContext& ctx) {
    const auto& p = ctx.request.payload;
    const auto& registrations = ctx.state.archive.registrations;
    if (p.size() != 1) return wire::fs_error(wire::kBadFormat);
    if (p[0] == 0 || p[0] > registrations.size()) return no_data();
    const auto& entry = registrations[p[0] - 1];
    // A registration whose document the archive lacks (a hand-made state) has no totals to give.
    const auto found = ctx.state.archive.documents.find(entry.document_number);
    if (found == ctx.state.archive.documents.end()) return no_data();
    const auto& document = found->second;
    Bytes t(kTotalsLength, 0);
    const auto date = wire::local_date_time(document.date_time);
    std::copy(date.begin(), date.end(), t.begin());
    Bytes number;
    wire::u32(number, entry.document_number);
    std::copy(number.begin(), number.end(), t.begin() + 5);
    std::copy(entry.inn.begin(), entry.inn.end(), t.begin() + 9);
    t[kWorkModeOffset] = entry.work_mode;
    t[kWorkModeOffset + 1] = entry.taxation;
    return ok(std::move(t));
}

// The forms of the archive record (0x50).
namespace record_form {

constexpr std::size_t kSummaryHead = 13;         // date-time (5), number (u32), fiscal sign (u32)
constexpr std::size_t kAmountLength = 5;
constexpr std::size_t kAdditionalAttributeLength = 16;
constexpr std::uint8_t kExtendedForm = 1;
constexpr std::uint8_t kWithAdditionalAttribute = 1;
constexpr std::uint8_t kWithoutAdditionalAttribute = 2;
// The sums of the extended form, in its order: payments by kind, then the tax sums.
constexpr std::uint16_t kExtendedSums[] = {1031, 1081, 1215, 1216, 1217, 1102, 1103, 1104, 1105, 1106, 1107};

bool is_receipt(std::uint8_t type) { return type == 3 || type == 4 || type == 31 || type == 41; }

// The value of the document's top-level record `tag`, or nothing.
std::optional<std::span<const std::uint8_t>> record_of(const StoredDocument& document, std::uint16_t tag) {
    if (document.tlv.size() < 4) return std::nullopt;
    std::optional<std::span<const std::uint8_t>> found;
    wire::for_each_record(std::span(document.tlv).subspan(4), [&](std::uint16_t t, auto value, auto) {
        if (t == tag && !found) found = value;
    });
    return found;
}

void put_amount(Bytes& out, std::span<const std::uint8_t> vln) {
    for (std::size_t i = 0; i < kAmountLength; ++i) out.push_back(i < vln.size() ? vln[i] : 0);
}

// The extended form of a receipt: form byte, additional-attribute flag (1: the 16 bytes are its
// additional attribute 1192, 2: none, the 16 bytes are zeros), type; date-time, number, fiscal
// sign, amount, operation type; 12 bytes the service copies unread (here the fiscal sign three
// times); the eleven sums; the 16 bytes.
Bytes extended_record(const StoredDocument& document) {
    const std::span<const std::uint8_t> summary = document.summary;
    const auto attribute = record_of(document, 1192);
    Bytes p{kExtendedForm, attribute ? kWithAdditionalAttribute : kWithoutAdditionalAttribute, document.type};
    wire::append(p, summary.subspan(0, kSummaryHead));
    wire::append(p, summary.subspan(kSummaryHead + 1, kAmountLength));
    p.push_back(summary[kSummaryHead]);
    for (int i = 0; i < 3; ++i) wire::u32(p, document.fiscal_sign);
    for (const auto tag : kExtendedSums) {
        put_amount(p, record_of(document, tag).value_or(std::span<const std::uint8_t>{}));
    }
    for (std::size_t i = 0; i < kAdditionalAttributeLength; ++i) {
        p.push_back(attribute && i < attribute->size() ? (*attribute)[i] : 0);
    }
    return p;
}

}  // namespace record_form

// 0x50: the document's archive record. The short form is 0, the type, the receipt flag (the
// operator has confirmed it) and the type's fields, which are the archive search's summary.
Reply query(CommandContext& ctx) {
    if (ctx.request.payload.size() != 4) return wire::fs_error(wire::kBadFormat);
    const auto* document = document_of(ctx.state, ctx.request.payload);
    if (!document) return no_data();
    const auto number = wire::get_u32(ctx.request.payload, 0);
    const auto from = ctx.state.archive.extended_receipts_from;
    if (from != 0 && number >= from && record_form::is_receipt(document->type) &&
        document->summary.size() >= record_form::kSummaryHead + 1 + record_form::kAmountLength) {
        return ok(record_form::extended_record(*document));
    }
    Bytes p{0, document->type, static_cast<std::uint8_t>(document->confirmed ? 1 : 0)};
    wire::append(p, document->summary);
    return ok(std::move(p));
}

}  // namespace

void add_fs_archive_commands(CommandTable& table) {
    table.add(0x4002, find);
    table.add(0x4102, confirmation);
    table.add(0x4302, totals);
    table.add(0x4402, params_start);
    table.add(0x4502, document_start);
    table.add(0x4602, document_next);
    table.add(0x4702, params_next);
    table.add(0x5002, query);
}

}  // namespace kkt_emulator
