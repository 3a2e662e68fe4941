/*
 * Reads the dictionaries (units, kinds, VAT rates, taxation systems, agent types) and the session
 * cash box's goods tree, and creates, edits and deletes goods and groups. Goods and groups share
 * one row type and are told apart only by type_id: a row whose type_id equals
 * good_type_id(storage, true) is a group. Each edit first asks the session for the cash box, then
 * checks its rules, refusing with a business Error that carries one of the texts below, and only
 * then writes. Storage failures pass through unchanged as an Error. Updates copy the stored row,
 * apply the edit and write only when the row changed.
 */
#include "backend/good/catalogue.hpp"

#include <string_view>
#include <utility>

namespace backend::good {

namespace detail_catalogue {

namespace gq = storage::good::queries;

// The rule texts of the edits.
constexpr std::string_view kParentNotFound = "Не найдена родительская группа товаров";
constexpr std::string_view kEditedGoodIdMissing = "Не определен идентификатор редактируемого товара";
constexpr std::string_view kEditedGoodNotFound = "Не найден редактируемый товар";
constexpr std::string_view kGoodInItself = "Товар не может быть помещен сам в себя";
constexpr std::string_view kGoodTargetNotFound = "Не найдена группа, в которую помещается товар";
constexpr std::string_view kGoodTargetNotGroup = "Товар может быть помещен только в группу товаров";
constexpr std::string_view kDeletedGoodIdMissing = "Не определен идентификатор удаляемого товара";
constexpr std::string_view kDeletedGoodNotFound = "Не найден удаляемый товар";
constexpr std::string_view kGroupNotGood = "Передан идентификатор группы, а не товара";
constexpr std::string_view kEditedGroupIdMissing = "Не определен идентификатор редактируемой группы товаров";
constexpr std::string_view kEditedGroupNotFound = "Не найдена редактируемая группа товаров";
constexpr std::string_view kGroupInItself = "Группа товаров не может быть родительской для самой себя";
constexpr std::string_view kGroupTargetNotGroup = "Группа товар может быть помещена только в другую группу товаров";
constexpr std::string_view kDeletedGroupIdMissing = "Не определен идентификатор удаляемой группы";
constexpr std::string_view kDeletedGroupNotFound = "Не найдена удаляемая группа";
constexpr std::string_view kGoodNotGroup = "Передан идентификатор товара, а не группы";

// Wraps a rule text as a business error. This keeps rule refusals apart from the storage failures
// that failed wraps.
std::unexpected<Error> refused(std::string_view text) { return std::unexpected(Error::business(text)); }

// Moves the error out of `result`, so the caller must not read that error again.
template <class T>
std::unexpected<Error> failed(std::expected<T, storage::Error>& result) {
  return std::unexpected(Error(std::move(result.error())));
}

// Awaits the query passed in and turns a storage error into an Error, returning the rows as they
// come.
template <class T>
boost::asio::awaitable<Result<std::vector<T>>> rows_of(storage::QueryResult<std::vector<T>> query) {
  auto rows = co_await std::move(query);
  if (!rows) co_return failed(rows);
  co_return std::move(*rows);
}

// Writes `row` (a new one without an id, else the stored one replaced).
boost::asio::awaitable<Result<bool>> save(const Backend& backend, storage::good::Good row) {
  auto saved = co_await gq::insert_good(backend.storage, std::move(row));
  if (!saved) co_return failed(saved);
  co_return true;
}

// Writes `row` when it differs from the stored `before`; an edit that changes nothing writes nothing.
boost::asio::awaitable<Result<bool>> save_if_changed(Backend backend, storage::good::Good row,
                                                     const storage::good::Good& before) {
  // Compares whole rows, so any changed field leads to a write.
  if (row == before) co_return true;
  co_return co_await save(backend, std::move(row));
}

// Row `id` of cash box `cashbox_id`; `not_found` when the cash box has no such row.
boost::asio::awaitable<Result<storage::good::Good>> stored_good(const Backend& backend, std::int64_t cashbox_id,
                                                                std::int64_t id, std::string_view not_found) {
  auto found = co_await gq::get_good(backend.storage, cashbox_id, id);
  if (!found) co_return failed(found);
  // A missing row becomes a rule refusal carrying `not_found`, not a storage error. The lookup is
  // scoped to `cashbox_id`, so a row of another cash box also counts as missing.
  if (!*found) co_return refused(not_found);
  co_return std::move(**found);
}

// Whether row `id` of the connected cash box is a group: the step both deletions begin with.
// `not_found` when the cash box has no such row.
boost::asio::awaitable<Result<bool>> is_stored_group(const Backend& backend, std::int64_t id,
                                                     std::string_view not_found) {
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  auto found = co_await stored_good(backend, current->cashbox_id, id, not_found);
  if (!found) co_return std::unexpected(std::move(found.error()));
  // The group type id is looked up on every call, not cached.
  auto folder = co_await gq::good_type_id(backend.storage, true);
  if (!folder) co_return failed(folder);
  co_return found->type_id == *folder;
}

}  // namespace detail_catalogue

// These dictionary reads check no session and are not scoped to a cash box.
boost::asio::awaitable<Result<std::vector<UnitRow>>> get_units(Backend backend) {
  return detail_catalogue::rows_of(detail_catalogue::gq::list_units(backend.storage));
}

boost::asio::awaitable<Result<std::vector<DictionaryRow>>> get_kinds(Backend backend) {
  return detail_catalogue::rows_of(detail_catalogue::gq::list_kinds(backend.storage));
}

boost::asio::awaitable<Result<std::vector<DictionaryRow>>> get_nds_rates(Backend backend) {
  return detail_catalogue::rows_of(detail_catalogue::gq::list_nds(backend.storage));
}

boost::asio::awaitable<Result<std::vector<DictionaryRow>>> get_taxation_systems(Backend backend) {
  return detail_catalogue::rows_of(detail_catalogue::gq::list_sno(backend.storage));
}

boost::asio::awaitable<Result<std::vector<DictionaryRow>>> get_agent_types(Backend backend) {
  return detail_catalogue::rows_of(storage::agent::queries::list_agent_types(backend.storage));
}

boost::asio::awaitable<Result<GoodsTree>> get_goods(Backend backend) {
  using namespace detail_catalogue;
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  // The group type id is fetched first, so goods_tree can tell groups from goods among the rows.
  auto folder = co_await gq::good_type_id(backend.storage, true);
  if (!folder) co_return failed(folder);
  auto rows = co_await gq::list_goods(backend.storage, current->cashbox_id);
  if (!rows) co_return failed(rows);
  co_return goods_tree(std::move(*rows), *folder);
}

boost::asio::awaitable<Result<bool>> create_good(Backend backend, storage::good::GoodEdit edit) {
  using namespace detail_catalogue;
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  if (edit.parent_id) {
    auto parent = co_await stored_good(backend, current->cashbox_id, *edit.parent_id, kParentNotFound);
    if (!parent) co_return std::unexpected(std::move(parent.error()));
  }
  auto good_type = co_await gq::good_type_id(backend.storage, false);
  if (!good_type) co_return failed(good_type);
  storage::good::Good row;
  // Clearing the id before applying the edit keeps the row without an id, so save inserts a new
  // row.
  edit.id = std::nullopt;  // the database assigns the id
  storage::good::apply_good_edit(edit, row);
  // Cash box and type are set after the edit is applied, so the edit cannot override them.
  row.cashbox_id = current->cashbox_id;
  row.type_id = *good_type;
  co_return co_await save(backend, std::move(row));
}

boost::asio::awaitable<Result<bool>> update_good(Backend backend, storage::good::GoodEdit edit) {
  using namespace detail_catalogue;
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  // Refused before any query when the id is missing.
  if (!edit.id) co_return refused(kEditedGoodIdMissing);
  auto found = co_await stored_good(backend, current->cashbox_id, *edit.id, kEditedGoodNotFound);
  if (!found) co_return std::unexpected(std::move(found.error()));
  if (edit.parent_id) {
    // A good named as its own parent is refused before any lookup.
    if (*edit.parent_id == *edit.id) co_return refused(kGoodInItself);
    auto parent = co_await stored_good(backend, current->cashbox_id, *edit.parent_id, kGoodTargetNotFound);
    if (!parent) co_return std::unexpected(std::move(parent.error()));
    auto folder = co_await gq::good_type_id(backend.storage, true);
    if (!folder) co_return failed(folder);
    if (parent->type_id != *folder) co_return refused(kGoodTargetNotGroup);
  }
  // Starting from the stored row keeps every field the edit leaves untouched.
  storage::good::Good row = *found;
  storage::good::apply_good_edit(edit, row);
  co_return co_await save_if_changed(std::move(backend), std::move(row), *found);
}

// The session check happens inside is_stored_group, after the id check.
boost::asio::awaitable<Result<bool>> delete_good(Backend backend, std::optional<std::int64_t> id) {
  using namespace detail_catalogue;
  if (!id) co_return refused(kDeletedGoodIdMissing);
  auto group = co_await is_stored_group(backend, *id, kDeletedGoodNotFound);
  if (!group) co_return std::unexpected(std::move(group.error()));
  if (*group) co_return refused(kGroupNotGood);
  // The good is deleted only after is_stored_group confirmed that the row exists in this cash box
  // and is not a group.
  auto deleted = co_await gq::delete_good(backend.storage, id);
  if (!deleted) co_return failed(deleted);
  co_return true;
}

// Only the parent and name come from the edit. The id stays absent, so save inserts a new row.
boost::asio::awaitable<Result<bool>> create_group(Backend backend, storage::good::GroupEdit edit) {
  using namespace detail_catalogue;
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  if (edit.parent_id) {
    auto parent = co_await stored_good(backend, current->cashbox_id, *edit.parent_id, kParentNotFound);
    if (!parent) co_return std::unexpected(std::move(parent.error()));
  }
  auto folder = co_await gq::good_type_id(backend.storage, true);
  if (!folder) co_return failed(folder);
  storage::good::Good row;
  row.cashbox_id = current->cashbox_id;
  row.type_id = *folder;
  row.parent_id = edit.parent_id;
  row.name = std::move(edit.name);
  co_return co_await save(backend, std::move(row));
}

boost::asio::awaitable<Result<bool>> update_group(Backend backend, storage::good::GroupEdit edit) {
  using namespace detail_catalogue;
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  // The group type id is fetched before the id check, so a missing id is refused only after this
  // query.
  auto folder = co_await gq::good_type_id(backend.storage, true);
  if (!folder) co_return failed(folder);
  if (!edit.id) co_return refused(kEditedGroupIdMissing);
  auto found = co_await stored_good(backend, current->cashbox_id, *edit.id, kEditedGroupNotFound);
  if (!found) co_return std::unexpected(std::move(found.error()));
  if (edit.parent_id) {
    // Self-parenting is refused here. The deeper case is caught by is_within below and reported
    // with the same text.
    if (*edit.parent_id == *edit.id) co_return refused(kGroupInItself);
    auto parent = co_await stored_good(backend, current->cashbox_id, *edit.parent_id, kParentNotFound);
    if (!parent) co_return std::unexpected(std::move(parent.error()));
    if (parent->type_id != *folder) co_return refused(kGroupTargetNotGroup);
    // A group moved below one of its own descendants would close a ring in the tree.
    auto below = co_await gq::is_within(backend.storage, current->cashbox_id, *edit.id, *edit.parent_id);
    if (!below) co_return failed(below);
    if (*below) co_return refused(kGroupInItself);
  }
  // Only the name and the parent change. An edit with no parent clears parent_id: for example, {id
  // 5, no parent, name "X"} moves group 5 to the top level.
  storage::good::Good row = *found;
  row.name = std::move(edit.name);
  row.parent_id = edit.parent_id;
  co_return co_await save_if_changed(std::move(backend), std::move(row), *found);
}

boost::asio::awaitable<Result<bool>> delete_group(Backend backend, std::optional<std::int64_t> id) {
  using namespace detail_catalogue;
  if (!id) co_return refused(kDeletedGroupIdMissing);
  auto group = co_await is_stored_group(backend, *id, kDeletedGroupNotFound);
  if (!group) co_return std::unexpected(std::move(group.error()));
  if (!*group) co_return refused(kGoodNotGroup);
  // Members are deleted before the group itself. If the second delete fails, the error is returned
  // after the members are already gone.
  auto members = co_await gq::delete_group_members(backend.storage, *id);
  if (!members) co_return failed(members);
  auto deleted = co_await gq::delete_good(backend.storage, id);
  if (!deleted) co_return failed(deleted);
  co_return true;
}

}  // namespace backend::good
