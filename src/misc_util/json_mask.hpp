#pragma once
// Hiding customer data in JSON texts before they are logged.
//
// A request or reply of the REST interface may carry the buyer of a fiscal document (the
// buyer's name, INN, phone or e-mail, birth date, address). mask() gives the text to log:
//   - a JSON text (one value, JSON white space around it, valid UTF-8): the text itself, with
//     the value of every member whose key is one of `keys` replaced by "****", at any depth and
//     whatever the value is (an object such as a receipt's "buyer" is hidden whole); keys are
//     compared after their escapes are decoded, so "buyer\u0049nn" is "buyerInn";
//   - anything else: only its length, as byte_count() writes it; a text that does not read as
//     JSON cannot be searched for the values reliably, so none of it is shown.
// The masked text is still JSON. Nesting depth is not limited and never recurses.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace misc_util::json_mask {

// The members that name the buyer in the JSON forms of fiscal documents.
inline constexpr std::array<std::string_view, 5> kCustomerKeys{"buyer", "buyerInn", "buyerPhoneOrEmail",
                                                               "buyerBirthday", "buyerAddress"};

// The text a hidden value is replaced with.
inline constexpr std::string_view kHiddenValue = "\"****\"";

// "<N bytes>": the log form of a text whose content is not shown.
std::string byte_count(std::size_t size);

// One hidden value: [begin, end) of the text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// The values mask() hides, in text order and never nested (a hidden object's members are part of
// its span); absent when `text` is not one JSON value.
std::optional<std::vector<Span>> hidden_values(std::string_view text,
                                               std::span<const std::string_view> keys = kCustomerKeys);

// The log form of `text` (see above). Thread-safe.
std::string mask(std::string_view text, std::span<const std::string_view> keys = kCustomerKeys);

}  // namespace misc_util::json_mask
