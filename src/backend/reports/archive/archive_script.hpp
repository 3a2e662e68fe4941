#pragma once
// For the reading report's tests and benchmarks: a fiscal drive's archive written document by
// document into an emulator state, with fixed dates (one minute apart), fiscal signs and
// operator receipts, so the report built from it is the same bytes on every run. The documents
// are kept as the emulated drive keeps its own: the whole TLV document, the archive summary
// that its archive record carries, the receipt flag; registrations with their report's records.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "backend/reports/state.hpp"
#include "kkt_emulator/state.hpp"
#include "kkt_emulator/wire.hpp"

namespace backend::reports {

// The state as its JSON form in test messages.
inline void PrintTo(const ArchiveReportState& state, std::ostream* out) {
  std::string json;
  state.serialize(json);
  *out << json;
}

}  // namespace backend::reports

namespace backend::reports::archive::testing {

using Bytes = std::vector<std::uint8_t>;

// Drive dates are local time: the expected bytes are those of Moscow (UTC+3 all year). Call before
// any thread of the test starts, as the test programs run with TZ set this way already.
inline void pin_moscow_time() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || std::string_view(tz) != "Europe/Moscow") ::setenv("TZ", "Europe/Moscow", 1);
}

// The records of a registration report beside the number and date the script adds.
struct RegistrationScript {
  std::uint8_t ffd_version = 4;                          // 1209; 0: left out
  std::string registration_number = "0000000001012345";  // 1037, padded to 20
  bool offline = false;                                  // 1002
  enum class Reason { None, Ffd105, Ffd12 } reason = Reason::None;  // 1101 or 1205
  Bytes extra;                                           // further records, as they stand
};

// An amount by its tag, for the receipts' sums.
struct Sum {
  std::uint16_t tag = 0;
  std::uint64_t value = 0;
};

class ArchiveScript {
 public:
  // Documents are dated `start` + one minute per document number (start on a whole minute).
  explicit ArchiveScript(std::uint32_t start) : start_(start) {
    state.fs.life_phase = 3;  // fiscal mode
  }

  kkt_emulator::State state;

  std::uint32_t registration(const RegistrationScript& r, bool confirmed = true) {
    const std::uint32_t number = next();
    Bytes params;
    if (r.ffd_version != 0) kkt_emulator::wire::record_u8(params, 1209, r.ffd_version);
    kkt_emulator::wire::record_u32(params, 1040, number);
    kkt_emulator::wire::record_u32(params, 1012, date_of(number));
    kkt_emulator::wire::record(params, 1037, kkt_emulator::wire::fixed_text(r.registration_number, 20));
    kkt_emulator::wire::record(params, 1018, kkt_emulator::wire::fixed_text("7707083893", 12));
    kkt_emulator::wire::record_u8(params, 1002, r.offline ? 1 : 0);
    if (r.reason == RegistrationScript::Reason::Ffd105) kkt_emulator::wire::record_u8(params, 1101, 2);
    if (r.reason == RegistrationScript::Reason::Ffd12) kkt_emulator::wire::record_u32(params, 1205, 0x40);
    kkt_emulator::wire::append(params, r.extra);

    kkt_emulator::RegistrationEntry entry;
    entry.params = params;
    entry.inn = kkt_emulator::wire::fixed_text("7707083893", 12);
    entry.work_mode = r.offline ? 2 : 0;
    entry.document_number = number;
    state.archive.registrations.push_back(std::move(entry));
    store(number, r.reason == RegistrationScript::Reason::None ? 1 : 11, head(number), std::move(params), confirmed);
    return number;
  }

  std::uint32_t shift_opening(std::uint16_t shift, bool confirmed = true) {
    return shift_report(2, shift, confirmed);
  }
  std::uint32_t shift_closing(std::uint16_t shift, bool confirmed = true) {
    return shift_report(5, shift, confirmed);
  }

  // A receipt (3), strict reporting form (4) or their corrections (31, 41), with further sums and
  // an additional attribute (1192) when `attribute` is not empty.
  std::uint32_t receipt(std::uint8_t type, std::uint8_t operation, std::uint64_t amount, bool confirmed = true,
                        const std::vector<Sum>& sums = {}, std::string_view attribute = {}) {
    const std::uint32_t number = next();
    Bytes summary = head(number);
    summary.push_back(operation);
    for (int i = 0; i < 5; ++i) summary.push_back(static_cast<std::uint8_t>(amount >> (8 * i)));
    Bytes records;
    kkt_emulator::wire::record_u32(records, 1040, number);
    kkt_emulator::wire::record_u8(records, 1054, operation);
    kkt_emulator::wire::record_vln(records, 1020, amount);
    for (const auto& s : sums) kkt_emulator::wire::record_vln(records, s.tag, s.value);
    if (!attribute.empty()) kkt_emulator::wire::record(records, 1192, kkt_emulator::wire::cp866(attribute));
    store(number, type, std::move(summary), std::move(records), confirmed);
    return number;
  }

  // The report on the state of settlements: `unsent` documents, the first of them dated
  // `first_unsent` (the date alone counts).
  std::uint32_t state_report(std::uint32_t unsent, std::uint32_t first_unsent, bool confirmed = true) {
    const std::uint32_t number = next();
    Bytes summary = head(number);
    kkt_emulator::wire::u32(summary, unsent);
    const auto date = kkt_emulator::wire::local_date_time(first_unsent);
    summary.insert(summary.end(), date.begin(), date.begin() + 3);
    Bytes records;
    kkt_emulator::wire::record_u32(records, 1097, unsent);
    store(number, 21, std::move(summary), std::move(records), confirmed);
    return number;
  }

  // The closing of the drive; `inn` (12) and `registration_number` (20) as the drive sends them.
  std::uint32_t closing_of_drive(std::string_view inn, std::string_view registration_number, bool confirmed = true) {
    const std::uint32_t number = next();
    Bytes summary = head(number);
    kkt_emulator::wire::append(summary, kkt_emulator::wire::fixed_text(inn, 12));
    kkt_emulator::wire::append(summary, kkt_emulator::wire::fixed_text(registration_number, 20));
    Bytes records;
    kkt_emulator::wire::record(records, 1037, kkt_emulator::wire::fixed_text(registration_number, 20));
    store(number, 6, std::move(summary), std::move(records), confirmed);
    state.fs.life_phase = 7;  // post-fiscal
    return number;
  }

  // A document of a type the report does not convert.
  std::uint32_t other(std::uint8_t type, bool confirmed = true) {
    const std::uint32_t number = next();
    store(number, type, head(number), {}, confirmed);
    return number;
  }

  // A number the drive gave no document it still knows.
  std::uint32_t missing() { return next(); }

  // Receipts from document `number` on answer in the extended form.
  void extended_receipts_from(std::uint32_t number) { state.archive.extended_receipts_from = number; }

  std::uint32_t date_of(std::uint32_t number) const { return start_ + 60 * number; }
  // The emulated drive's fiscal sign of a document.
  static std::uint32_t sign_of(std::uint32_t number) { return 0x11223344u + number; }

 private:
  std::uint32_t next() {
    state.fs.last_document_number += 1;
    return state.fs.last_document_number;
  }

  // Date-time, number and fiscal sign: the fields every archive summary starts with.
  Bytes head(std::uint32_t number) const {
    const auto date = kkt_emulator::wire::local_date_time(date_of(number));
    Bytes out(date.begin(), date.end());
    kkt_emulator::wire::u32(out, number);
    kkt_emulator::wire::u32(out, sign_of(number));
    return out;
  }

  std::uint32_t shift_report(std::uint8_t type, std::uint16_t shift, bool confirmed) {
    const std::uint32_t number = next();
    Bytes summary = head(number);
    kkt_emulator::wire::u16(summary, shift);
    Bytes records;
    kkt_emulator::wire::record_u32(records, 1040, number);
    kkt_emulator::wire::record_u32(records, 1038, shift);
    store(number, type, std::move(summary), std::move(records), confirmed);
    state.fs.shift_number = shift;
    state.fs.shift_open = type == 2;
    return number;
  }

  void store(std::uint32_t number, std::uint8_t type, Bytes summary, Bytes records, bool confirmed) {
    kkt_emulator::StoredDocument document;
    document.type = type;
    document.date_time = date_of(number);
    document.fiscal_sign = sign_of(number);
    kkt_emulator::wire::record(document.tlv, type, records);
    document.summary = std::move(summary);
    document.confirmed = confirmed;
    document.confirmed_at = confirmed ? date_of(number) + 30 * 60 : 0;
    state.archive.documents[number] = std::move(document);
    const auto date = kkt_emulator::wire::local_date_time(date_of(number));
    std::copy(date.begin(), date.end(), state.fs.last_document_time.begin());
  }

  std::uint32_t start_;
};

}  // namespace backend::reports::archive::testing
