// Fuzz target of the shared request body readers. The first byte picks the reader, the rest is
// the body. Every body gives the record or an explanation, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docs_parser/strict_json.hpp"
#include "rest_api/common/body_records.hpp"

namespace rest_api::common::body_records_fuzz {

// A read record stands for a body that is JSON (object or array) with nothing after it, so the
// same body with a non-blank character appended no longer reads.
template <class T, class Reader>
void check(Reader read, std::string_view body) {
  const BodyRecord<T> record = read(body);
  if (!record) {
    if (record.error().empty()) std::abort();
    return;
  }
  const auto parsed = docs_parser::parse_strict_json_text(body);
  if (!parsed || !(parsed->value.is_object() || parsed->value.is_array())) std::abort();
  if (read(std::string(body) + "x")) std::abort();
  // Reading is a function of the body alone.
  if (!(read(body) == record)) std::abort();
}

}  // namespace rest_api::common::body_records_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rest_api::common;
  using body_records_fuzz::check;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: check<GoodCU>(read_good, body); break;
    case 1: check<OnlyId>(read_only_id, body); break;
    case 2: check<GoodGroupCU>(read_good_group, body); break;
    case 3: check<Pair>(read_pair, body); break;
    case 4: check<OfdAddress>(read_ofd_address, body); break;
    default: check<CheckRequest>(read_marking_check, body); break;
  }
  return 0;
}
