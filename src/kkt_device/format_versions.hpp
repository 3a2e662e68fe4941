#pragma once
// What the document builders of the two FFD versions name alike.

#include <cstdint>
#include <string_view>

namespace kkt_device {

// The format versions' documentFormatVersion values and the builders' log targets.
namespace ffd2 {
inline constexpr std::uint32_t kFfd105 = 2;
inline constexpr std::string_view kLogTarget = "kkt_device::ffd2";
}  // namespace ffd2
namespace ffd4 {
inline constexpr std::uint32_t kFfd12 = 4;
inline constexpr std::string_view kLogTarget = "kkt_device::ffd4";
}  // namespace ffd4

}  // namespace kkt_device
