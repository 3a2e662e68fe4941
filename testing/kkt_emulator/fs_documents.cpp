// How the emulated drive registers a document: the outer record around the records it received,
// the records it adds itself (number, date, fiscal sign, drive number, shift and receipt numbers,
// the FFD version 4 of FFD 1.2 documents; in the shift reports its warning flags, and in the
// closing the shift's counts and what waits for the operator) and those it takes from the finish
// parameters, the archive summary, and the finish answer.

#include <algorithm>
#include <span>
#include <utility>

#include "kkt_emulator/fs_documents.hpp"
#include "kkt_emulator/wire.hpp"

namespace kkt_emulator::drive {

namespace {

using wire::ok;

// The document type codes are the same numbers the starts open, and kFfd12 is the version value
// that record 1209 carries and ffd_current holds for FFD 1.2.
constexpr std::uint8_t kRegistration = 1;
constexpr std::uint8_t kReregistration = 11;
constexpr std::uint8_t kOpenShift = 2;
constexpr std::uint8_t kStateReport = 21;
constexpr std::uint8_t kReceipt = 3;
constexpr std::uint8_t kCorrectionReceipt = 31;
constexpr std::uint8_t kCloseShift = 5;
constexpr std::uint8_t kCloseArchive = 6;
constexpr std::uint8_t kFfd12 = 4;
// 24 * 3600 = 86400; shift_expired counts a shift as over once more than this has passed since
// shift_opened_at.
constexpr std::uint32_t kDay = 24 * 3600;

using Span = std::span<const std::uint8_t>;

// The positions of the conditions of use (1290) that the flag bits of the FFD 1.2 registration
// finish stand for: work-mode bits 3 to 5, then the second flag byte's bits 0 to 6.
std::uint32_t usage_signs(std::uint8_t mode, std::uint8_t further) {
    // The index is the flag bit and the value is its bit position in the 1290 mask, with -1 for a
    // bit that sets nothing. For example, mode 0x18 (bits 3 and 4) and further 0x01 give positions
    // 9, 2 and 6, so the mask is 0x244.
    constexpr int kModePositions[] = {-1, -1, -1, 9, 2, 5, -1, -1};
    constexpr int kFurtherPositions[] = {6, 10, 11, 1, 8, 12, 13, -1};
    std::uint32_t mask = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((mode >> bit & 1) && kModePositions[bit] >= 0) mask |= 1u << kModePositions[bit];
        if ((further >> bit & 1) && kFurtherPositions[bit] >= 0) mask |= 1u << kFurtherPositions[bit];
    }
    return mask;
}

// A registration finishes with 0xA3 only when the FFD 1.2 start 0xA2 opened it, and with 0x03
// otherwise. An unknown type gives 0, which no finish command carries, so finish_document refuses
// it.
std::uint8_t finish_code_of(std::uint8_t type, std::uint8_t start_code) {
    switch (type) {
    case kRegistration:
    case kReregistration: return start_code == 0xA2 ? 0xA3 : 0x03;
    case kCloseArchive: return 0x05;
    case kOpenShift: return 0x12;
    case kCloseShift: return 0x14;
    case kReceipt:
    case kCorrectionReceipt: return 0x16;
    case kStateReport: return 0x19;
    default: return 0;
    }
}

// The finish parameters' length the drive takes for the document.
bool finish_fits(std::uint8_t type, bool ffd12, const Bytes& begin, std::size_t length) {
    // Only the listed types have a fixed length; a shift opening, a shift closing or a state
    // report takes finish parameters of any length. A reregistration that is not FFD 1.2 takes 34
    // bytes when its start byte is 1 and 35 otherwise, and the extra byte becomes its record 1101.
    switch (type) {
    case kRegistration: return length == (ffd12 ? 47u : 34u);
    case kReregistration:
        if (ffd12) return length == 51;
        return length == (!begin.empty() && begin[0] == 1 ? 34u : 35u);
    case kReceipt:
    case kCorrectionReceipt: return length == 6;
    case kCloseArchive: return length == 20;
    default: return true;
    }
}

// Reads five bytes low byte first into a 40-bit amount, so 01 02 00 00 00 gives 513. The caller
// must pass at least five bytes.
std::uint64_t sum40(Span five) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 5; ++i) v |= static_cast<std::uint64_t>(five[i]) << (8 * i);
    return v;
}

// These values are fixed once per finish and shared by the record builder and the summary, so both
// carry the same number, time and sign.
struct Facts {
    std::uint8_t type;
    bool ffd12;
    std::uint32_t number;
    std::uint32_t now;
    std::uint32_t sign;
    std::uint16_t shift;  // the shift the document belongs to (a new one for a shift opening)
};

// The value of record 1037 among a registration's records; empty when absent.
Bytes registration_number_of(const Bytes& params) {
    // If 1037 occurs more than once the last one wins; when it is absent the result stays empty,
    // and the caller leaves the record out.
    Bytes number;
    wire::for_each_record(params, [&](std::uint16_t tag, Span value, Span) {
        if (tag == 1037) number.assign(value.begin(), value.end());
    });
    return number;
}

// The warning flags as the shift reports carry them: all four records, each 1 or 0.
void add_warning_records(Bytes& v, const State& state) {
    // Each tag is paired with its bit in warning_flags, and the records go out in this order.
    constexpr std::pair<std::uint16_t, std::uint8_t> kRecords[] = {
        {1050, kResourceExhausted}, {1051, kReplaceUrgently}, {1052, kMemoryFull}, {1053, kOperatorTimeout}};
    for (const auto& [tag, flag] : kRecords) wire::record_u8(v, tag, (state.fs.warning_flags & flag) != 0 ? 1 : 0);
}

// The documents the operator has not confirmed: their count, and the time of the first when there
// is one.
void add_backlog_records(Bytes& v, const State& state) {
    // unconfirmed_documents lists numbers in ascending order, so front() is the oldest waiting
    // document and 1098 carries its stored time.
    const auto unsent = unconfirmed_documents(state);
    wire::record_u32(v, 1097, static_cast<std::uint32_t>(unsent.size()));
    if (!unsent.empty()) wire::record_u32(v, 1098, state.archive.documents.at(unsent.front()).date_time);
}

// The records the drive adds from its own counters and from the finish parameters.
void add_drive_records(Bytes& v, const State& state, const Facts& f, const Bytes& begin, const Bytes& finish) {
    // The records go in a fixed order: number 1040, time 1012, fiscal sign 1077 and drive number
    // 1041, then the type's own records, then the INN and registration number for later documents.
    const Span fin = finish;
    wire::record_u32(v, 1040, f.number);
    wire::record_u32(v, 1012, f.now);
    // Record 1077 is six bytes: two zero bytes, then the sign high byte first, so sign 0x01020304
    // gives 00 00 01 02 03 04.
    Bytes sign{0x00, 0x00};
    for (int shift = 24; shift >= 0; shift -= 8) sign.push_back(static_cast<std::uint8_t>(f.sign >> shift));
    wire::record(v, 1077, sign);
    wire::record(v, 1041, wire::cp866(state.fs.number));
    switch (f.type) {
    case kRegistration:
    case kReregistration: {
        // The finish holds the INN in bytes 0-11, the registration number in 12-31, taxation in
        // byte 32 and work mode in byte 33. FFD 1.2 adds the further-flags byte 34, bytes 35-46
        // for 1017 and, for a reregistration, a u32 at 47. finish_fits has already checked the
        // length these offsets need.
        wire::record(v, 1018, fin.subspan(0, 12));
        wire::record(v, 1037, fin.subspan(12, 20));
        wire::record_u8(v, 1062, fin[32]);
        const std::uint8_t mode = fin[33];
        // Work-mode bits 0 to 2 become 1056, 1002 and 1001. Bits 3 to 5 become 1109, 1110 and 1108
        // outside FFD 1.2, and go into the 1290 mask in it.
        wire::record_u8(v, 1056, mode & 1);
        wire::record_u8(v, 1002, mode >> 1 & 1);
        wire::record_u8(v, 1001, mode >> 2 & 1);
        if (f.ffd12) {
            wire::record_u32(v, 1290, usage_signs(mode, fin[34]));
            wire::record(v, 1017, fin.subspan(35, 12));
            if (f.type == kReregistration) wire::record_u32(v, 1205, wire::get_u32(fin, 47));
        } else {
            wire::record_u8(v, 1109, mode >> 3 & 1);
            wire::record_u8(v, 1110, mode >> 4 & 1);
            wire::record_u8(v, 1108, mode >> 5 & 1);
            // A start byte of 1 fixes 1101 at 1 and goes with a 34-byte finish; otherwise finish
            // byte 34 is the value.
            if (f.type == kReregistration) wire::record_u8(v, 1101, begin.at(0) == 1 ? 1 : fin[34]);
        }
        break;
    }
    case kOpenShift: {
        wire::record_u32(v, 1038, f.shift);
        add_warning_records(v, state);
        break;
    }
    case kCloseShift: {
        wire::record_u32(v, 1038, f.shift);
        add_warning_records(v, state);
        // The closing report counts itself among the shift's documents.
        const auto counts = shift_counts(state);
        wire::record_u32(v, 1111, counts.documents + 1);
        wire::record_u32(v, 1118, counts.receipts);
        // What waits for the operator, whatever the work mode: in autonomous mode it is the
        // service's part to leave it out of an FFD 1.2 closing.
        add_backlog_records(v, state);
        // Record 2104 gives the size of the marking notification list at the moment of closing.
        if (f.ffd12) wire::record_u32(v, 2104, static_cast<std::uint32_t>(state.marking.notifications.size()));
        break;
    }
    case kReceipt:
    case kCorrectionReceipt:
        wire::record_u32(v, 1038, f.shift);
        wire::record_u32(v, 1042, state.fs.receipt_number);
        wire::record_u8(v, 1054, fin[0]);
        wire::record_vln(v, 1020, sum40(fin.subspan(1, 5)));
        break;
    case kStateReport: {
        // Before any shift was opened the shift number is 0, and 1038 is left out; 1116 names the
        // oldest unconfirmed document.
        if (f.shift) wire::record_u32(v, 1038, f.shift);
        const auto unsent = unconfirmed_documents(state);
        wire::record_u32(v, 1097, static_cast<std::uint32_t>(unsent.size()));
        if (!unsent.empty()) {
            wire::record_u32(v, 1116, unsent.front());
            wire::record_u32(v, 1098, state.archive.documents.at(unsent.front()).date_time);
        }
        break;
    }
    case kCloseArchive: wire::record(v, 1037, fin.subspan(0, 20)); break;
    default: break;
    }
    // Every later document carries the user's INN and the registration number the drive was
    // last registered with.
    if (f.type != kRegistration && f.type != kReregistration && f.type != kCloseArchive &&
        !state.archive.registrations.empty()) {
        // Registrations are appended as they finish, so back() is the latest one. An empty INN or
        // a missing 1037 leaves that record out.
        const auto& last = state.archive.registrations.back();
        if (!last.inn.empty()) wire::record(v, 1018, last.inn);
        if (const auto number = registration_number_of(last.params); !number.empty()) wire::record(v, 1037, number);
    }
}

// The archive search's data (0x40) of the document, after its type and confirmation flag.
Bytes summary_of(const State& state, const Facts& f, const Bytes& finish) {
    // The summary starts with the 5-byte local date-time, the u32 number and the u32 sign: the
    // 13-byte head that the extended archive record copies.
    const Span fin = finish;
    Bytes s;
    const auto date = wire::local_date_time(f.now);
    s.assign(date.begin(), date.end());
    wire::u32(s, f.number);
    wire::u32(s, f.sign);
    switch (f.type) {
    case kRegistration:
    case kReregistration:
        // A pre-1.2 reregistration adds its reason byte, which is 1 when the finish was only 34
        // bytes long.
        wire::append(s, fin.subspan(0, 34));
        if (f.ffd12) {
            s.push_back(fin[34]);
            wire::append(s, fin.subspan(35, 12));
            if (f.type == kReregistration) wire::append(s, fin.subspan(47, 4));
        } else if (f.type == kReregistration) {
            s.push_back(finish.size() > 34 ? fin[34] : 1);
        }
        break;
    case kOpenShift:
    case kCloseShift: wire::u16(s, f.shift); break;
    case kReceipt:
    case kCorrectionReceipt: wire::append(s, fin.subspan(0, 6)); break;
    case kStateReport: {
        // The count goes out as a u32, followed by the first three bytes of the oldest waiting
        // document's local date-time, or three zeros when none is waiting.
        const auto unsent = unconfirmed_documents(state);
        wire::u32(s, static_cast<std::uint32_t>(unsent.size()));
        if (unsent.empty()) {
            s.insert(s.end(), {0, 0, 0});
        } else {
            const auto first = wire::local_date_time(state.archive.documents.at(unsent.front()).date_time);
            s.insert(s.end(), first.begin(), first.begin() + 3);
        }
        break;
    }
    case kCloseArchive: {
        const auto& registrations = state.archive.registrations;
        // With no registration on record, the INN is twelve spaces.
        const Bytes inn = registrations.empty() ? Bytes(12, ' ')
                                                : Bytes(registrations.back().inn.begin(), registrations.back().inn.end());
        wire::append(s, inn);
        wire::append(s, fin.subspan(0, 20));
        break;
    }
    default: break;
    }
    return s;
}

}  // namespace

// A fixed mix of the number, so a given document number always yields the same sign: a multiply
// that wraps modulo 2^32, then an exclusive-or.
std::uint32_t fiscal_sign_of(std::uint32_t number) { return number * 2654435761u ^ 0x5A5A1234u; }

bool shift_expired(const State& state) {
    // The comparison is strict, so a shift exactly one day old has not expired, and a closed shift
    // never expires.
    return state.fs.shift_open && wire::register_now(state) - state.fs_docs.shift_opened_at > kDay;
}

ShiftCounts shift_counts(const State& state) {
    const auto& documents = state.archive.documents;
    // A reverse scan of the ordered archive finds the latest shift opening, and documents numbered
    // from it onward belong to the shift. With no opening in the archive, the stored
    // shift_opened_at time decides instead.
    const auto opening = std::find_if(documents.rbegin(), documents.rend(),
                                      [](const auto& entry) { return entry.second.type == kOpenShift; });
    ShiftCounts counts;
    for (const auto& [number, document] : documents) {
        const bool in_shift = opening != documents.rend() ? number >= opening->first
                                                          : document.date_time >= state.fs_docs.shift_opened_at;
        if (!in_shift) continue;
        ++counts.documents;
        if (document.type == kReceipt || document.type == kCorrectionReceipt) ++counts.receipts;
    }
    return counts;
}

// The archive map is ordered, so the numbers come out ascending.
std::vector<std::uint32_t> unconfirmed_documents(const State& state) {
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, document] : state.archive.documents) {
        if (!document.confirmed) numbers.push_back(number);
    }
    return numbers;
}

void confirm_document(State& state, std::uint32_t number) {
    auto found = state.archive.documents.find(number);
    // An unknown number is ignored, and confirming a document again overwrites confirmed_at with
    // the current time.
    if (found == state.archive.documents.end()) return;
    found->second.confirmed = true;
    found->second.confirmed_at = wire::register_now(state);
}

Reply finish_document(State& state, std::uint8_t finish_code, const Bytes& finish) {
    auto& fs = state.fs;
    auto& docs = state.fs_docs;
    const std::uint8_t type = fs.current_document;
    // A finish that does not match the open type, or a registration's start, is refused with wrong
    // state, and the document stays open.
    if (type == 0 || finish_code_of(type, docs.open_start_code) != finish_code) return wire::fs_error(wire::kWrongState);
    const bool registration = type == kRegistration || type == kReregistration;
    // A registration's version follows its start, with 0xA2 meaning FFD 1.2; every other document
    // follows the version the last registration set.
    const bool ffd12 = registration ? docs.open_start_code == 0xA2 : docs.ffd_current == kFfd12;
    if (!finish_fits(type, ffd12, docs.open_begin, finish.size())) return wire::fs_error(wire::kBadFormat);

    // No state changes until every check, including the size limit below, has passed, so a refused
    // finish leaves the open document as it was.
    const std::uint32_t number = fs.last_document_number + 1;
    const Facts facts{type, ffd12, number, wire::register_now(state), fiscal_sign_of(number),
                      static_cast<std::uint16_t>(type == kOpenShift ? fs.shift_number + 1 : fs.shift_number)};
    Bytes value;
    // In an FFD 1.2 document, 1209 comes first, then the received blocks, then the drive's own
    // records.
    if (ffd12) wire::record_u8(value, 1209, kFfd12);
    wire::append(value, docs.open_data);
    add_drive_records(value, state, facts, docs.open_begin, finish);
    // The outer header stores the length in 16 bits, so a value over 65535 bytes is refused.
    if (value.size() > 0xFFFF) return wire::fs_error(wire::kTlvTooLarge);

    StoredDocument document;
    document.type = type;
    document.date_time = facts.now;
    document.fiscal_sign = facts.sign;
    // The tlv is the u16 type, the u16 length and then the value; document_start answers with
    // these 4 header bytes and reads the records after them.
    wire::u16(document.tlv, type);
    wire::u16(document.tlv, static_cast<std::uint16_t>(value.size()));
    wire::append(document.tlv, value);
    document.summary = summary_of(state, facts, finish);
    // With auto_confirm, the document is confirmed at once at its own time; otherwise
    // confirm_document marks it later.
    document.confirmed = state.ofd.auto_confirm;
    if (document.confirmed) document.confirmed_at = facts.now;

    Bytes answer;
    switch (type) {
    case kOpenShift:
    case kCloseShift: wire::u16(answer, facts.shift); break;
    case kReceipt:
    // The answer carries the receipt number from before the increment below, the same number
    // record 1042 holds.
    case kCorrectionReceipt: wire::u16(answer, fs.receipt_number); break;
    default: break;
    }
    wire::u32(answer, facts.number);
    wire::u32(answer, facts.sign);

    switch (type) {
    case kRegistration:
    case kReregistration: {
        RegistrationEntry entry;
        // params keeps the whole value so that params_next can replay it and
        // registration_number_of can find 1037. totals reads inn, taxation and work mode from
        // here.
        entry.params = value;
        entry.inn.assign(finish.begin(), finish.begin() + 12);
        entry.taxation = finish[32];
        entry.work_mode = finish[33];
        entry.document_number = facts.number;
        state.archive.registrations.push_back(std::move(entry));
        // A count already at zero stays at zero.
        if (docs.registrations_left > 0) --docs.registrations_left;
        docs.ffd_current = ffd12 ? kFfd12 : 2;
        fs.life_phase = kFiscalMode;
        break;
    }
    case kOpenShift:
        fs.shift_number = facts.shift;
        // Receipt numbering restarts at 1 in each new shift.
        fs.receipt_number = 1;
        fs.shift_open = true;
        docs.shift_opened_at = facts.now;
        break;
    case kCloseShift: fs.shift_open = false; break;
    case kReceipt:
    case kCorrectionReceipt: ++fs.receipt_number; break;
    case kCloseArchive: fs.life_phase = kPostFiscal; break;
    default: break;
    }
    fs.last_document_number = facts.number;
    fs.last_document_time = wire::local_date_time(facts.now);
    fs.current_document = 0;
    fs.document_has_data = false;
    docs.open_start_code = 0;
    docs.open_begin.clear();
    docs.open_data.clear();
    // The document is stored under its number, and shift_counts and unconfirmed_documents rely on
    // the map's ascending order.
    state.archive.documents[facts.number] = std::move(document);
    return ok(std::move(answer));
}

}  // namespace kkt_emulator::drive
