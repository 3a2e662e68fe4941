/*
 * Answers the Storage group's catalogue commands: the dictionary reads, the goods tree, the
 * cashier list, the reference-number lookup and the good and group edits. Reads await a backend
 * lookup and turn its result into one reply text; dictionary rows pass through entry into
 * DictionaryEntry values that write_dictionary_reply renders. Each edit parses the body first and
 * answers the parse error's envelope without calling the backend. Otherwise it maps the parsed
 * request onto a storage edit and wraps the backend's boolean outcome with done_reply.
 */
#include "rest_api/storage_routes/catalogue.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "backend/coworker_list.hpp"
#include "backend/document/reference_number.hpp"
#include "backend/good/catalogue.hpp"
#include "backend/response.hpp"
#include "rest_api/common.hpp"
#include "rest_api/common/readers.hpp"
#include "rest_api/common/writers.hpp"
#include "rest_api/storage_routes/reference_arguments.hpp"
#include "util/log.hpp"

namespace rest_api::storage_routes {

namespace detail_catalogue_route {

using Entries = std::vector<DictionaryEntry>;

// Unit rows carry a text value and no number. fractional is true only when the stored flag is
// exactly 1, so 0 and 2 both read as false.
DictionaryEntry entry(backend::good::UnitRow row) {
  return {row.id, std::move(row.value), std::nullopt, std::move(row.name), row.fractional == 1};
}

// The other dictionaries carry only the numeric value and leave the unit-only fields empty.
DictionaryEntry entry(backend::good::DictionaryRow row) {
  return {row.id, std::nullopt, row.value, std::move(row.name), std::nullopt};
}

// A failure's error is handed on as an unexpected value. Otherwise the rows are converted in
// order, with room reserved once from the row count.
template <class Row>
std::string dictionary_reply(backend::Result<std::vector<Row>> rows) {
  if (!rows) return write_dictionary_reply(std::unexpected(std::move(rows.error())));
  Entries entries;
  entries.reserve(rows->size());
  for (auto& row : *rows) entries.push_back(entry(std::move(row)));
  return write_dictionary_reply(std::optional<Entries>(std::move(entries)));
}

// {"status":"ok","response":true}, or the error envelope.
std::string done_reply(backend::Result<bool> result) {
  // A failed backend call gives the error envelope; a success puts the backend's boolean as the
  // response.
  if (!result) return backend::response::reply(std::move(result.error()));
  return backend::response::reply_json_typed(backend::response::Ok<bool>{std::nullopt, *result});
}

std::string unreadable_reply(backend::Error error) { return backend::response::reply(std::move(error)); }

// Maps the request's names onto the storage ones: groupId becomes the parent, productType the
// kind, taxationTypes the sno, sum the cost, extraSum the markup, purchase the purchase cost,
// provider the supplier, paymentAgent the agent, article the code and productCode the barcode.
// Only the three text fields are moved.
storage::good::GoodEdit good_edit(common::GoodCU body) {
  storage::good::GoodEdit edit;
  edit.id = body.id;
  edit.parent_id = body.groupId;
  edit.kind_id = body.productType;
  edit.unit_id = body.unit;
  edit.sno_id = body.taxationTypes;
  edit.nds_id = body.nds;
  edit.cost = body.sum;
  edit.markup = body.extraSum;
  edit.purchase_cost = body.purchase;
  edit.supplier_id = body.provider;
  edit.agent_id = body.paymentAgent;
  edit.name = std::move(body.name);
  edit.code = std::move(body.article);
  edit.barcode = std::move(body.productCode);
  return edit;
}

// Groups keep the same mapping: the id, groupId as the parent, then the moved name.
storage::good::GroupEdit group_edit(common::GoodGroupCU body) { return {body.id, body.groupId, std::move(body.name)}; }

// About the size of one node's JSON text with every column set.
constexpr std::size_t kNodeBytes = 320;

// The level check keeps the message out of the formatter when debug output is off.
void log_debug(std::string_view message) {
  auto& log = util::log::get("rest_api::storage_routes");
  if (log.should_log(spdlog::level::debug)) log.debug("{}", message);
}

}  // namespace detail_catalogue_route

boost::asio::awaitable<GetAnswer> read_good_measures(backend::Backend backend, std::string) {
  co_return detail_catalogue_route::dictionary_reply(co_await backend::good::get_units(std::move(backend)));
}

boost::asio::awaitable<GetAnswer> read_good_types(backend::Backend backend, std::string) {
  co_return detail_catalogue_route::dictionary_reply(co_await backend::good::get_kinds(std::move(backend)));
}

boost::asio::awaitable<GetAnswer> read_nds(backend::Backend backend, std::string) {
  co_return detail_catalogue_route::dictionary_reply(co_await backend::good::get_nds_rates(std::move(backend)));
}

boost::asio::awaitable<GetAnswer> read_sno(backend::Backend backend, std::string) {
  co_return detail_catalogue_route::dictionary_reply(co_await backend::good::get_taxation_systems(std::move(backend)));
}

boost::asio::awaitable<GetAnswer> read_agent_types(backend::Backend backend, std::string) {
  co_return detail_catalogue_route::dictionary_reply(co_await backend::good::get_agent_types(std::move(backend)));
}

boost::asio::awaitable<GetAnswer> read_goods(backend::Backend backend, std::string) {
  auto tree = co_await backend::good::get_goods(std::move(backend));
  // A failed tree lookup answers the error envelope before any room is reserved.
  if (!tree) co_return backend::response::reply(std::move(tree.error()));
  // A catalogue's text runs to megabytes: written once into its final place, room made ahead.
  std::string text;
  // Example: a tree of 1,000 nodes reserves 320 × 1,000 + 64 = 320,064 bytes. The extra 64 covers
  // the envelope's opening and closing brace.
  text.reserve(detail_catalogue_route::kNodeBytes * tree->node_count() + 64);
  text = R"({"status":"ok","response":)";
  // The opening goes in first, the tree is appended, then the closing brace, giving
  // {"status":"ok","response":<tree>}.
  backend::good::write_json(text, *tree);
  text.push_back('}');
  co_return std::move(text);  // megabytes: never copied on the way out
}

boost::asio::awaitable<GetAnswer> read_coworkers(backend::Backend backend, std::string) {
  auto coworkers = co_await backend::coworker::get_coworkers(std::move(backend));
  // Same two steps as the other list replies: the cashiers' JSON into a scratch text, then wrapped
  // as the response.
  if (!coworkers) co_return backend::response::reply(std::move(coworkers.error()));
  std::string response;
  backend::coworker::write_json(response, *coworkers);
  std::string text;
  backend::response::write_ok_object(text, std::nullopt, response);
  co_return text;
}

boost::asio::awaitable<GetAnswer> document_get_reference_number(backend::Backend backend, std::string arguments) {
  auto read = read_reference_arguments(arguments);
  // The argument reader has three outcomes: no numbers, a piece that does not parse, or the named
  // numbers. The first two answer 400, each after a debug line naming its cause.
  if (std::holds_alternative<NoDocumentNumber>(read)) {
    detail_catalogue_route::log_debug("no fs number or doc number");
    co_return common::bad_request_reply();
  }
  if (const auto* bad = std::get_if<BadDocumentNumber>(&read)) {
    detail_catalogue_route::log_debug("cannot parse document number '" + bad->piece + "'");
    co_return common::bad_request_reply();
  }
  auto& named = std::get<ReferenceArguments>(read);
  // The drive number is moved into the lookup and the document number passed as read.
  // write_ok_reply turns the lookup's result into the reply.
  co_return common::write_ok_reply(co_await backend::document::get_reference_number(
      std::move(backend), std::move(named.fiscal_drive_number), named.fiscal_document_number));
}

boost::asio::awaitable<std::string> create_good(backend::Backend backend, std::string body) {
  using namespace detail_catalogue_route;
  // Parsing comes before any backend call, so a malformed body never reaches storage. The five
  // handlers below keep the same shape.
  auto read = common::parse_good(body);
  if (!read) co_return unreadable_reply(std::move(read.error()));
  co_return done_reply(co_await backend::good::create_good(std::move(backend), good_edit(std::move(*read))));
}

boost::asio::awaitable<std::string> update_good(backend::Backend backend, std::string body) {
  using namespace detail_catalogue_route;
  auto read = common::parse_good(body);
  if (!read) co_return unreadable_reply(std::move(read.error()));
  co_return done_reply(co_await backend::good::update_good(std::move(backend), good_edit(std::move(*read))));
}

boost::asio::awaitable<std::string> delete_good(backend::Backend backend, std::string body) {
  using namespace detail_catalogue_route;
  // Deletes need just the id, read with parse_only_id.
  auto read = common::parse_only_id(body);
  if (!read) co_return unreadable_reply(std::move(read.error()));
  co_return done_reply(co_await backend::good::delete_good(std::move(backend), read->id));
}

boost::asio::awaitable<std::string> create_good_group(backend::Backend backend, std::string body) {
  using namespace detail_catalogue_route;
  // Groups follow the good handlers, with parse_good_group and group_edit in place of the good's
  // parser and mapping.
  auto read = common::parse_good_group(body);
  if (!read) co_return unreadable_reply(std::move(read.error()));
  co_return done_reply(co_await backend::good::create_group(std::move(backend), group_edit(std::move(*read))));
}

boost::asio::awaitable<std::string> update_good_group(backend::Backend backend, std::string body) {
  using namespace detail_catalogue_route;
  auto read = common::parse_good_group(body);
  if (!read) co_return unreadable_reply(std::move(read.error()));
  co_return done_reply(co_await backend::good::update_group(std::move(backend), group_edit(std::move(*read))));
}

boost::asio::awaitable<std::string> delete_good_group(backend::Backend backend, std::string body) {
  using namespace detail_catalogue_route;
  // Same id-only read as deleting a good, but the backend removes a group.
  auto read = common::parse_only_id(body);
  if (!read) co_return unreadable_reply(std::move(read.error()));
  co_return done_reply(co_await backend::good::delete_group(std::move(backend), read->id));
}

}  // namespace rest_api::storage_routes
