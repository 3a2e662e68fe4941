// Fuzz target of the interface 3.4 command reader: any text gives a command or a refusal, never a
// crash; a command carries the record of its own number's shape, and its refusal quotes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/v3004/command.hpp"

namespace tessel_service::api::detail_fuzz {

// The variant index each command's record must have.
constexpr std::size_t kShapes[kCommandCount] = {0, 0, 1, 0, 2, 0, 2, 3, 4, 4, 5, 6, 7, 8, 4, 9, 4, 4, 2, 2, 2, 2, 4, 2, 10};

}  // namespace tessel_service::api::detail_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessel_service::api;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto command = read_command(text);
  if (command) {
    const auto number = static_cast<std::size_t>(command->number);
    if (number >= kCommandCount) std::abort();
    if (command->data.index() != detail_fuzz::kShapes[number]) std::abort();
  } else if (command.error().empty()) {
    std::abort();
  }
  return 0;
}
