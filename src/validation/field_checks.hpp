#pragma once
// The field checks every document rule set is built from. Each takes the message list first,
// then the field's display name (a Russian requisite name or a path such as
// "Предмет расчёта 2.Количество") where it reports on a named field, then the value and the
// check's parameters. A check never fails and never stops the run: it appends zero or more
// messages and returns.
//
// Every value is optional and an absent value passes every check (presence is a rule of its
// own). Text lengths are counted in the IBM866 form the drive stores, one byte per character,
// a character the code page lacks counting as its '?'. "Digit" means an ASCII digit only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "docs_parser/ffd2/receipts.hpp"
#include "docs_parser/ffd2/rows.hpp"
#include "validation/validation_error.hpp"

namespace validation {

using Text = std::optional<std::string>;
using TextList = std::optional<std::vector<std::string>>;

// The all-zero INN "000000000000" stands for "no INN" in a few requisites only.
enum class AllZeroInn : bool { refused, accepted };

// 10 or 12 digits, not starting with "00", with valid check digits; at most one message.
void check_inn(Messages& messages, std::string_view field, const Text& value, AllZeroInn zeros);

// The register's 16-digit registration number against its check sum: CRC-16/CCITT-FALSE over the
// first 10 digits, the user's INN brought to 12 characters and the serial number brought to 20
// (both in IBM866), written as 6 decimal digits. Runs only when all three values are present.
void check_kkt_registration_number(Messages& messages, const Text& registration_number, const Text& user_inn,
                                   const Text& serial_number);

// `text` brought to exactly `width` characters: cut to its first `width`, or padded on the left
// with '0'.
std::string zero_pad(std::string_view text, std::size_t width);

void check_length(Messages& messages, std::string_view field, const Text& value, std::size_t max);
void check_exact_length(Messages& messages, std::string_view field, const Text& value, std::size_t length);

// A sum of money at most 10^12 kopecks.
inline constexpr std::uint64_t kMaxSum = 1'000'000'000'000;
void check_range(Messages& messages, std::string_view field, const std::optional<std::uint64_t>& value);

// Every element within [min, max]; one message per list at most.
void check_array_items_range(Messages& messages, std::string_view field,
                             const std::optional<std::vector<std::uint32_t>>& values, std::uint32_t min,
                             std::uint32_t max);
// Every element at most 19 characters; one message per list at most.
void check_array_item_length(Messages& messages, std::string_view field, const TextList& values);

// Every element "+" and digits, 2 to 19 characters; one message per failing element, naming it
// as field[i] with i from 1.
void check_phones(Messages& messages, std::string_view field, const TextList& values);

void check_digits_up_to(Messages& messages, std::string_view field, const Text& value, std::size_t max);
// `ending` completes the word "цифр" in the message ("ы" after 2, 3 and 4).
void check_exact_digits(Messages& messages, std::string_view field, const Text& value, std::size_t count,
                        std::string_view ending);
void check_three_digits(Messages& messages, std::string_view field, const Text& value);

// The buyer's phone ("+" and digits, a lone "+" included) or e-mail (anything with "@"), at most
// 64 characters; empty passes.
void check_phone_or_email(Messages& messages, const Text& value);
// The receipt sender's e-mail: "@" inside, not first or last; empty and "none" pass.
void check_email(Messages& messages, const Text& value);

// "YYYY-MM-DDThh:mm:ss" and "YYYY-MM-DD": a real calendar date (and time), nothing else in the
// text. The year has four digits, the other fields one or two.
void check_iso8601_datetime(Messages& messages, std::string_view field, const Text& value);
void check_date(Messages& messages, std::string_view field, const Text& value);

// Standard Base64 (with '=' padding) of at most 32 bytes.
void check_base64(Messages& messages, std::string_view field, const Text& value);

void check_allowed_values(Messages& messages, std::string_view field, const std::optional<std::uint8_t>& value,
                          std::span<const std::uint8_t> allowed);

// A barcode value of min to max characters, all digits.
void check_barcode_digits(Messages& messages, std::string_view value, std::size_t min, std::size_t max);

// A printed barcode row: kind and value present, the value fitting the kind ("QR", "EAN8",
// "EAN13", "CODE39"; case matters); any other kind is refused.
void check_barcode(Messages& messages, std::string_view kind, std::string_view value);

// Each additional user requisite n (from 1) needs its name (at most 64 characters) and value (at
// most 256), reported as "Дополнительный реквизит {n}.Наименование" / ".Значение".
void check_required(Messages& messages, const std::optional<std::vector<docs_parser::ffd2::Property>>& requisites);

// An item may not repeat an agent requisite the receipt itself carries: for each item with agent
// data, each of 1075, 1044, 1073, 1074, 1026, 1005, 1016 equal to the receipt's value is reported
// with the item's position among all rows. `receipt_level` holds the receipt's values.
void check_agent_requisites_not_repeated(Messages& messages,
                                         const std::optional<std::vector<docs_parser::ffd2::Row>>& rows,
                                         const docs_parser::ffd2::AgentData& receipt_level);

// "Предмет расчёта {n}." and "Дополнительный реквизит {n}.", n from 1.
std::string item_prefix(std::size_t n);
std::string user_requisite_prefix(std::size_t n);

}  // namespace validation
