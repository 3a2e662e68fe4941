#pragma once
// The step rows of the fiscal operations: steps that other parts of the service contribute to a
// shift opening, a shift closing and a marked receipt. The table is filled in one place,
// steps.cpp; an empty row means the step is skipped and the operation goes on.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend/error.hpp"
#include "docs_parser/ffd4/items.hpp"
#include "kkt_device/ffd4/receipt_itemwise.hpp"

namespace backend {
struct Backend;
}

namespace backend::marking {

// The outcome of a successful update of the drive's marking-code verification keys.
struct KeyUpdateResult {
  std::uint32_t flag = 0;
  std::string message;

  friend bool operator==(const KeyUpdateResult&, const KeyUpdateResult&) = default;
};

}  // namespace backend::marking

namespace backend::fiscal {

struct StepRows {
  // Stores the opening cash fixation of a shift opening; a failure is a warning.
  std::function<boost::asio::awaitable<Result<void>>(Backend backend)> open_shift_cash;
  // Stores (and with `print` prints) the non-fiscal documents of a shift's end before the drive
  // closes the shift; a failure ends the closing.
  std::function<boost::asio::awaitable<Result<void>>(Backend backend, bool print)> close_shift_documents;
  // Updates the drive's marking-code verification keys before a shift opening.
  std::function<boost::asio::awaitable<Result<marking::KeyUpdateResult>>(Backend backend)> update_marking_keys;
  // The marking entries of a receipt's rows from the codes checked in the marking session (one
  // entry per row; the rows' planned statuses are updated). No entry present: the ordinary form.
  std::function<kkt_device::ffd4::ItemMarkingEntries(const Backend& backend, std::vector<docs_parser::ffd4::Row>& rows)>
      marking_entries;
};

// The service's rows.
StepRows standard_steps();

}  // namespace backend::fiscal
