/*
 * Turns the messages of a run into at most one ValidationError, prints that error for debugging,
 * and writes the shared message forms (required, enum range, positive). Each helper only appends
 * to the caller's list, so messages keep the order the checks ran in.
 */
#include "validation/validation_error.hpp"

#include <fmt/format.h>

#include "validation/texts.hpp"

namespace validation {

std::string debug_string(const ValidationError& error) {
  std::string quoted;
  // Two extra bytes for the quotes; each escaped quote or backslash grows the string past this.
  quoted.reserve(error.details.size() + 2);
  quoted += '"';
  for (const char c : error.details) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return fmt::format("ValidationError {{ count: {}, details: {} }}", error.count, quoted);
}

std::ostream& operator<<(std::ostream& out, const ValidationError& error) { return out << debug_string(error); }

std::optional<ValidationError> to_validation_error(Messages&& messages) {
  const Messages consumed = std::move(messages);
  // A moved-from vector's contents are unspecified, so clearing it is what leaves the caller's
  // list empty.
  messages.clear();
  if (consumed.empty()) return std::nullopt;
  return ValidationError{consumed.size(), fmt::format("{}", fmt::join(consumed, " "))};
}

void add_required(Messages& messages, std::string_view field) {
  messages.push_back(fmt::format(text::kRequired, field));
}

void add_enum_range(Messages& messages, std::string_view field, std::uint64_t min, std::uint64_t max) {
  messages.push_back(fmt::format(text::kEnumRange, field, min, max));
}

void add_positive(Messages& messages, std::string_view field) {
  messages.push_back(fmt::format(text::kPositive, field));
}

void check_enum_range(Messages& messages, std::string_view field, const std::optional<std::uint32_t>& value,
                      std::uint32_t min, std::uint32_t max) {
  // An absent value passes, and both bounds are inclusive: 2 in [0, 1] adds a message, while 1
  // adds none.
  if (value && (*value < min || *value > max)) add_enum_range(messages, field, min, max);
}

std::string path(std::string_view prefix, std::string_view name) {
  std::string out;
  out.reserve(prefix.size() + name.size());
  out += prefix;
  out += name;
  return out;
}

}  // namespace validation
