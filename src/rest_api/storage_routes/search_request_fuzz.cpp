// Fuzz target of the document search's body reader (object and array forms) and of the filter
// built from what it reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "docs_parser/json_write.hpp"
#include "rest_api/storage_routes/search_request.hpp"

namespace rest_api::storage_routes::detail_search_request_fuzz {

namespace json_write = docs_parser::json_write;

// Writes one optional member the way the reader takes it back: absent as null, a text through
// json_write::write_string, an id list as a JSON array of integers, and any other integer as
// signed or unsigned by T. The string and vector branches must come before the std::is_signed_v
// test, because neither type is signed and the last branch would otherwise call write_uint on
// them.
template <class T>
void write_value(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    json_write::write_string(out, *value);
  } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
    out.push_back('[');
    for (std::size_t i = 0; i < value->size(); ++i) {
      if (i != 0) out.push_back(',');
      json_write::write_int(out, (*value)[i]);
    }
    out.push_back(']');
  } else if constexpr (std::is_signed_v<T>) {
    json_write::write_int(out, *value);
  } else {
    json_write::write_uint(out, *value);
  }
}

// The record written back in one of its two forms.
std::string written(const ReadDocumentsParams& p, bool as_array) {
  // Both forms write the members in one fixed order. In the array form that order alone names
  // them, so it must match the reader's positions: the service test's array body puts timeFrom
  // third and page and itemsOnPage last.
  std::string out(1, as_array ? '[' : '{');
  bool first = true;
  const auto member = [&](std::string_view key, const auto& value) {
    if (!first) out.push_back(',');
    first = false;
    if (!as_array) {
      json_write::write_string(out, key);
      out.push_back(':');
    }
    write_value(out, value);
  };
  member("fiscalDocumentNumber", p.fiscal_document_number);
  member("shiftNumber", p.shift_number);
  member("timeFrom", p.time_from);
  member("timeTo", p.time_to);
  member("operatorId", p.operator_id);
  member("operationType", p.operation_type);
  member("code", p.code);
  member("sumFrom", p.sum_from);
  member("sumTo", p.sum_to);
  member("paymentType", p.payment_type);
  member("referenceNumber", p.reference_number);
  member("page", p.page);
  member("itemsOnPage", p.items_on_page);
  out.push_back(as_array ? ']' : '}');
  return out;
}

// Accepted params must survive a write and a second read in both forms, and paging must never give
// zero. document_filter must agree with them: a filter exists just when the offset fits in
// std::int64_t, and its limit, offset, date bounds and payment then match.
void check(const ReadDocumentsParams& params) {
  // Both forms of what was read read back the same.
  for (bool as_array : {false, true}) {
    auto again = read_documents_params(written(params, as_array));
    if (!again || !(*again == params)) std::abort();
  }
  const std::uint64_t page = effective_page(params);
  const std::uint64_t size = effective_page_size(params);
  if (page == 0 || size == 0) std::abort();
  const auto filter = document_filter(params);
  // (page - 1) * size in unsigned 64 bits: page 4294967295 with size 2 gives 8589934588, which
  // fits. With size 4294967295 it gives about 1.8e19, above INT64_MAX (about 9.2e18), so no filter
  // may be built.
  const bool fits = (page - 1) * size <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (filter.has_value() != fits) std::abort();
  if (!filter) return;
  if (filter->limit != static_cast<std::int64_t>(size) || filter->offset < 0 ||
      static_cast<std::uint64_t>(filter->offset) != (page - 1) * size)
    std::abort();
  // A date bound is a midnight; "timeTo" the one after its day.
  if (filter->date_from && (*filter->date_from % 86400 != 0 || filter_date(*params.time_from) != filter->date_from))
    std::abort();
  if (filter->date_to && (*filter->date_to % 86400 != 0 || *filter_date(*params.time_to) + 86400 != *filter->date_to))
    std::abort();
  // An absent optional payment_type compares false with 1u, so an absent type and a type of 7 both
  // demand no payment filter.
  if (filter->payment.has_value() != (params.payment_type >= 1u && params.payment_type <= 6u)) std::abort();
}

}  // namespace rest_api::storage_routes::detail_search_request_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes are viewed with their size, so embedded NULs and non-UTF-8 input reach the reader;
  // only bodies it accepts go on to check.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto params = rest_api::storage_routes::read_documents_params(body);
  if (params) rest_api::storage_routes::detail_search_request_fuzz::check(*params);
  return 0;
}
