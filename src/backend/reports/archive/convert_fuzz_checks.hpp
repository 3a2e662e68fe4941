#pragma once
// The bodies of the fuzz targets of the reading report's converters, shared with the regression
// test that replays the kept inputs. Each takes its own copy of the input (so AddressSanitizer
// sees any read past the answer) and traps unless the converter either failed or wrote exactly
// the records its layout gives: one STLV 100 + type whose length covers what follows, the tags in
// order, every record whole, and (extended form) the rest of the answer copied unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "backend/reports/archive/convert.hpp"

namespace backend::reports::archive::fuzz {

// A TLV record as the checks read it back.
struct Record {
  std::uint16_t tag = 0;
  std::span<const std::uint8_t> value;
};

inline std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The records of `bytes` when they cut into whole records exactly; `ok` false otherwise.
struct Records {
  bool ok = true;
  std::vector<Record> list;
};

inline Records records_of(std::span<const std::uint8_t> bytes) {
  Records out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) return Records{false, {}};
    const std::size_t length = u16_at(bytes, at + 2);
    if (bytes.size() - at - 4 < length) return Records{false, {}};
    out.list.push_back(Record{u16_at(bytes, at), bytes.subspan(at + 4, length)});
    at += 4 + length;
  }
  return out;
}

// The one STLV the writer holds: its value, when the tag is `tag` and the length covers exactly
// the rest of the bytes.
inline bool single_stlv(std::span<const std::uint8_t> written, std::uint16_t tag,
                        std::span<const std::uint8_t>& value) {
  if (written.size() < 4 || u16_at(written, 0) != tag || u16_at(written, 2) != written.size() - 4) return false;
  value = written.subspan(4);
  return true;
}

inline bool tags_are(const std::vector<Record>& records, std::span<const std::uint16_t> tags) {
  if (records.size() != tags.size()) return false;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (records[i].tag != tags[i]) return false;
  }
  return true;
}

// The value length each tag of the converted fields has, where it is fixed.
inline bool lengths_fit(const std::vector<Record>& records) {
  for (const auto& r : records) {
    switch (r.tag) {
      case 1012:
      case 1040:
      case 1038:
      case 1097:
      case 1098:
        if (r.value.size() != 4) return false;
        break;
      case 1077: if (r.value.size() != 6 || r.value[0] != 0 || r.value[1] != 0) return false; break;
      case 1054: if (r.value.size() != 1) return false; break;
      case 1018: if (r.value.size() != 12) return false; break;
      case 1037: if (r.value.size() != 20) return false; break;
      case 300: if (r.value.size() != 12) return false; break;
      case 1192: if (r.value.size() != 16) return false; break;
      default:  // the amounts: the fewest bytes of a 5-byte number, the top one not zero
        if (r.value.empty() || r.value.size() > 5 || (r.value.size() > 1 && r.value.back() == 0)) return false;
        break;
    }
  }
  return true;
}

inline std::vector<std::uint16_t> short_form_tags(std::uint8_t type) {
  switch (type) {
    case 2:
    case 5: return {1012, 1040, 1077, 1038};
    case 3:
    case 4:
    case 31:
    case 41: return {1012, 1040, 1077, 1054, 1020};
    case 6: return {1012, 1040, 1077, 1018, 1037};
    case 21: return {1012, 1040, 1077, 1097, 1098};
    default: return {};
  }
}

inline int short_record_one(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> answer(data, data + size);
  tlv::TlvBuffer writer;
  const auto converted = write_short_record(writer, answer);
  if (!converted) {
    if ((answer.empty()) != (converted.error().failure == ConvertFailure::EmptyAnswer)) __builtin_trap();
    if (converted.error().failure == ConvertFailure::TooLong) __builtin_trap();  // no short form is that long
    return 0;
  }
  if (answer.size() < 3 || converted->type != answer[1] || converted->receipt_received != (answer[2] == 1)) {
    __builtin_trap();
  }
  std::span<const std::uint8_t> value;
  if (!single_stlv(writer.bytes(), static_cast<std::uint16_t>(100 + answer[1]), value)) __builtin_trap();
  const auto records = records_of(value);
  if (!records.ok || !tags_are(records.list, short_form_tags(answer[1])) || !lengths_fit(records.list)) {
    __builtin_trap();
  }
  if (writer.open_stlvs() != 0) __builtin_trap();
  return 0;
}

inline int extended_record_one(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> answer(data, data + size);
  tlv::TlvBuffer writer;
  const auto converted = write_extended_record(writer, answer);
  if (!converted) {
    if ((answer.empty()) != (converted.error().failure == ConvertFailure::EmptyAnswer)) __builtin_trap();
    return 0;
  }
  if (answer.size() < 3 || converted->type != answer[2]) __builtin_trap();
  const bool attribute = answer[1] == 1;
  std::vector<std::uint16_t> tags{1012, 1040, 1077, 1020, 1054, 300, 1031, 1081, 1215,
                                  1216, 1217, 1102, 1103, 1104, 1105, 1106, 1107};
  if (attribute) tags.push_back(1192);
  const std::size_t fields = 3 + 5 + 4 + 4 + 5 + 1 + 12 + 11 * 5 + (attribute ? 16 : 0);
  if (answer.size() < fields) __builtin_trap();  // an answer that short must have failed

  std::span<const std::uint8_t> value;
  if (!single_stlv(writer.bytes(), static_cast<std::uint16_t>(100 + answer[2]), value)) __builtin_trap();
  // The records of the fields, then the rest of the answer byte for byte.
  const std::span<const std::uint8_t> rest = std::span(answer).subspan(fields);
  if (value.size() < rest.size()) __builtin_trap();
  const auto records = records_of(value.first(value.size() - rest.size()));
  if (!records.ok || !tags_are(records.list, tags) || !lengths_fit(records.list)) __builtin_trap();
  if (!std::equal(rest.begin(), rest.end(), value.end() - static_cast<std::ptrdiff_t>(rest.size()))) __builtin_trap();
  if (writer.open_stlvs() != 0) __builtin_trap();
  return 0;
}

inline int registration_record_one(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> answer(data, data + size);
  auto record = read_registration_record(answer);
  if (!record) {
    if (answer.size() >= 4) __builtin_trap();  // only an answer without one record header fails
    return 0;
  }
  if (record->tlv != answer) __builtin_trap();
  // A document number, offline flag or change reason can only come from a whole record.
  const auto records = records_of(answer);
  if (records.ok) {
    bool number = false;
    bool reason = false;
    bool offline = false;
    for (const auto& r : records.list) {
      number = number || r.tag == 1040;
      reason = reason || r.tag == 1101 || r.tag == 1205;
      offline = offline || r.tag == 1002;
    }
    if ((record->document_number != 0 && !number) || record->reregistration != reason ||
        (record->offline && !offline)) {
      __builtin_trap();
    }
  }

  tlv::TlvBuffer writer;
  const auto written = write_registration_tlv(writer, *record);
  if (!written) {
    if (answer.size() <= 0xFFFF) __builtin_trap();
    return 0;
  }
  const auto bytes = writer.bytes();
  const std::uint16_t tag = record->reregistration ? kReregistrationTag : kRegistrationTag;
  if (bytes.size() != answer.size() + 4 || u16_at(bytes, 0) != tag || u16_at(bytes, 2) != answer.size() ||
      !std::equal(answer.begin(), answer.end(), bytes.begin() + 4)) {
    __builtin_trap();
  }
  return 0;
}

}  // namespace backend::reports::archive::fuzz
