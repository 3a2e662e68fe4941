// Fuzz target of the add-in's reply reader: the first byte picks the payload type, the rest is the
// reply text. Any text is read or refused without a crash, and a text that is read reads the
// same a second time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ormix_tessel_ext/reply.hpp"

namespace {

using namespace ormix_tessel_ext::client_3_4;

template <class Payload>
void read_twice(std::string_view text) {
  auto first = read_reply<Payload>(text);
  auto second = read_reply<Payload>(text);
  if (first.has_value() != second.has_value()) std::abort();
  if (first && first->form.index() != second->form.index()) std::abort();
}

using Reader = void (*)(std::string_view);
constexpr Reader kReaders[] = {
    read_twice<Unit>,
    read_twice<std::string>,
    read_twice<GetVersionResponse>,
    read_twice<GetParametersResponse>,
    read_twice<OpenResponse>,
    read_twice<GetKktDataResponse>,
    read_twice<ShiftResponseV3>,
    read_twice<ProcessReceiptResponseV3>,
    read_twice<GetCurrentStatusResponseV3>,
    read_twice<ReportCurrentStatusOfSettlementsResponseV3>,
    read_twice<GetLineLengthResponse>,
    read_twice<RequestKMResponse>,
    read_twice<GetProcessingKMResultResponse>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto reader = kReaders[data[0] % std::size(kReaders)];
  reader(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
