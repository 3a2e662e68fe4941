/*
 * Converts fiscal-drive answers into TLV records with FFD tag numbers. Registration reports are
 * walked record by record and rewrapped whole under 101 or 111. Archive answers and operator
 * receipts are parsed field by field into an STLV. Each copy helper reads one field through a
 * tlv::BufReader bounded by the answer, appends one tag to the shared writer and returns the first
 * failure. The record writers call open_stlv, then the copies, then close_stlv; a failure midway
 * returns before close_stlv, so the opened STLV and any fields already appended stay in the
 * writer.
 */
#include "backend/reports/archive/convert.hpp"

#include <utility>

#include "tlv/buf_reader.hpp"
#include "tlv/tag_writer.hpp"

namespace backend::reports::archive {

namespace detail_convert {

// The largest value a u16 TLV length can hold; close_stlv and write_registration_tlv reject
// anything longer.
constexpr std::size_t kMaxValue = 0xFFFF;
// A TLV header is a u16 tag plus a u16 length, so close_stlv subtracts these 4 bytes from the span
// it measures.
constexpr std::size_t kRecordHeader = 4;
// Field widths in answer bytes; each one is both the count read and, for fixed text, the width
// written back.
constexpr std::size_t kDateTimeLength = 5;
constexpr std::size_t kDateLength = 3;
constexpr std::size_t kAmountLength = 5;
constexpr std::size_t kInnLength = 12;
constexpr std::size_t kRegistrationNumberLength = 20;
constexpr std::size_t kTag300Length = 12;
constexpr std::size_t kAdditionalAttributeLength = 16;
constexpr std::size_t kOfdSignLength = 18;
// Extended form's byte 1 takes this value when the answer carries the 16-byte additional
// attribute.
constexpr std::uint8_t kWithAdditionalAttribute = 1;
// A document's STLV tag is this base plus its type; type 3, for example, gives 103.
constexpr std::uint16_t kDocumentTagBase = 100;
// The sums of the extended form, in answer order.
constexpr std::uint16_t kExtendedSums[] = {1031, 1081, 1215, 1216, 1217, 1102, 1103, 1104, 1105, 1106, 1107};

ConvertError failure(ConvertFailure kind, std::string detail) { return ConvertError{kind, std::move(detail)}; }

ConvertError from_reader(tlv::Error error) {
  // A reader error that is invalid_date becomes BadDate; every other reader error is taken to mean
  // the answer ended early.
  const auto kind = error.kind == tlv::ErrorKind::invalid_date ? ConvertFailure::BadDate : ConvertFailure::ShortAnswer;
  return failure(kind, std::move(error.message));
}

// The reads of one answer: each either gives its value or leaves the reader's failure behind.
template <class T>
Converted<T> take(std::expected<T, tlv::Error> read) {
  // Moves the reader's message into the ConvertError so the log keeps what the reader said.
  if (!read) return std::unexpected(from_reader(std::move(read.error())));
  return std::move(*read);
}

// A little-endian amount of `n` bytes.
Converted<std::uint64_t> read_amount(tlv::BufReader& reader, std::size_t n) {
  // Callers pass kAmountLength, so an amount is 5 bytes wide here.
  return take(reader.read_vln(n));
}

// 1012 from a 5-byte date-time (or 1098 from a 3-byte date): u32 LE Unix seconds, local time.
Converted<void> copy_date(tlv::TlvBuffer& writer, tlv::BufReader& reader, std::uint16_t tag, std::size_t n) {
  auto time = take(reader.read_fs_date_time(n));
  if (!time) return std::unexpected(std::move(time.error()));
  // The date-time is 5 or 3 bytes in the answer but is written as a 4-byte seconds value.
  tlv::write_u32_tag(writer, tag, *time);
  return {};
}

// The fields every form starts with: date-time → 1012, number → 1040, fiscal sign → 1077 (two
// zero bytes, then the sign big-endian).
Converted<void> copy_head(tlv::TlvBuffer& writer, tlv::BufReader& reader) {
  if (auto date = copy_date(writer, reader, 1012, kDateTimeLength); !date) return date;
  auto number = take(reader.read_u32());
  if (!number) return std::unexpected(std::move(number.error()));
  tlv::write_u32_tag(writer, 1040, *number);
  auto sign = take(reader.read_u32());
  if (!sign) return std::unexpected(std::move(sign.error()));
  // 1077 is written by hand with a value length of 6: two zero bytes, then the 4 sign bytes. A
  // sign of 0x01020304 gives the value 00 00 01 02 03 04.
  writer.put_u16_le(1077);
  writer.put_u16_le(6);
  writer.put_u16_le(0);
  writer.put_u32_be(*sign);
  return {};
}

Converted<void> copy_amount(tlv::TlvBuffer& writer, tlv::BufReader& reader, std::uint16_t tag) {
  auto amount = read_amount(reader, kAmountLength);
  if (!amount) return std::unexpected(std::move(amount.error()));
  tlv::write_vln_tag(writer, tag, *amount);
  return {};
}

Converted<void> copy_u8(tlv::TlvBuffer& writer, tlv::BufReader& reader, std::uint16_t tag) {
  auto value = take(reader.read_u8());
  if (!value) return std::unexpected(std::move(value.error()));
  tlv::write_u8_tag(writer, tag, *value);
  return {};
}

Converted<void> copy_bytes(tlv::TlvBuffer& writer, tlv::BufReader& reader, std::uint16_t tag, std::size_t n) {
  auto bytes = take(reader.read_bytes(n));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  tlv::write_bytes_tag(writer, tag, *bytes);
  return {};
}

// An IBM866 text field, trimmed, written back cut or padded with spaces to its width.
Converted<void> copy_fixed_text(tlv::TlvBuffer& writer, tlv::BufReader& reader, std::uint16_t tag, std::size_t n) {
  auto text = take(reader.read_string(n));
  if (!text) return std::unexpected(std::move(text.error()));
  tlv::write_fixed_string_tag(writer, tag, *text, n);
  return {};
}

// The fields of a short-form answer after the head, by document type.
Converted<void> copy_short_fields(tlv::TlvBuffer& writer, tlv::BufReader& reader, std::uint8_t type) {
  // Every handled type starts with the head. An unhandled type reads nothing more.
  switch (type) {
    case 2:
    case 5: {
      if (auto head = copy_head(writer, reader); !head) return head;
      auto shift = take(reader.read_u16());
      if (!shift) return std::unexpected(std::move(shift.error()));
      // The shift number is 2 bytes in the answer but is written as a 4-byte tag.
      tlv::write_u32_tag(writer, 1038, *shift);
      return {};
    }
    case 3:
    case 4:
    case 31:
    case 41: {
      if (auto head = copy_head(writer, reader); !head) return head;
      // In the short form, the operation byte comes before the amount.
      if (auto operation = copy_u8(writer, reader, 1054); !operation) return operation;
      return copy_amount(writer, reader, 1020);
    }
    case 6: {
      if (auto head = copy_head(writer, reader); !head) return head;
      // The INN takes 12 bytes and the registration number 20, each written back at the same
      // width.
      if (auto inn = copy_fixed_text(writer, reader, 1018, kInnLength); !inn) return inn;
      return copy_fixed_text(writer, reader, 1037, kRegistrationNumberLength);
    }
    case 21: {
      if (auto head = copy_head(writer, reader); !head) return head;
      auto unsent = take(reader.read_u32());
      if (!unsent) return std::unexpected(std::move(unsent.error()));
      tlv::write_u32_tag(writer, 1097, *unsent);
      // Tag 1098 uses the 3-byte date rather than the 5-byte date-time.
      return copy_date(writer, reader, 1098, kDateLength);
    }
    default:
      // Any bytes after the form head stay unread, so the STLV closes empty.
      return {};
  }
}

Converted<void> copy_extended_fields(tlv::TlvBuffer& writer, tlv::BufReader& reader, std::uint8_t flag) {
  // The order here is head, amount, then operation, the reverse of the short form. A minimum
  // answer is 3 + 13 + 5 + 1 + 12 + 55 = 89 bytes, or 105 with the attribute.
  if (auto head = copy_head(writer, reader); !head) return head;
  if (auto amount = copy_amount(writer, reader, 1020); !amount) return amount;
  if (auto operation = copy_u8(writer, reader, 1054); !operation) return operation;
  if (auto block = copy_bytes(writer, reader, 300, kTag300Length); !block) return block;
  for (const auto tag : kExtendedSums) {
    if (auto sum = copy_amount(writer, reader, tag); !sum) return sum;
  }
  if (flag == kWithAdditionalAttribute) {
    if (auto attribute = copy_bytes(writer, reader, 1192, kAdditionalAttributeLength); !attribute) return attribute;
  }
  // Reading exactly remaining() bytes cannot run short. The rest is appended raw into the STLV
  // value, with no tag of its own.
  auto rest = take(reader.read_bytes(reader.remaining()));
  if (!rest) return std::unexpected(std::move(rest.error()));
  writer.put_slice(*rest);
  return {};
}

// Byte 0 (the form), then two bytes whose meaning depends on the form.
struct FormHead {
  // Answer byte 1: the type in the short form, the additional-attribute flag in the extended form.
  std::uint8_t first = 0;
  // Answer byte 2: the receipt flag in the short form, the type in the extended form.
  std::uint8_t second = 0;
};

Converted<FormHead> read_form_head(tlv::BufReader& reader, std::span<const std::uint8_t> answer) {
  // The empty check comes first so that no bytes gives EmptyAnswer. One or two bytes fail the
  // 3-byte read as ShortAnswer.
  if (answer.empty()) return std::unexpected(failure(ConvertFailure::EmptyAnswer, "empty answer"));
  auto bytes = take(reader.read_bytes(3));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return FormHead{(*bytes)[1], (*bytes)[2]};
}

// Types run up to 255, so the sum is at most 355 and fits in 16 bits.
std::uint16_t document_tag(std::uint8_t type) { return static_cast<std::uint16_t>(kDocumentTagBase + type); }

}  // namespace detail_convert

namespace dc = detail_convert;

std::size_t open_stlv(tlv::TlvBuffer& writer, std::uint16_t tag) {
  // The length is taken before begin_stlv so that start marks the header, not the value.
  const std::size_t start = writer.len();
  writer.begin_stlv(tag);
  return start;
}

Converted<void> close_stlv(tlv::TlvBuffer& writer, std::size_t start) {
  // For example, start 10 and len 120 give a value of 106 bytes. When the value is too long,
  // end_stlv is never called.
  const std::size_t length = writer.len() - start - dc::kRecordHeader;
  if (length > dc::kMaxValue) {
    return std::unexpected(dc::failure(ConvertFailure::TooLong, "a record of " + std::to_string(length) + " bytes"));
  }
  writer.end_stlv();
  return {};
}

Converted<RegistrationRecord> read_registration_record(std::vector<std::uint8_t> tlv) {
  if (tlv.empty()) return std::unexpected(dc::failure(ConvertFailure::EmptyAnswer, "empty registration report"));
  // With 1 to 3 bytes the report fails; from 4 bytes on, the walk runs.
  if (tlv.size() < dc::kRecordHeader) {
    return std::unexpected(dc::failure(ConvertFailure::ShortAnswer,
                                       "a registration report of " + std::to_string(tlv.size()) + " bytes"));
  }
  RegistrationRecord record;
  tlv::BufReader reader(tlv);
  // Up to 3 trailing bytes after the last whole header are left unread.
  while (reader.remaining() >= dc::kRecordHeader) {
    // Four bytes remain, so neither read can fail.
    const std::uint16_t tag = reader.read_u16().value_or(0);
    const std::uint16_t length = reader.read_u16().value_or(0);
    // A length past the end stops the walk. Fields set by earlier records are kept.
    if (length > reader.remaining()) break;
    switch (tag) {
      // Any value other than 0 marks the drive as offline.
      case 1002: record.offline = reader.read_uint(length).value_or(0) != 0; break;
      case 1037: record.registration_number = reader.read_string(length).value_or(std::string()); break;
      case 1040: record.document_number = reader.read_uint(length).value_or(0); break;
      case 1101:
      case 1205:
        // Only the presence of these tags matters, so their values are skipped.
        record.reregistration = true;
        (void)reader.skip(length);
        break;
      case 1209: record.ffd_version = reader.read_uint(length).value_or(0); break;
      default: (void)reader.skip(length); break;
    }
  }
  // The full input, including any record cut short, is kept for write_registration_tlv.
  record.tlv = std::move(tlv);
  return record;
}

Converted<void> write_registration_tlv(tlv::TlvBuffer& writer, const RegistrationRecord& record) {
  if (record.tlv.size() > dc::kMaxValue) {
    return std::unexpected(dc::failure(ConvertFailure::TooLong, "a registration report of " +
                                                                    std::to_string(record.tlv.size()) + " bytes"));
  }
  // The header tag follows reregistration, which the walk set from 1101 or 1205.
  writer.put_u16_le(record.reregistration ? kReregistrationTag : kRegistrationTag);
  // After the size check, the cast to 16 bits cannot truncate.
  writer.put_u16_le(static_cast<std::uint16_t>(record.tlv.size()));
  writer.put_slice(record.tlv);
  return {};
}

Converted<ShortRecord> write_short_record(tlv::TlvBuffer& writer, std::span<const std::uint8_t> answer) {
  tlv::BufReader reader(answer);
  auto head = dc::read_form_head(reader, answer);
  if (!head) return std::unexpected(std::move(head.error()));
  // The receipt counts as received only when the flag byte is exactly 1.
  const ShortRecord record{head->first, head->second == 1};
  const auto start = open_stlv(writer, dc::document_tag(record.type));
  if (auto fields = dc::copy_short_fields(writer, reader, record.type); !fields) {
    return std::unexpected(std::move(fields.error()));
  }
  if (auto closed = close_stlv(writer, start); !closed) return std::unexpected(std::move(closed.error()));
  return record;
}

Converted<ExtendedRecord> write_extended_record(tlv::TlvBuffer& writer, std::span<const std::uint8_t> answer) {
  tlv::BufReader reader(answer);
  auto head = dc::read_form_head(reader, answer);
  if (!head) return std::unexpected(std::move(head.error()));
  const ExtendedRecord record{head->second};
  const auto start = open_stlv(writer, dc::document_tag(record.type));
  // The flag comes from byte 1, while the type in the tag comes from byte 2.
  if (auto fields = dc::copy_extended_fields(writer, reader, head->first); !fields) {
    return std::unexpected(std::move(fields.error()));
  }
  if (auto closed = close_stlv(writer, start); !closed) return std::unexpected(std::move(closed.error()));
  return record;
}

Converted<void> write_ofd_receipt(tlv::TlvBuffer& writer, std::span<const std::uint8_t> ticket) {
  tlv::BufReader reader(ticket);
  const auto start = open_stlv(writer, kOfdReceiptTag);
  // The receipt read uses 5 + 18 = 23 bytes; its trailing 4-byte document number and any bytes
  // after it are left unread.
  if (auto date = dc::copy_date(writer, reader, 1012, dc::kDateTimeLength); !date) return date;
  if (auto sign = dc::copy_bytes(writer, reader, 1078, dc::kOfdSignLength); !sign) return sign;
  return close_stlv(writer, start);
}

}  // namespace backend::reports::archive
