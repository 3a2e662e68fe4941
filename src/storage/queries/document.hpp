#pragma once
// Queries of the document journal: storing a document row, finding one by its number, the
// paged document search, and the reference number of a registered document.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/document.hpp"
#include "storage/queries/query.hpp"

namespace storage::document::queries {

// Means of payment the search asks for: a document matches when it has that sum above 0;
// `Mixed` when the signs of the five sums (cash, electronic, prepay, postpay, counter) add up
// to 2 or more.
enum class PaymentKind { Cash, Electronic, Prepay, Postpay, Counter, Mixed };

// The search request. An absent field or an empty list adds no condition.
struct DocumentFilter {
  std::optional<std::int64_t> date_from;    // date_timestamp >= date_from (seconds)
  std::optional<std::int64_t> date_to;      // date_timestamp < date_to
  std::optional<std::int64_t> amount_from;  // amount_total >= amount_from (kopecks)
  std::optional<std::int64_t> amount_to;    // amount_total <= amount_to
  std::optional<std::uint32_t> fiscal_document_number;
  std::optional<std::uint32_t> shift_number;
  std::vector<std::int64_t> coworker_ids;
  std::vector<std::int64_t> operation_type_ids;
  std::vector<std::int64_t> code_ids;
  std::optional<std::string> reference_number;
  std::optional<PaymentKind> payment;
  std::int64_t limit = 0;   // > 0: at most that many rows
  std::int64_t offset = 0;  // > 0 together with a positive limit: rows skipped first

  friend bool operator==(const DocumentFilter&, const DocumentFilter&) = default;
};

struct DocumentPageItem {
  std::int64_t id = 0;
  std::string data;
  std::optional<std::uint32_t> ffd;
  std::optional<std::string> reference_number;

  friend bool operator==(const DocumentPageItem&, const DocumentPageItem&) = default;
};

struct DocumentPage {
  // The number of documents matching the conditions before limit and offset, as the rows carry
  // it; 0 when the page is empty, a page past the last match included.
  std::int64_t total_count = 0;
  std::vector<DocumentPageItem> documents;  // newest first

  friend bool operator==(const DocumentPage&, const DocumentPage&) = default;
};

// Stores `document`: an insert when its id is absent (exactly one row; the returned copy has the
// new id), else an update of the row with that id (no row: nothing changes, still success).
DbResult<Document> insert_document(Connection& conn, Document document);
QueryResult<Document> insert_document(const Storage& storage, Document document);

// The newest document (highest id) of the cash box and fiscal drive with that fiscal document
// number; absent when none.
DbResult<std::optional<Document>> find_document(Connection& conn, std::int64_t cashbox_id, std::int64_t fiscal_drive_id,
                                                std::uint32_t fiscal_document_number);
QueryResult<std::optional<Document>> find_document(const Storage& storage, std::int64_t cashbox_id,
                                                   std::int64_t fiscal_drive_id, std::uint32_t fiscal_document_number);

// Another name of find_document().
inline QueryResult<std::optional<Document>> get_document_by_number(const Storage& storage, std::int64_t cashbox_id,
                                                                   std::int64_t fiscal_drive_id,
                                                                   std::uint32_t fiscal_document_number) {
  return find_document(storage, cashbox_id, fiscal_drive_id, fiscal_document_number);
}

// A search text and its positional values. Only fixed fragments enter the text; every value of
// the filter is a bound parameter.
struct SearchStatement {
  std::string sql;
  std::vector<ParamValue> values;  // texts borrowed from the filter
};

// The one statement that defines what a search answers: the page's rows, each carrying the count
// of all matches ("count(*) over ()"). SQLite computes that count by buffering every matching
// row, stored text included, before it yields the first, so read_documents() runs the two
// statements of search_statements() instead, which answer the same rows, order and total.
SearchStatement search_statement(std::int64_t cashbox_id, const DocumentFilter& filter);

// The index the search walks: a cash box's documents in the search's order, holding the columns
// of the list conditions, so that neither skipping to the page nor counting reads a row's text.
inline constexpr std::string_view search_index = "document__search__ix";

// What read_documents() runs, in one read transaction, both through search_index with the
// conditions and values of search_statement(): the page (its rows without the count column, the
// same order, limit and offset) and, when the page is full, the count of all matches (an empty
// page counts 0; a page the matches ran out in counts its offset and rows).
struct SearchStatements {
  SearchStatement page;
  SearchStatement count;
};
SearchStatements search_statements(std::int64_t cashbox_id, const DocumentFilter& filter);

// One page of the cash box's fiscal documents (positive codes only) that match the filter,
// newest first (then the higher fiscal document number first), with the total match count.
DbResult<DocumentPage> read_documents(Connection& conn, std::int64_t cashbox_id, const DocumentFilter& filter);
QueryResult<DocumentPage> read_documents(const Storage& storage, std::int64_t cashbox_id, DocumentFilter filter);

// The reference number of the newest document (any cash box) with that fiscal document number in
// the fiscal drive of that number; absent when there is no such document or its reference number
// is NULL. A database failure is a failure, never an absent number.
DbResult<std::optional<std::string>> find_reference_number(Connection& conn, const std::string& fiscal_drive_number,
                                                           std::uint32_t fiscal_document_number);
QueryResult<std::optional<std::string>> find_reference_number(const Storage& storage, std::string fiscal_drive_number,
                                                              std::uint32_t fiscal_document_number);

}  // namespace storage::document::queries
