#pragma once
// The body of the marking_check_answer fuzz target, shared with the regression test that replays
// the kept inputs. The input is the data of the drive's verdict on a code check (what follows its
// result byte); the body traps when the reading disagrees with itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/marking/check_answer.hpp"
#include "util/cp866.hpp"
#include "util/utf.hpp"

namespace backend::marking::fuzz {

// The records of `records` as the drive would write them, numbers one byte long.
inline std::vector<std::uint8_t> check_answer_bytes(const CheckAnswerRecords& records) {
  std::vector<std::uint8_t> out;
  auto header = [&out](std::uint16_t tag, std::size_t length) {
    out.insert(out.end(), {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
                           static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)});
  };
  auto number = [&](std::uint16_t tag, const std::optional<std::uint8_t>& value) {
    if (!value) return;
    header(tag, 1);
    out.push_back(*value);
  };
  number(2100, records.code_type);
  if (records.product_id) {
    const std::string text = util::cp866::encode(*records.product_id);
    header(2101, text.size());
    out.insert(out.end(), text.begin(), text.end());
  }
  number(2102, records.processing_mode);
  number(2105, records.processing_code);
  number(2005, records.request_result);
  return out;
}

// Any answer data: read within its bytes (an exact-size copy, so a read past them is a read past
// the allocation), a trimmed text, flags that only present values raise, and the records written
// back read as themselves.
inline int check_answer_one(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> answer(data, data + size);
  const auto records = read_check_answer_records(answer);
  const bool any = records.product_id || records.code_type || records.processing_mode || records.processing_code ||
                   records.request_result;
  if (any && size < 4) __builtin_trap();
  if (records.product_id && util::trim_unicode_space(*records.product_id) != *records.product_id) __builtin_trap();
  if (raises_tag2112_bit1(records.request_result) && (*records.request_result & 0x0A) != 0) __builtin_trap();
  if (raises_tag2113_bit0(records.processing_code) && *records.processing_code != 1 && *records.processing_code != 2) {
    __builtin_trap();
  }
  const auto bytes = check_answer_bytes(records);
  if (read_check_answer_records(bytes) != records) __builtin_trap();
  return 0;
}

}  // namespace backend::marking::fuzz
