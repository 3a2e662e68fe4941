#pragma once
// Helpers shared by the util tests.

#include <cstdint>
#include <string_view>
#include <vector>

namespace util::testing {

// The bytes of `text` as they stand, for the byte-taking overloads under test.
inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace util::testing
