#pragma once
// The numbers of the 1C tables and driver parameters, read one way by every reader:
//   - integers: an optional "+", then one or more digits 0-9 and nothing else, at most
//     4294967295 ("-7", "7.0", " 7", "" and "4294967296" do not parse);
//   - decimals: an optional sign, digits with an optional point and fraction (at least one digit
//     on either side of the point), an optional exponent ("e" or "E", an optional sign, digits);
//     the nearest double. "inf", "nan", "1,5", hexadecimal forms and blanks do not parse;
//   - money: a decimal in roubles as whole kopecks: the double times 100, rounded half away from
//     zero, negative and not-a-number values 0, values beyond the range the largest value.
// A value that does not parse is absent, never an error: the operation that needs it decides.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessel_service::api::data::common {

std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<double> parse_decimal(std::string_view text);
std::optional<std::uint64_t> parse_money(std::string_view text);

// Kopecks of a parsed decimal (the money rule above).
std::uint64_t money_from_roubles(double roubles);

}  // namespace tessel_service::api::data::common
