#pragma once
// Hiding customer data in texts before they are logged.
//
// The 1C requests and check packages carry the buyer's data as XML attributes. mask() replaces
// the quoted value of each of these attributes by four asterisks, keeping the name, the "=", the
// white space around it and the kind of quotes:
//   CustomerInfo, CustomerINN, CustomerEmail, CustomerPhone   anywhere in the text (names are
//       case-sensitive and not anchored: "XCustomerInfo" is masked from "CustomerInfo" on);
//   Info, INN, DateOfBirth, DocumentData, Address              inside a <CustomerDetail ...> tag.
// A value may be written
//   "..."   a backslash escapes the next character, so \" does not end the value;
//   '...'   the XML alternative quote;
//   \"...\" the same XML carried inside a JSON string (\\ and the other JSON escapes inside).
// An attribute whose value has no closing quote is left as it is. Values are never partly
// shown: when one value's text reaches into the next attribute, both are hidden as one.

#include <optional>
#include <string>
#include <string_view>

namespace misc_util::sensetive_info {

// The result of mask(): either the caller's own text (nothing was hidden, nothing was copied)
// or a new text with the values hidden. In the first case it refers to the argument of mask(),
// which must then outlive it.
class MaskedText {
 public:
  explicit MaskedText(std::string_view original) : original_(original) {}
  explicit MaskedText(std::string masked) : masked_(std::move(masked)) {}

  std::string_view view() const noexcept { return masked_ ? std::string_view(*masked_) : original_; }
  operator std::string_view() const noexcept { return view(); }
  // True when at least one value was hidden.
  bool changed() const noexcept { return masked_.has_value(); }
  std::string str() const { return std::string(view()); }

 private:
  std::string_view original_;
  std::optional<std::string> masked_;
};

// Thread-safe; the patterns are compiled once per process.
MaskedText mask(std::string_view text);

}  // namespace misc_util::sensetive_info
