// Fuzz target of the JSON log masker: any text gives either its length or a JSON text in which
// every hidden value reads "****" and no hidden value's text (a plain string or number) shows
// more often than it stands, unhidden, in the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "misc_util/json_mask.hpp"

namespace misc_util::json_mask::detail_fuzz {

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A value whose text cannot be formed anew where the masked text joins its pieces: a string or a
// number without quotes, backslashes or structure characters inside.
bool plain(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value.find_first_of("\"\\,:{}[]") == std::string_view::npos;
}

}  // namespace misc_util::json_mask::detail_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace jm = misc_util::json_mask;
  using jm::detail_fuzz::occurrences;
  using jm::detail_fuzz::plain;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto masked = jm::mask(text);
  const auto spans = jm::hidden_values(text);
  if (!spans) {
    if (masked != jm::byte_count(size)) std::abort();
    return 0;
  }
  // The output is JSON again, with exactly the hidden values at their places.
  const auto again = jm::hidden_values(masked);
  if (!again || again->size() != spans->size()) std::abort();
  for (const auto& span : *again) {
    if (std::string_view(masked).substr(span.begin, span.end - span.begin) != jm::kHiddenValue) std::abort();
  }
  // What the input shows outside its hidden values.
  std::string shown;
  std::size_t from = 0;
  for (const auto& span : *spans) {
    shown.append(text.substr(from, span.begin - from));
    shown.push_back('\0');
    from = span.end;
  }
  shown.append(text.substr(from));
  for (const auto& span : *spans) {
    const auto value = text.substr(span.begin, span.end - span.begin);
    if (value.size() < 3 || value == jm::kHiddenValue || !plain(value)) continue;
    if (occurrences(masked, value) > occurrences(shown, value)) std::abort();
  }
  return 0;
}
