#pragma once
// The outcome of checking one fiscal document: every check appends its Russian messages to one
// list, in the order the checks run, and only the whole list decides whether the document may go
// to the fiscal drive.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace validation {

// The messages of one document's checks. Checks only append.
using Messages = std::vector<std::string>;

// A refused document: how many checks failed and their messages joined by single spaces.
struct ValidationError {
  std::size_t count = 0;
  std::string details;

  friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

// `ValidationError { count: 2, details: "..." }`, the details quoted and escaped.
std::string debug_string(const ValidationError& error);
std::ostream& operator<<(std::ostream& out, const ValidationError& error);

// Nothing for an empty list; otherwise the error made of the messages, in list order.
std::optional<ValidationError> to_validation_error(Messages&& messages);

// The three message forms that rules write directly.
void add_required(Messages& messages, std::string_view field);
void add_enum_range(Messages& messages, std::string_view field, std::uint64_t min, std::uint64_t max);
void add_positive(Messages& messages, std::string_view field);

// The required-field message when `value` is absent.
template <class T>
void require(Messages& messages, std::string_view field, const std::optional<T>& value) {
  if (!value.has_value()) add_required(messages, field);
}

// The range message when `value` is present and outside [min, max].
void check_enum_range(Messages& messages, std::string_view field, const std::optional<std::uint32_t>& value,
                      std::uint32_t min, std::uint32_t max);

// `prefix` followed directly by `name`, the way fields inside repeated elements are named.
std::string path(std::string_view prefix, std::string_view name);

}  // namespace validation
