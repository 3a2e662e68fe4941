#pragma once
// The request of the stored-document search: its record, the reader of the body text, and the
// database filter it turns into. Apart from the service's core, so the fuzz target links it alone.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/queries/document.hpp"

namespace rest_api::storage_routes {

// The search filter the route hands to the database (limit and offset included).
using storage::document::queries::DocumentFilter;

// The body of POST /Storage/readDocuments: every field optional (missing or null = absent).
// Also read as a JSON array of the thirteen values in this order.
struct ReadDocumentsParams {
  std::optional<std::uint32_t> fiscal_document_number;      // "fiscalDocumentNumber"
  std::optional<std::uint32_t> shift_number;                // "shiftNumber"
  std::optional<std::string> time_from;                     // "timeFrom", "%d.%m.%Y"
  std::optional<std::string> time_to;                       // "timeTo", "%d.%m.%Y"
  std::optional<std::vector<std::int64_t>> operator_id;     // "operatorId"
  std::optional<std::vector<std::int64_t>> operation_type;  // "operationType"
  std::optional<std::vector<std::int64_t>> code;            // "code"
  std::optional<std::int64_t> sum_from;                     // "sumFrom", kopecks
  std::optional<std::int64_t> sum_to;                       // "sumTo", kopecks
  std::optional<std::uint32_t> payment_type;                // "paymentType", 1..6
  std::optional<std::string> reference_number;              // "referenceNumber"
  std::optional<std::uint32_t> page;                        // "page", from 1
  std::optional<std::uint32_t> items_on_page;               // "itemsOnPage"

  friend bool operator==(const ReadDocumentsParams&, const ReadDocumentsParams&) = default;
};

// Reads the body text as ReadDocumentsParams, the way the shared body readers read their records
// (white space around the value, nothing behind it; unknown keys skipped; one of the record's
// keys twice, a wrong type, a fraction or an out-of-range number refuses the whole text). The
// error is the reader's message without the client's values.
std::expected<ReadDocumentsParams, std::string> read_documents_params(std::string_view body);

// The effective page (from 1) and page size (30 unless given) of a request; 0 counts as absent.
std::uint32_t effective_page(const ReadDocumentsParams& params);
std::uint32_t effective_page_size(const ReadDocumentsParams& params);

// A "%d.%m.%Y" date (two-digit day and month, four-digit year, a real calendar date) as the Unix
// time of its midnight counted as UTC; absent for any other text.
std::optional<std::int64_t> filter_date(std::string_view text);

// The database filter of a request: dates as Unix seconds ("timeTo" as the next midnight, so the
// whole day is in), paymentType 1..6 as the payment kind, limit = page size, offset =
// (page - 1) * page size. Absent when that offset does not fit in a signed 64-bit number.
std::optional<DocumentFilter> document_filter(const ReadDocumentsParams& params);

}  // namespace rest_api::storage_routes
