#pragma once
// The dispatch table of interface 3.4: one row per command number (command.hpp), each the
// operation that runs the command. The handler (handler.hpp) reads the command, finds its row
// and returns the reply text the row gives, unchanged. A row that nobody filled answers
// UnknownOperation ("Неизвестная операция.", code 1) and runs nothing.
//
// A row receives the context and the command with its record (CommandV3004::record<T>()), runs
// its steps (connect, device check, register lock, its own work, in that order, as far as it
// needs them; steps.hpp) and returns the whole reply text, its error replies included
// (response/response.hpp). Rows never read the request text and never touch the frame.
//
// Adding rows. Each group of operations fills its rows in a source file of its own, with one
// function:
//
//   // src/api/v3004/rows/receipts.cpp
//   namespace tessel_service::api::v3004 {
//   void register_receipt_rows(DispatchTable& table) {
//     table.add(CommandNumber::process_receipt, &process_receipt);
//     table.add(CommandNumber::process_receipt_correction, &process_receipt_correction);
//   }
//   }
//
// and names that function in the registration list, one line in its own slot of
// build_dispatch_table (rows.cpp):
//
//   TESSEL_V3004_ROWS(register_receipt_rows);
//
// A row that only hands its record's fields on can return its operation's awaitable directly,
// without being a coroutine itself (rows/shared_rows.cpp): the operation owns what it takes and
// the context outlives it. Receipts and correction receipts are logged around their row by the
// handler (handler.hpp); their rows do nothing of the kind.
//
// Row functions are best kept in an unnamed namespace under names of their own: the module is
// compiled as one unit in unity builds, where two files' equal names collide.
//
// The macro declares the function and calls it, so nothing else needs an edit; the slots are
// kept apart so that groups added at the same time merge without touching each other's lines.
// A number filled twice is a fault of the program: add() throws std::logic_error, and the first
// request (or the table's test) shows it.

#include <boost/asio/awaitable.hpp>

#include <array>
#include <string>

#include "api/service_context.hpp"
#include "api/v3004/command.hpp"

namespace tessel_service::api::v3004 {

// One row. The context outlives the operation (the handler holds it to the end).
using Operation = boost::asio::awaitable<std::string> (*)(const ServiceContext& context, CommandV3004 command);

class DispatchTable {
 public:
  // Every row unfilled.
  DispatchTable() = default;

  // Fills the row of `number`; throws std::logic_error when it is filled already.
  void add(CommandNumber number, Operation operation);
  // The row's operation; nullptr when unfilled.
  Operation row(CommandNumber number) const { return rows_[static_cast<std::size_t>(number)]; }

 private:
  std::array<Operation, kCommandCount> rows_{};
};

// The table of the registration list, built once on first use.
const DispatchTable& dispatch_table();
// A fresh table built from the registration list (what dispatch_table() holds).
DispatchTable build_dispatch_table();

// The reply of an unfilled row: UnknownOperation, logged as every error reply.
std::string unknown_operation_reply();

}  // namespace tessel_service::api::v3004
