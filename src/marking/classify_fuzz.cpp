// Scanner input is whatever a device or client sends: classification must hold its promises for
// any bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "marking/marking.hpp"
#include "util/cp866.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_prefix(const std::vector<std::uint8_t>& raw, std::span<const std::uint8_t> input) {
  return raw.size() <= input.size() && std::equal(raw.begin(), raw.end(), input.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (const auto code = marking::parse_code(input)) {
    require(code->raw.size() <= marking::kMaxRawLength && is_prefix(code->raw, input));
    require(code->kind != marking::CodeKind::unknown && !code->value.empty());
    if (code->format == marking::MarkingFormat::Tail88 || code->format == marking::MarkingFormat::Tail44) {
      require(code->ai91_start < code->ai92_start && code->ai92_start + 2 <= code->raw.size());
    }
    require(code->code_type() <= 5);
  }
  const auto raw = marking::raw_code(input);
  require(raw.raw.size() <= marking::kMaxRawLength && is_prefix(raw.raw, input));
  require(util::cp866::encoded_length(raw.value) <= 32);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string repaired = marking::apply_layout_map(text);
  // ASCII keys (punctuation) map to ASCII, so an ASCII scan stays ASCII and keeps its length.
  if (marking::is_ascii(text)) require(marking::is_ascii(repaired) && repaired.size() == text.size());
  return 0;
}
