// Fuzz target of the strict XML reader: any text gives events or an error, never a crash; the
// events nest (every end closes the latest open start of the same name, nothing stays open).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/data/common/xml_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessel_service::api::data::common;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto events = read_xml_events(text);
  if (!events) {
    if (events.error().text.empty()) std::abort();
    return 0;
  }
  if (events->empty()) std::abort();
  std::vector<std::string> open;
  for (const auto& event : *events) {
    if (event.start) {
      if (!open.empty() || &event == &events->front()) {
        open.push_back(event.name);
      } else {
        std::abort();  // a second root
      }
    } else {
      if (open.empty() || open.back() != event.name) std::abort();
      open.pop_back();
    }
  }
  if (!open.empty()) std::abort();
  return 0;
}
