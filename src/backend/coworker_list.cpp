/*
 * Reads the cashiers of the session's cash box into CoworkerName values and serializes such a list
 * as JSON; get_coworkers needs a connected session, while write_json uses only its arguments.
 */
#include "backend/coworker_list.hpp"

#include <utility>

#include "docs_parser/json_write.hpp"
#include "storage/queries/coworker.hpp"

namespace backend::coworker {

boost::asio::awaitable<Result<std::vector<CoworkerName>>> get_coworkers(Backend backend) {
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  auto rows = co_await storage::coworker::queries::list_by_cashbox(backend.storage, current->cashbox_id);
  if (!rows) co_return std::unexpected(Error(std::move(rows.error())));
  std::vector<CoworkerName> out;
  // Each row yields exactly one name, so the final size is known before the loop.
  out.reserve(rows->size());
  for (auto& row : *rows) {
    // The column is NOT NULL: a row read back always has its id.
    out.push_back({row.id.value_or(0), std::move(row.firstname), std::move(row.lastname), std::move(row.middlename)});
  }
  co_return out;
}

// Builds the array by hand around ObjectWriter: a comma goes before every object but the first, so
// an empty list gives just [].
void write_json(std::string& out, const std::vector<CoworkerName>& coworkers) {
  namespace jw = docs_parser::json_write;
  using Text = jw::ValueWriter<std::optional<std::string>>;
  out.push_back('[');
  for (std::size_t i = 0; i < coworkers.size(); ++i) {
    if (i > 0) out.push_back(',');
    const auto& coworker = coworkers[i];
    jw::ObjectWriter object(out);
    jw::write_int(object.plain_key("id"), coworker.id);
    Text::write(object.plain_key("firstName"), coworker.first_name);
    Text::write(object.plain_key("lastName"), coworker.last_name);
    Text::write(object.plain_key("middleName"), coworker.middle_name);
    // Each object is closed before the next comma or the closing bracket is appended.
    object.close();
  }
  out.push_back(']');
}

}  // namespace backend::coworker
