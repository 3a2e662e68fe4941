#pragma once
// The goods catalogue as the front-end reads and edits it: the dictionaries its choice lists come
// from, the goods tree of the connected cash box, and the edits of goods items and goods groups.
//
// Every database step is its own job on the database thread; an edit's checks and its write are
// therefore not one transaction (a parent found by a check may be gone when the write runs). A
// row is looked up in the connected cash box only: a row of another cash box is not found.
//
// The edits check their rules in a fixed order and stop at the first that fails, with nothing
// written (BusinessError with the rule's text). A goods item takes every editable column from the
// edit, absent values included (an update replaces the whole item); a group gets only its name and
// parent. An update that would change nothing writes nothing.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/good/tree.hpp"
#include "storage/good.hpp"
#include "storage/queries/good.hpp"

namespace backend::good {

using GoodsTreeNode = GoodNode;
using DictionaryRow = storage::good::queries::DictionaryRow;
using UnitRow = storage::good::queries::UnitRow;

// The active rows of each dictionary in the database's order (VAT rates by ascending value,
// without the retired 18 % rates); StorageError on a database failure. No cash box is needed.
boost::asio::awaitable<Result<std::vector<UnitRow>>> get_units(Backend backend);
boost::asio::awaitable<Result<std::vector<DictionaryRow>>> get_kinds(Backend backend);
boost::asio::awaitable<Result<std::vector<DictionaryRow>>> get_nds_rates(Backend backend);
boost::asio::awaitable<Result<std::vector<DictionaryRow>>> get_taxation_systems(Backend backend);
boost::asio::awaitable<Result<std::vector<DictionaryRow>>> get_agent_types(Backend backend);

// The connected cash box's goods tree: NotConnected (and no query), or StorageError (also when the
// "folder" goods type is missing).
boost::asio::awaitable<Result<GoodsTree>> get_goods(Backend backend);

// Inserts a goods item (the edit's id is not used); a given parent must be a row of the cash box,
// of either type.
boost::asio::awaitable<Result<bool>> create_good(Backend backend, storage::good::GoodEdit edit);
// Rewrites the row `edit.id` (of either type) from the edit; a given parent must be a group other
// than the row itself.
boost::asio::awaitable<Result<bool>> update_good(Backend backend, storage::good::GoodEdit edit);
// Deletes the goods item `id`; an absent id is refused before the cash box is asked for.
boost::asio::awaitable<Result<bool>> delete_good(Backend backend, std::optional<std::int64_t> id);

// Inserts a group (the edit's id is not used); a given parent must be a row of the cash box.
boost::asio::awaitable<Result<bool>> create_group(Backend backend, storage::good::GroupEdit edit);
// Renames and moves the row `edit.id` (of either type); a given parent must be a group that is
// neither the row itself nor below it.
boost::asio::awaitable<Result<bool>> update_group(Backend backend, storage::good::GroupEdit edit);
// Deletes every row below the group `id`, then the group: two jobs, so a failure of the second
// leaves the group empty, and a retry removes it. An absent id is refused before the cash box is
// asked for.
boost::asio::awaitable<Result<bool>> delete_group(Backend backend, std::optional<std::int64_t> id);

}  // namespace backend::good
