/*
 * Reads the body of the stored-document search and turns it into the database filter. ParamsSchema
 * pairs the thirteen record fields with their JSON keys, and read_documents_params hands it to the
 * shared body reader. effective_page and effective_page_size fold absent or 0 into page 1 and size
 * 30. filter_date reads strict DD.MM.YYYY dates as UTC midnight seconds. document_filter combines
 * these, computing the offset in unsigned 64 bits and giving no filter when it passes the signed
 * range.
 */
#include "rest_api/storage_routes/search_request.hpp"

#include <chrono>
#include <limits>
#include <tuple>
#include <utility>

#include "docs_parser/json_read.hpp"
#include "docs_parser/repeats.hpp"
#include "docs_parser/strict_json.hpp"
#include "rest_api/common/body_reader.hpp"

namespace rest_api::storage_routes {

namespace detail_search_request {

namespace json_read = docs_parser::json_read;
using storage::document::queries::PaymentKind;

// The field order is also the position order of the array form. name appears in the reader's
// messages, as in "expected struct ReadDocumentsParams with 13 elements".
struct ParamsSchema {
  using Record = ReadDocumentsParams;
  static constexpr std::string_view name = "ReadDocumentsParams";
  static constexpr auto fields = std::tuple{
      json_read::field<&Record::fiscal_document_number>("fiscalDocumentNumber"),
      json_read::field<&Record::shift_number>("shiftNumber"),
      json_read::field<&Record::time_from>("timeFrom"),
      json_read::field<&Record::time_to>("timeTo"),
      json_read::field<&Record::operator_id>("operatorId"),
      json_read::field<&Record::operation_type>("operationType"),
      json_read::field<&Record::code>("code"),
      json_read::field<&Record::sum_from>("sumFrom"),
      json_read::field<&Record::sum_to>("sumTo"),
      json_read::field<&Record::payment_type>("paymentType"),
      json_read::field<&Record::reference_number>("referenceNumber"),
      json_read::field<&Record::page>("page"),
      json_read::field<&Record::items_on_page>("itemsOnPage"),
  };
};

constexpr std::uint32_t default_page_size = 30;
constexpr std::int64_t seconds_per_day = 86400;

// 0, 7 and above give no kind, so the filter's payment stays absent rather than the request being
// refused.
std::optional<PaymentKind> payment_kind(std::optional<std::uint32_t> type) {
  if (!type) return std::nullopt;
  switch (*type) {
    case 1: return PaymentKind::Cash;
    case 2: return PaymentKind::Electronic;
    case 3: return PaymentKind::Mixed;
    case 4: return PaymentKind::Prepay;
    case 5: return PaymentKind::Postpay;
    case 6: return PaymentKind::Counter;
    default: return std::nullopt;
  }
}

// The decimal number of `count` ASCII digits at `at`; absent when any of them is no digit.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

}  // namespace detail_search_request

std::expected<ReadDocumentsParams, std::string> read_documents_params(std::string_view body) {
  using detail_search_request::ParamsSchema;
  return common::read_body<ParamsSchema>(body);
}

std::uint32_t effective_page(const ReadDocumentsParams& params) {
  // value_or(0) folds absent and 0 into one case, and both give page 1.
  return params.page.value_or(0) != 0 ? *params.page : 1;
}

std::uint32_t effective_page_size(const ReadDocumentsParams& params) {
  return params.items_on_page.value_or(0) != 0 ? *params.items_on_page : detail_search_request::default_page_size;
}

std::optional<std::int64_t> filter_date(std::string_view text) {
  using detail_search_request::digits;
  // The parts sit at fixed positions, so "5.03.2022" or " 15.03.2022" fail here on length alone.
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
  const auto day = digits(text, 0, 2);
  const auto month = digits(text, 3, 2);
  const auto year = digits(text, 6, 4);
  if (!day || !month || !year) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                         std::chrono::day(*day)};
  // ok() rejects day or month 0, month 13, 31.04, and 29.02 outside leap years such as 2023 or
  // 1900.
  if (!date.ok()) return std::nullopt;
  // Days since 1970-01-01 times 86400. For example, 15.03.2022 is day 19066, giving 1647302400,
  // and 31.12.1969 is day -1, giving -86400.
  return std::int64_t{std::chrono::sys_days(date).time_since_epoch().count()} * detail_search_request::seconds_per_day;
}

std::optional<DocumentFilter> document_filter(const ReadDocumentsParams& params) {
  const std::uint64_t page = effective_page(params);
  const std::uint64_t size = effective_page_size(params);
  // Both are below 2^32, so the product cannot wrap in 64 bits; it may pass the signed range.
  const std::uint64_t offset = (page - 1) * size;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;

  DocumentFilter filter;
  if (params.time_from) filter.date_from = filter_date(*params.time_from);
  if (params.time_to) {
    // Adding a day makes the bound the following midnight, so "15.03.2022" gives 1647388800. An
    // unreadable date leaves the bound absent instead of refusing the request.
    if (auto midnight = filter_date(*params.time_to)) filter.date_to = *midnight + detail_search_request::seconds_per_day;
  }
  filter.amount_from = params.sum_from;
  filter.amount_to = params.sum_to;
  filter.fiscal_document_number = params.fiscal_document_number;
  filter.shift_number = params.shift_number;
  filter.coworker_ids = params.operator_id.value_or(std::vector<std::int64_t>{});
  filter.operation_type_ids = params.operation_type.value_or(std::vector<std::int64_t>{});
  filter.code_ids = params.code.value_or(std::vector<std::int64_t>{});
  filter.reference_number = params.reference_number;
  filter.payment = detail_search_request::payment_kind(params.payment_type);
  // size is at most 4294967295, so the signed cast keeps it exact. The offset was range-checked
  // above.
  filter.limit = static_cast<std::int64_t>(size);
  filter.offset = static_cast<std::int64_t>(offset);
  return filter;
}

}  // namespace rest_api::storage_routes
