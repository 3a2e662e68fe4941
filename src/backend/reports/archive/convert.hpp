#pragma once
// The conversions of the fiscal-drive reading report that need no register: the registration
// report's record walk, the archive answers (short and extended form) and the operator receipt
// turned into TLV records with the FFD tag numbers. Pure functions over a writer and the answer
// bytes, so they can be tried on any bytes: every read is bounded by the answer, and an answer
// that ends before its layout does is a failure, never a read past it.
//
// Short form of an archive answer (byte 0 is 0): type, receipt flag (1: the operator's receipt
// came), then the fields of the type. Extended form (byte 0 is not 0): additional-attribute flag,
// type, then the same fields for every type, eleven sums, with flag 1 the additional attribute,
// then whatever follows, copied unread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tlv/tlv_buffer.hpp"

namespace backend::reports::archive {

// The containers of one document in the data section: online, and offline (no operator).
inline constexpr std::uint16_t kOnlineContainer = 65022;
inline constexpr std::uint16_t kOfflineContainer = 65021;
// The registration report's record: registration, changed registration.
inline constexpr std::uint16_t kRegistrationTag = 101;
inline constexpr std::uint16_t kReregistrationTag = 111;
// The operator's receipt for a document.
inline constexpr std::uint16_t kOfdReceiptTag = 107;
// The document types the readout tells apart.
inline constexpr std::uint8_t kShiftOpening = 2;
// The length of the operator's receipt (0x41): date-time 5, fiscal sign 18, document number 4.
inline constexpr std::size_t kOfdTicketLength = 27;

// Why an answer could not be converted.
enum class ConvertFailure : std::uint8_t {
  EmptyAnswer,  // no byte at all
  ShortAnswer,  // the answer ends inside its layout
  TooLong,      // a record would be longer than a TLV length can say (65535 bytes)
  BadDate,      // date bytes that name no date (or a local time that does not exist)
};

struct ConvertError {
  ConvertFailure failure;
  std::string detail;  // for the log: what the reader said

  friend bool operator==(const ConvertError&, const ConvertError&) = default;
};

template <class T>
using Converted = std::expected<T, ConvertError>;

// One registration report read from the drive.
struct RegistrationRecord {
  std::uint32_t ffd_version = 0;      // 1209; 0 when absent
  std::uint32_t document_number = 0;  // 1040; 0 when absent
  std::string registration_number;    // 1037, trimmed; empty when absent
  bool offline = false;               // 1002 present and not 0
  bool reregistration = false;        // 1101 or 1205 present
  std::vector<std::uint8_t> tlv;      // the records as the drive gave them

  friend bool operator==(const RegistrationRecord&, const RegistrationRecord&) = default;
};

// The record walk over a registration report's TLV records: from the start while four bytes
// remain, up to a record cut short (what was read stays). Unsigned values are read by their
// length (1, 2 or 4 bytes; any other gives 0); a later 1037 replaces an earlier one. An empty
// answer and one shorter than a record header fail.
Converted<RegistrationRecord> read_registration_record(std::vector<std::uint8_t> tlv);

// Appends the registration report's record: tag 111 for a changed registration, else 101, the
// length of its records and the records unchanged. TooLong above 65535 bytes.
Converted<void> write_registration_tlv(tlv::TlvBuffer& writer, const RegistrationRecord& record);

// Opens an STLV: its tag and a length to be set when it closes; gives where it begins.
std::size_t open_stlv(tlv::TlvBuffer& writer, std::uint16_t tag);
// Closes the innermost STLV, which began at `start`; TooLong when its value passed 65535 bytes
// (nothing is closed then).
Converted<void> close_stlv(tlv::TlvBuffer& writer, std::size_t start);

// What a short-form answer said beside its fields.
struct ShortRecord {
  std::uint8_t type = 0;
  bool receipt_received = false;  // the receipt flag is 1

  friend bool operator==(const ShortRecord&, const ShortRecord&) = default;
};

// Appends the STLV 100 + type of a short-form answer with the fields of its type (the types
// 2, 3, 4, 5, 6, 21, 31 and 41; any other type gives an empty STLV). Bytes after the type's
// fields are ignored. The answer's byte 0 is not looked at.
Converted<ShortRecord> write_short_record(tlv::TlvBuffer& writer, std::span<const std::uint8_t> answer);

struct ExtendedRecord {
  std::uint8_t type = 0;

  friend bool operator==(const ExtendedRecord&, const ExtendedRecord&) = default;
};

// Appends the STLV 100 + type of an extended-form answer: date-time, number, fiscal sign, amount,
// operation type, the 12 bytes of tag 300, the eleven sums, 1192 when the flag byte is 1, then
// the rest of the answer unchanged. The answer's byte 0 is not looked at.
Converted<ExtendedRecord> write_extended_record(tlv::TlvBuffer& writer, std::span<const std::uint8_t> answer);

// Appends STLV 107 of an operator receipt (kOfdTicketLength bytes): 1012 from its date-time and
// 1078 with its 18-byte fiscal sign. Its document number is not written.
Converted<void> write_ofd_receipt(tlv::TlvBuffer& writer, std::span<const std::uint8_t> ticket);

}  // namespace backend::reports::archive
