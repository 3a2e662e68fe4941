/*
 * Reads the TLV records of the drive's answer to a code check into CheckAnswerRecords, and tells
 * which shift flags a verdict raises. The loop reads a 4-byte header and stops when the value
 * would run past the end. For numeric tags it lets number_field pick the field to fill; it reads
 * the product id as text and skips every other record. The two predicates look only at fields the
 * reader filled.
 */
#include "backend/marking/check_answer.hpp"

#include <cstddef>

#include "tlv/buf_reader.hpp"

namespace backend::marking {

namespace detail_check_answer {

constexpr std::uint16_t kCodeType = 2100;
constexpr std::uint16_t kProductId = 2101;
constexpr std::uint16_t kProcessingMode = 2102;
constexpr std::uint16_t kProcessingCode = 2105;
constexpr std::uint16_t kRequestResult = 2005;

// Bits 1 and 3 of the request result: the code or its status failed the marking system's check.
constexpr std::uint8_t kRequestResultFailures = 0x0A;

// Maps each numeric tag to the field it fills. Every other tag gets nullptr, and the loop then
// either reads it as the product id or skips it.
std::optional<std::uint8_t>* number_field(CheckAnswerRecords& records, std::uint16_t tag) {
  switch (tag) {
    case kCodeType: return &records.code_type;
    case kProcessingMode: return &records.processing_mode;
    case kProcessingCode: return &records.processing_code;
    case kRequestResult: return &records.request_result;
    default: return nullptr;
  }
}

}  // namespace detail_check_answer

CheckAnswerRecords read_check_answer_records(std::span<const std::uint8_t> data) {
  CheckAnswerRecords records;
  tlv::BufReader reader(data);
  while (reader.remaining() >= 4) {
    const std::uint16_t tag = *reader.read_u16();
    const std::size_t length = *reader.read_u16();
    // A record claiming more bytes than remain ends the reading. The records read so far are still
    // returned.
    if (reader.remaining() < length) break;
    if (auto* field = detail_check_answer::number_field(records, tag)) {
      *field = static_cast<std::uint8_t>(*reader.read_uint(length));
    } else if (tag == detail_check_answer::kProductId) {
      records.product_id = *reader.read_string(length);
    } else {
      (void)reader.skip(length);
    }
  }
  return records;
}

bool raises_tag2112_bit1(const std::optional<std::uint8_t>& request_result) {
  // An absent result raises nothing. A result of 0x05 raises the flag, because its bits 1 and 3
  // are clear; 0x02 does not.
  return request_result && (*request_result & detail_check_answer::kRequestResultFailures) == 0;
}

bool raises_tag2113_bit0(const std::optional<std::uint8_t>& processing_code) {
  return processing_code == 1 || processing_code == 2;
}

}  // namespace backend::marking
