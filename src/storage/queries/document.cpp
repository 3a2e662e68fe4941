/*
 * Stores and reads fiscal documents: it inserts them, finds one by cash box, drive and document
 * number, runs a filtered and paged search, and finds a reference number by fiscal drive number.
 * Search SQL is built by appending conditions to a SearchStatement, adding each '?' and its value
 * together so the positional values stay in marker order. search_statement builds one query whose
 * rows carry a window count. search_statements builds a page query and a count query over the same
 * conditions, and read_documents runs both in one transaction. The Storage forms wrap the
 * Connection forms in storage.execute.
 */
#include "storage/queries/document.hpp"

#include <algorithm>

namespace storage::document::queries {

namespace {

// When several rows share the same cash box, drive and number, order by id desc with limit 1
// returns the newest row.
constexpr std::string_view select_by_number =
    "select id, cashbox_id, fiscal_drive_id, coworker_id, data, ffd, sent, fiscal_document_number, code_id, "
    "date_time, date_timestamp, shift_number, operation_type_id, correction_type_id, amount_cash, amount_electronic, "
    "amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, amount_nds20, amount_nds10, "
    "amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, amount_nds_calc_0, amount_without_nds, "
    "reference_number from document where cashbox_id = :cashbox_id and fiscal_drive_id = :fiscal_drive_id and "
    "fiscal_document_number = :fiscal_document_number order by id desc limit 1";

// Each case appends a condition with no '?' mark, so it adds no positional value. For Mixed,
// sign() counts each positive amount as 1, so cash 100 with electronic 50 sums to 2 and matches. A
// negative amount subtracts 1.
std::string_view payment_condition(PaymentKind kind) {
  switch (kind) {
    case PaymentKind::Cash: return " and amount_cash > 0";
    case PaymentKind::Electronic: return " and amount_electronic > 0";
    case PaymentKind::Prepay: return " and amount_prepay > 0";
    case PaymentKind::Postpay: return " and amount_postpay > 0";
    case PaymentKind::Counter: return " and amount_counter > 0";
    case PaymentKind::Mixed:
      return " and (sign(amount_cash) + sign(amount_electronic) + sign(amount_prepay) + sign(amount_postpay) + "
             "sign(amount_counter) >= 2)";
  }
  // This is reached only for a value outside the listed enumerators, and it adds no condition.
  return "";
}

template <class T>
void push_condition(SearchStatement& s, std::string_view condition, const std::optional<T>& value) {
  if (!value) return;
  s.sql += condition;
  s.values.emplace_back(*value);
}

}  // namespace

DbResult<Document> insert_document(Connection& conn, Document document) {
  if (auto r = model::save(document, conn); !r) return std::unexpected(std::move(r.error()));
  return document;
}

QueryResult<Document> insert_document(const Storage& storage, Document document) {
  return storage.execute(
      [document = std::move(document)](Connection& c) mutable { return insert_document(c, std::move(document)); });
}

DbResult<std::optional<Document>> find_document(Connection& conn, std::int64_t cashbox_id, std::int64_t fiscal_drive_id,
                                                std::uint32_t fiscal_document_number) {
  return model::query_optional<Document>(conn, select_by_number,
                                         {{":cashbox_id", cashbox_id},
                                          {":fiscal_drive_id", fiscal_drive_id},
                                          {":fiscal_document_number", fiscal_document_number}});
}

QueryResult<std::optional<Document>> find_document(const Storage& storage, std::int64_t cashbox_id,
                                                   std::int64_t fiscal_drive_id, std::uint32_t fiscal_document_number) {
  return storage.execute(
      [=](Connection& c) { return find_document(c, cashbox_id, fiscal_drive_id, fiscal_document_number); });
}

namespace detail_document_search {

// The conditions after "where cashbox_id = ? and code_id > 0", their values after the cash box id.
void push_conditions(SearchStatement& s, const DocumentFilter& filter) {
  push_condition(s, " and fiscal_document_number = ?", filter.fiscal_document_number);
  push_condition(s, " and shift_number = ?", filter.shift_number);
  push_condition(s, " and date_timestamp >= ?", filter.date_from);
  push_condition(s, " and date_timestamp < ?", filter.date_to);
  // The IN lists follow the scalar conditions, so their values must be pushed in this same order
  // after the scalar values.
  push_in_condition(s.sql, s.values, "coworker_id", filter.coworker_ids);
  push_in_condition(s.sql, s.values, "operation_type_id", filter.operation_type_ids);
  push_in_condition(s.sql, s.values, "code_id", filter.code_ids);
  push_condition(s, " and amount_total >= ?", filter.amount_from);
  push_condition(s, " and amount_total <= ?", filter.amount_to);
  if (filter.payment) s.sql += payment_condition(*filter.payment);
  if (filter.reference_number) {
    s.sql += " and reference_number = ?";
    s.values.emplace_back(std::string_view(*filter.reference_number));
  }
}

// The ordering goes after every condition and before paging. A limit of 0 or below returns all
// rows and ignores the offset, and the offset is added only after a positive limit.
void push_order_and_paging(SearchStatement& s, const DocumentFilter& filter) {
  s.sql += " order by date_timestamp desc, fiscal_document_number desc";
  if (filter.limit > 0) {
    s.sql += " limit ?";
    s.values.emplace_back(filter.limit);
    if (filter.offset > 0) {
      s.sql += " offset ?";
      s.values.emplace_back(filter.offset);
    }
  }
}

// The cash box value is pushed first because its '?' is the first marker. code_id > 0 is always
// part of the filter.
SearchStatement search_with(std::string_view head, std::int64_t cashbox_id, const DocumentFilter& filter) {
  SearchStatement s;
  s.sql = head;
  s.sql += " where cashbox_id = ? and code_id > 0";
  s.values.emplace_back(cashbox_id);
  push_conditions(s, filter);
  return s;
}

}  // namespace detail_document_search

// count(*) over () is computed before the limit, so each row of the page carries the total number
// of matches.
SearchStatement search_statement(std::int64_t cashbox_id, const DocumentFilter& filter) {
  auto s = detail_document_search::search_with(
      "select id, data, ffd, reference_number, count(*) over () as total_count\n"
      "        from document",
      cashbox_id, filter);
  detail_document_search::push_order_and_paging(s, filter);
  return s;
}

SearchStatements search_statements(std::int64_t cashbox_id, const DocumentFilter& filter) {
  // In SQLite, INDEXED BY makes preparing the statement fail if the planner cannot use the named
  // index.
  const std::string from = std::string(" from document indexed by ") + std::string(search_index);
  // The count statement shares the page's conditions and values but gets no ordering or paging, so
  // it counts every match.
  SearchStatements out{detail_document_search::search_with("select id, data, ffd, reference_number" + from, cashbox_id, filter),
                       detail_document_search::search_with("select count(*)" + from, cashbox_id, filter)};
  detail_document_search::push_order_and_paging(out.page, filter);
  return out;
}

DbResult<DocumentPage> read_documents(Connection& conn, std::int64_t cashbox_id, const DocumentFilter& filter) {
  const auto search = search_statements(cashbox_id, filter);
  // One snapshot for both statements: the total is the count of the rows the page was cut from.
  return in_transaction(conn, [&](Connection& c) -> DbResult<DocumentPage> {
    // Only the page statement is prepared here. The count query runs only when a full page leaves
    // the total unknown.
    auto st = c.prepare(search.page.sql);
    if (!st) return std::unexpected(std::move(st.error()));
    if (auto b = st->bind_positional(search.page.values); !b) return std::unexpected(std::move(b.error()));
    DocumentPage page;
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(std::move(row.error()));
      // step() yields false once the rows run out, which ends the loop.
      if (!*row) break;
      DocumentPageItem item;
      auto id = st->get<std::int64_t>(0);
      if (!id) return std::unexpected(std::move(id.error()));
      item.id = *id;
      auto data = st->get<std::string>(1);
      if (!data) return std::unexpected(std::move(data.error()));
      item.data = std::move(*data);
      auto ffd = st->get<std::optional<std::uint32_t>>(2);
      if (!ffd) return std::unexpected(std::move(ffd.error()));
      item.ffd = *ffd;
      auto reference_number = st->get<std::optional<std::string>>(3);
      if (!reference_number) return std::unexpected(std::move(reference_number.error()));
      item.reference_number = std::move(*reference_number);
      page.documents.push_back(std::move(item));
    }
    // An empty page counts 0, a page past the last match included. A page without a limit, or
    // one the matches ran out in, tells the count itself.
    const auto rows = static_cast<std::int64_t>(page.documents.size());
    if (rows == 0) return page;
    if (filter.limit <= 0) {
      page.total_count = rows;
      return page;
    }
    if (rows < filter.limit) {
      // With limit 10, offset 20 and 7 rows, the total is 20 + 7 = 27. A negative offset counts as
      // 0.
      page.total_count = std::max<std::int64_t>(filter.offset, 0) + rows;
      return page;
    }
    // A full page (for example limit 10 and 10 rows) may have more matches beyond it, so the count
    // statement is run in the same transaction.
    auto total = storage::queries::first_integer(c, search.count.sql, search.count.values);
    if (!total) return std::unexpected(std::move(total.error()));
    page.total_count = *total;
    return page;
  });
}

QueryResult<DocumentPage> read_documents(const Storage& storage, std::int64_t cashbox_id, DocumentFilter filter) {
  return storage.execute(
      [cashbox_id, filter = std::move(filter)](Connection& c) { return read_documents(c, cashbox_id, filter); });
}

DbResult<std::optional<std::string>> find_reference_number(Connection& conn, const std::string& fiscal_drive_number,
                                                           std::uint32_t fiscal_document_number) {
  auto st = conn.prepare(
      "select d.reference_number from document d join fiscal_drive f on f.id = d.fiscal_drive_id where f.number = ? "
      "and d.fiscal_document_number = ? order by d.id desc");
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_positional({fiscal_drive_number, fiscal_document_number}); !b)
    return std::unexpected(std::move(b.error()));
  // A failing step is reported: the caller must not answer "no reference number" when it could
  // not look.
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // No row gives an empty optional. A row whose reference_number is NULL also gives an empty
  // optional through get<optional>, so the two cases look the same to the caller.
  if (!*row) return std::optional<std::string>();
  return st->get<std::optional<std::string>>(0);
}

QueryResult<std::optional<std::string>> find_reference_number(const Storage& storage, std::string fiscal_drive_number,
                                                              std::uint32_t fiscal_document_number) {
  return storage.execute([number = std::move(fiscal_drive_number), fiscal_document_number](Connection& c) {
    return find_reference_number(c, number, fiscal_document_number);
  });
}

}  // namespace storage::document::queries
