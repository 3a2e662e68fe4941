/*
 * Implements the shared field checks: private helpers parse ASCII digits, calendar dates and
 * times, and verify INN check digits, and each public check turns a failed test into one message
 * built from a text:: template. Text lengths go through util::cp866::encoded_length, so they count
 * IBM866 characters rather than UTF-8 bytes, while the digit checks count bytes. The
 * registration-number check rebuilds the expected number from the register's INN and serial number
 * with a CRC-16, and on a mismatch it also writes debug log lines. The agent check compares each
 * item's agent data with the receipt's agent data through a fixed table of per-field comparators.
 */
#include "validation/field_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "util/base64.hpp"
#include "util/cp866.hpp"
#include "util/crc.hpp"
#include "util/log.hpp"
#include "validation/texts.hpp"

namespace validation {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An empty text passes, because all_of over no characters is true. So "" passes
// check_digits_up_to, and only the size test refuses it in check_exact_digits and
// check_three_digits.
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// Counts the IBM866 form, one byte per character. For example, 64 Cyrillic "я" are 128 UTF-8 bytes
// but have length 64.
std::size_t length_of(std::string_view text) { return util::cp866::encoded_length(text); }

// "+" followed by digits only; a lone "+" counts.
bool is_phone_form(std::string_view text) { return !text.empty() && text.front() == '+' && all_digits(text.substr(1)); }

// Precondition: c is an ASCII digit. Nothing here checks that.
int digit(char c) { return c - '0'; }

// The caller has already ensured that inn has 10 or 12 ASCII digits. A 10-digit INN has one check
// digit. A 12-digit INN has two: digit 11 is weighed over the first 10 digits and digit 12 over
// the first 11. Example "7707083893": 7·2+7·4+0·10+7·3+0·5+8·9+3·4+8·6+9·8 = 267, and 267 % 11 =
// 3, which matches the last digit.
bool inn_check_digits_hold(std::string_view inn) {
  const auto check = [&](std::span<const int> weights) {
    int sum = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) sum += weights[i] * digit(inn[i]);
    // The "% 10" turns a remainder of 10 into check digit 0. The digit compared is the one just
    // after the weighted ones, at index weights.size().
    return sum % 11 % 10 == digit(inn[weights.size()]);
  };
  if (inn.size() == 10) {
    static constexpr std::array<int, 9> kWeights = {2, 4, 10, 3, 5, 9, 4, 6, 8};
    return check(kWeights);
  }
  // Reached only for 12 digits. Example "500100732259": the first sum is 148, 148 % 11 = 5,
  // matching digit 11. The second sum is 141, 141 % 11 = 9, matching digit 12.
  static constexpr std::array<int, 10> kWeights11 = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
  static constexpr std::array<int, 11> kWeights12 = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
  return check(kWeights11) && check(kWeights12);
}

// Reads 1..max_digits digits (exactly max_digits when min_digits says so) at `pos`.
bool read_number(std::string_view text, std::size_t& pos, std::size_t min_digits, std::size_t max_digits,
                 int& out) {
  std::size_t count = 0;
  int value = 0;
  // Stops at the first non-digit or after max_digits digits, and leaves pos there, so the caller's
  // next read starts at that point. For "2024-01-001", the day reads "00" and stops; the leftover
  // '1' then fails the end-of-text test.
  while (pos < text.size() && count < max_digits && is_digit(text[pos])) {
    value = value * 10 + digit(text[pos]);
    ++pos;
    ++count;
  }
  out = value;
  return count >= min_digits;
}

// pos moves only on a match, so a failed read leaves it in place.
bool read_char(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Indexes with month - 1, so month must already be within 1..12.
  return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool read_date(std::string_view text, std::size_t& pos) {
  int year = 0, month = 0, day = 0;
  if (!read_number(text, pos, 4, 4, year) || !read_char(text, pos, '-')) return false;
  if (!read_number(text, pos, 1, 2, month) || !read_char(text, pos, '-')) return false;
  if (!read_number(text, pos, 1, 2, day)) return false;
  // The month range is tested before days_in_month runs, so the table is never indexed outside
  // 0..11. The day limit follows the month and leap year: 2023-02-29 and 2024-04-31 fail.
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

bool read_time(std::string_view text, std::size_t& pos) {
  int hour = 0, minute = 0, second = 0;
  if (!read_number(text, pos, 1, 2, hour) || !read_char(text, pos, ':')) return false;
  if (!read_number(text, pos, 1, 2, minute) || !read_char(text, pos, ':')) return false;
  if (!read_number(text, pos, 1, 2, second)) return false;
  // The parts cannot be negative because they are built from digits alone, so only the upper
  // bounds need testing.
  return hour <= 23 && minute <= 59 && second <= 59;
}

// Requiring pos == size refuses trailing text such as a space or a "T…" time part.
bool is_date(std::string_view text) {
  std::size_t pos = 0;
  return read_date(text, pos) && pos == text.size();
}

// Only the bare form is accepted: a 'T' separator, seconds required, and no zone suffix such as
// "Z" or anything else after the seconds.
bool is_datetime(std::string_view text) {
  std::size_t pos = 0;
  return read_date(text, pos) && read_char(text, pos, 'T') && read_time(text, pos) && pos == text.size();
}

// The Code 39 set: ASCII digits, uppercase A–Z, and space - . $ / + %. Lowercase letters are
// refused.
bool is_code39_character(char c) {
  static constexpr std::string_view kPunctuation = " -.$/+%";
  return is_digit(c) || (c >= 'A' && c <= 'Z') || kPunctuation.find(c) != std::string_view::npos;
}

// Formats a value for the debug log, so that an absent value can be told apart from an empty one
// ("").
std::string quoted_or_absent(const Text& value) { return value ? fmt::format("\"{}\"", *value) : "absent"; }

}  // namespace

// Order of tests: absent passes, then the optional all-zero exception, then length and digits,
// then the "00" prefix, then the check digits. The else-if chain gives at most one message. When
// zeros are refused, twelve zeros reach the "00" test. inn[1] is in range because at least 10
// digits passed.
void check_inn(Messages& messages, std::string_view field, const Text& value, AllZeroInn zeros) {
  if (!value) return;
  const std::string_view inn = *value;
  if (zeros == AllZeroInn::accepted && inn == "000000000000") return;
  if ((inn.size() != 10 && inn.size() != 12) || !all_digits(inn)) {
    messages.push_back(fmt::format(text::kInnLength, field));
  } else if (inn[0] == '0' && inn[1] == '0') {
    messages.push_back(fmt::format(text::kInnTwoZeros, field));
  } else if (!inn_check_digits_hold(inn)) {
    messages.push_back(fmt::format(text::kInnChecksum, field));
  }
}

// Works on bytes. The callers pass IBM866-encoded text, where one byte is one character.
std::string zero_pad(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), '0') + std::string(text);
}

void check_kkt_registration_number(Messages& messages, const Text& registration_number, const Text& user_inn,
                                   const Text& serial_number) {
  // All three values must be present. When any is absent nothing is reported, not even a malformed
  // number.
  if (!registration_number || !user_inn || !serial_number) return;
  const std::string_view given = *registration_number;
  // After the length message the function returns, so the CRC is computed only for well-formed
  // numbers.
  if (given.size() != 16 || !all_digits(given)) {
    messages.push_back(fmt::format(text::kRegNumberLength));
    return;
  }
  // Builds 10 + 12 + 20 = 42 bytes. Example: "0001234567" + "500100732259" + serial
  // "00106707412345" padded with six zeros to "00000000106707412345".
  const std::string input = std::string(given.substr(0, 10)) + zero_pad(util::cp866::encode(*user_inn), 12) +
                            zero_pad(util::cp866::encode(*serial_number), 20);
  // The first 10 digits are copied from the given number, so only the last six digits are really
  // compared. The CRC is 0..65535, and {:06} pads it, for example 29139 becomes "029139".
  const std::string expected = fmt::format("{}{:06}", given.substr(0, 10), util::crc16_ccitt_false(input));
  if (expected == given) return;

  messages.push_back(fmt::format(text::kRegNumberChecksum));
  constexpr std::string_view kTarget = "validation";
  // The log lines are built only when debug logging is on for the "validation" target. They record
  // the given and expected numbers, the three inputs, and the 42-byte CRC input decoded back to
  // text.
  if (util::log::enabled(kTarget, util::log::Level::debug)) {
    auto& log = util::log::get(kTarget);
    log.debug(fmt::runtime(text::kRegNumberChecksumLog), given, expected);
    log.debug("{}, {}, {}", quoted_or_absent(registration_number), quoted_or_absent(user_inn),
              quoted_or_absent(serial_number));
    log.debug("{}", util::cp866::decode(input));
  }
}

void check_length(Messages& messages, std::string_view field, const Text& value, std::size_t max) {
  if (value && length_of(*value) > max) messages.push_back(fmt::format(text::kLengthMax, field, max));
}

void check_exact_length(Messages& messages, std::string_view field, const Text& value, std::size_t length) {
  if (value && length_of(*value) != length) messages.push_back(fmt::format(text::kLengthExact, field, length));
}

void check_range(Messages& messages, std::string_view field, const std::optional<std::uint64_t>& value) {
  // The bound is inclusive: exactly 10^12 passes.
  if (value && *value > kMaxSum) messages.push_back(fmt::format(text::kRange, field));
}

void check_array_items_range(Messages& messages, std::string_view field,
                             const std::optional<std::vector<std::uint32_t>>& values, std::uint32_t min,
                             std::uint32_t max) {
  if (!values) return;
  // any_of stops at the first element out of range, so a list gives at most one message however
  // many elements fail.
  if (std::any_of(values->begin(), values->end(), [&](std::uint32_t v) { return v < min || v > max; })) {
    messages.push_back(fmt::format(text::kArrayItemsRange, field, min, max));
  }
}

void check_array_item_length(Messages& messages, std::string_view field, const TextList& values) {
  if (!values) return;
  // An empty element passes, since only the upper bound of 19 is tested.
  if (std::any_of(values->begin(), values->end(), [](const std::string& v) { return length_of(v) > 19; })) {
    messages.push_back(fmt::format(text::kArrayItemLength, field));
  }
}

void check_phones(Messages& messages, std::string_view field, const TextList& values) {
  if (!values) return;
  for (std::size_t i = 0; i < values->size(); ++i) {
    const std::string& phone = (*values)[i];
    const std::size_t length = length_of(phone);
    // Length is tested first, so an over-long element gets only the length message even when its
    // form is also wrong.
    if (length > 19) {
      messages.push_back(fmt::format(text::kPhoneLength, field, i + 1));
    } else if (length < 2 || !is_phone_form(phone)) {
      messages.push_back(fmt::format(text::kPhoneFormat, field, i + 1));
    }
  }
}

void check_digits_up_to(Messages& messages, std::string_view field, const Text& value, std::size_t max) {
  // size() counts bytes here. Any non-ASCII byte already fails all_digits, so bytes and characters
  // agree whenever the value passes.
  if (value && (value->size() > max || !all_digits(*value))) {
    messages.push_back(fmt::format(text::kDigitsUpTo, field, max));
  }
}

void check_exact_digits(Messages& messages, std::string_view field, const Text& value, std::size_t count,
                        std::string_view ending) {
  if (value && (value->size() != count || !all_digits(*value))) {
    messages.push_back(fmt::format(text::kExactDigits, field, count, ending));
  }
}

void check_three_digits(Messages& messages, std::string_view field, const Text& value) {
  if (value && (value->size() != 3 || !all_digits(*value))) {
    messages.push_back(fmt::format(text::kThreeDigits, field));
  }
}

void check_phone_or_email(Messages& messages, const Text& value) {
  // Empty passes. The length test comes before the form test, so a long value gets only the length
  // message.
  if (!value || value->empty()) return;
  if (length_of(*value) > 64) {
    messages.push_back(fmt::format(text::kPhoneOrEmailLength));
  } else if (!is_phone_form(*value) && value->find('@') == std::string::npos) {
    messages.push_back(fmt::format(text::kPhoneOrEmailFormat));
  }
}

void check_email(Messages& messages, const Text& value) {
  // "none" is matched exactly, case included: "NONE" is checked as an e-mail and fails.
  if (!value || value->empty() || *value == "none") return;
  const std::string_view email = *value;
  // Only the first and last characters and the presence of '@' are tested, so "a@@b" passes and
  // "@" fails.
  if (email.front() == '@' || email.back() == '@' || email.find('@') == std::string_view::npos) {
    messages.push_back(fmt::format(text::kSellerEmailFormat));
  }
}

void check_iso8601_datetime(Messages& messages, std::string_view field, const Text& value) {
  if (value && !is_datetime(*value)) messages.push_back(fmt::format(text::kIsoDateTime, field));
}

void check_date(Messages& messages, std::string_view field, const Text& value) {
  if (value && !is_date(*value)) messages.push_back(fmt::format(text::kDate, field));
}

void check_base64(Messages& messages, std::string_view field, const Text& value) {
  if (!value) return;
  const auto decoded = util::base64::decode(*value);
  // Text that does not decode gets the format message. Text that decodes to more than 32 bytes
  // gets the size message instead.
  if (!decoded) {
    messages.push_back(fmt::format(text::kBase64Format, field));
  } else if (decoded->size() > 32) {
    messages.push_back(fmt::format(text::kBase64Length, field));
  }
}

void check_allowed_values(Messages& messages, std::string_view field, const std::optional<std::uint8_t>& value,
                          std::span<const std::uint8_t> allowed) {
  if (value && std::find(allowed.begin(), allowed.end(), *value) == allowed.end()) {
    // The value is widened to unsigned so that fmt prints a uint8_t in decimal, as in "200", not
    // as a character.
    messages.push_back(fmt::format(text::kAllowedValues, field, unsigned{*value}));
  }
}

void check_barcode_digits(Messages& messages, std::string_view value, std::size_t min, std::size_t max) {
  if (value.size() < min || value.size() > max || !all_digits(value)) {
    messages.push_back(fmt::format(text::kBarcodeDigits, min, max));
  }
}

void check_barcode(Messages& messages, std::string_view kind, std::string_view value) {
  // Missing kind and missing value are reported independently. Both can appear, and a missing
  // value can still be followed by a kind-specific message.
  if (kind.empty()) messages.push_back(fmt::format(text::kBarcodeKindMissing));
  if (value.empty()) messages.push_back(fmt::format(text::kBarcodeValueMissing));
  // An empty kind stops here, so the value is not checked against any kind. QR accepts any value.
  if (kind.empty() || kind == "QR") return;
  if (kind == "EAN8") {
    // Only the count of digits is tested; no check digit is verified.
    check_barcode_digits(messages, value, 7, 8);
  } else if (kind == "EAN13") {
    check_barcode_digits(messages, value, 12, 13);
  } else if (kind == "CODE39") {
    // Encoding first makes the 1..255 limit count IBM866 characters. A character outside ASCII
    // encodes to a byte outside the Code 39 set and is refused.
    const std::string encoded = util::cp866::encode(value);
    if (encoded.empty() || encoded.size() > 255) {
      messages.push_back(fmt::format(text::kBarcodeLength));
    } else if (!std::all_of(encoded.begin(), encoded.end(), is_code39_character)) {
      messages.push_back(fmt::format(text::kBarcodeBadCharacter));
    }
  } else {
    messages.push_back(fmt::format(text::kBarcodeUnknownKind, kind));
  }
}

void check_required(Messages& messages, const std::optional<std::vector<docs_parser::ffd2::Property>>& requisites) {
  if (!requisites) return;
  for (std::size_t i = 0; i < requisites->size(); ++i) {
    const auto& requisite = (*requisites)[i];
    const std::string prefix = user_requisite_prefix(i + 1);
    const std::string name_path = path(prefix, name::kUserRequisiteName);
    const std::string value_path = path(prefix, name::kUserRequisiteValue);
    // Presence and length are checked independently. An absent part gets only the presence
    // message, because check_length skips absent values.
    require(messages, name_path, requisite.name);
    require(messages, value_path, requisite.value);
    check_length(messages, name_path, requisite.name, 64);
    check_length(messages, value_path, requisite.value, 256);
  }
}

void check_agent_requisites_not_repeated(Messages& messages,
                                         const std::optional<std::vector<docs_parser::ffd2::Row>>& rows,
                                         const docs_parser::ffd2::AgentData& receipt_level) {
  // Each table entry pairs the display name reported with a comparator on one AgentData field. The
  // entries run in table order, so messages for one item come in that order.
  if (!rows) return;
  using docs_parser::ffd2::AgentData;
  struct Requisite {
    std::string_view name;
    bool (*repeated)(const AgentData& item, const AgentData& receipt);
  };
  // Both present and equal (lists element by element, in order).
  static constexpr auto same = [](const auto& a, const auto& b) { return a.has_value() && b.has_value() && *a == *b; };
  // The lambdas capture nothing, so they convert to plain function pointers and the table can be a
  // static constexpr array.
  static constexpr std::array<Requisite, 7> kRequisites = {{
      {name::kAgentPhone, [](const AgentData& i, const AgentData& r) { return same(i.agentPhone, r.agentPhone); }},
      {name::kAgentOperation,
       [](const AgentData& i, const AgentData& r) { return same(i.agentOperation, r.agentOperation); }},
      {name::kPaymentAgentPhone,
       [](const AgentData& i, const AgentData& r) { return same(i.paymentAgentPhone, r.paymentAgentPhone); }},
      {name::kPaymentProviderPhone,
       [](const AgentData& i, const AgentData& r) { return same(i.paymentProviderPhone, r.paymentProviderPhone); }},
      {name::kTransferOperatorName,
       [](const AgentData& i, const AgentData& r) { return same(i.paymentProviderName, r.paymentProviderName); }},
      {name::kTransferOperatorAddress,
       [](const AgentData& i, const AgentData& r) {
         return same(i.paymentProviderAddress, r.paymentProviderAddress);
       }},
      {name::kTransferOperatorInn,
       [](const AgentData& i, const AgentData& r) { return same(i.paymentProviderInn, r.paymentProviderInn); }},
  }};
  // n counts every row, including text and barcode rows, so the reported position is the row's
  // place in the whole list.
  for (std::size_t n = 0; n < rows->size(); ++n) {
    const auto* item = std::get_if<docs_parser::ffd2::Item>(&(*rows)[n]);
    // Rows that are not items, and items without agent data, are skipped.
    if (item == nullptr || !item->paymentAgentData) continue;
    for (const auto& requisite : kRequisites) {
      if (requisite.repeated(*item->paymentAgentData, receipt_level)) {
        messages.push_back(fmt::format(text::kRepeatedRequisite, path(item_prefix(n + 1), requisite.name)));
      }
    }
  }
}

// Positions start at 1; callers pass index + 1.
std::string item_prefix(std::size_t n) { return fmt::format(name::kItemPrefix, n); }

std::string user_requisite_prefix(std::size_t n) { return fmt::format(name::kUserRequisitePrefix, n); }

}  // namespace validation
