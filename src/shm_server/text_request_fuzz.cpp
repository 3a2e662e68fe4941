// A text request is written by another process: whatever its bytes, splitting it into method and
// body and reading the body as every record of the protocol must end with a record or BodyParse
// (no crash, no read outside the text, no unbounded nesting). No operation runs.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "shm_server/request_body.hpp"
#include "shm_server/text_message.hpp"

namespace {

template <class... Schemas>
void read_as_each(std::string_view body, std::tuple<Schemas...>*) {
  (static_cast<void>(tessel_service::shared_mem::read_request_body<Schemas>(body)), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.empty()) return 0;
  const auto request = tessel_service::shared_mem::split_request(text);
  read_as_each(request.body, static_cast<tessel_service::shared_mem::TextRecordSchemas*>(nullptr));
  // The body alone too, so the corpus reaches the reader without a method line.
  read_as_each(text, static_cast<tessel_service::shared_mem::TextRecordSchemas*>(nullptr));
  return 0;
}
