#pragma once
// The method table of the text protocol: the 40 method names the protocol knows, and for each
// the handler that serves it once its row is filled. A name whose row is not filled is answered
// as a name the protocol does not know (400, "Неизвестная команда.").
//
// Every handler runs the same steps (run_method):
//   1. log "<log name> <body>" at debug level (the body masked first for the receipt methods,
//      and only when the line is written);
//   2. read its record from the body (request_body.hpp); BodyParse ends the request here, and
//      the operation never runs;
//   3. run the operation to completion on the service's runtime, blocking the channel's thread;
//   4. log "<log name> -> <reply>" at debug level, and give the reply with status 200.
// The log name is "sh_mem/" and the method name, with "v3:" written "v3_"; the handler of a
// plain name and its "v3:" twin logs the plain name for both.
//
// Adding rows. Each group of operations fills its rows in a file of its own under methods/, with
// one function, each row a line that names the record schema and the operation:
//
//   // src/shm_server/methods/v2_shift_methods.cpp
//   namespace tessel_service::shared_mem {
//   namespace {
//   // Only where the operation's arguments differ from (context, record): a few lines.
//   boost::asio::awaitable<std::string> close_op(const ServiceContext& c, api::CloseRequest r) {
//     co_return co_await api::close(c, std::move(r.device_id));
//   }
//   }  // namespace
//   void register_v2_shift_methods(MethodTable& table) {
//     table.add("open_shift", with_record<text_schema::Shift, &api::v2::open_shift>());
//     table.add("v3:open_shift", with_record<text_schema::ShiftV3, &api::v3::open_shift>());
//     table.add_twins("close", with_record<text_schema::Close, &close_op>());
//     table.add("process_receipt", with_record<text_schema::ProcessReceipt, &api::v2::process_receipt>(kMasked));
//   }
//   }
//
// and names that function in its slot of the registration list (methods.cpp):
//
//   TESSEL_TEXT_METHODS(register_v2_shift_methods);
//
// An operation is called as operation(context, record) (with_record) or operation(context)
// (without_record) and must give boost::asio::awaitable<std::string>, the whole reply text; it
// may take the record by value or by const reference (the record lives until it completes).
// Row functions are best kept in an unnamed namespace under names of their own: the module is
// compiled as one unit in unity builds. A name outside the 40, or a row filled twice, is a fault
// of the program: add() throws std::logic_error, and the table's test shows it.

#include <boost/asio/awaitable.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/service_context.hpp"
#include "shm_server/request_body.hpp"
#include "shm_server/server_error.hpp"

namespace tessel_service::shared_mem {

// The names of the protocol, in the order of its method table.
inline constexpr std::array<std::string_view, 40> kMethodNames = {
    "ping",
    "v3:ping",
    "v3:get_version",
    "get_parameters",
    "v3:get_parameters",
    "set_parameter",
    "v3:set_parameter",
    "open",
    "v3:open",
    "close",
    "v3:close",
    "test",
    "v3:test",
    "get_kkt_data",
    "v3:get_kkt_data",
    "do_fiscal_storage_operation",
    "v3:do_fiscal_storage_operation",
    "open_shift",
    "v3:open_shift",
    "close_shift",
    "v3:close_shift",
    "process_receipt",
    "v3:process_receipt",
    "process_receipt_correction",
    "v3:process_receipt_correction",
    "print_text_document",
    "v3:print_text_document",
    "cash_income_outcome",
    "v3:cash_income_outcome",
    "print_x_report",
    "v3:print_x_report",
    "v3:print_document_copy",
    "get_current_status",
    "v3:get_current_status",
    "process_current_state_report",
    "v3:process_current_state_report",
    "open_cash_drawer",
    "v3:open_cash_drawer",
    "get_line_length",
    "v3:get_line_length",
};

using Operation = boost::asio::awaitable<std::string>;

// How a handler logs the body it received.
enum class BodyLog : bool { as_received, masked };
inline constexpr BodyLog kMasked = BodyLog::masked;

// A handler's own part: read the record from the body and give the operation on it, not yet
// started; BodyParse when the body does not hold the record. The context outlives the operation.
using Prepare = std::expected<Operation, ServerError> (*)(const ServiceContext& context, std::string_view body);

struct Handler {
  Prepare prepare = nullptr;
  BodyLog body_log = BodyLog::as_received;
};

namespace detail_method_table {

// Owns the record for the operation's whole run.
template <auto operation, class Record>
Operation run_on_record(const ServiceContext& context, Record record) {
  co_return co_await operation(context, std::move(record));
}

template <class Schema, auto operation>
std::expected<Operation, ServerError> prepare_with_record(const ServiceContext& context, std::string_view body) {
  auto record = read_request_body<Schema>(body);
  if (!record) return std::unexpected(std::move(record.error()));
  return run_on_record<operation>(context, std::move(*record));
}

template <auto operation>
std::expected<Operation, ServerError> prepare_without_record(const ServiceContext& context, std::string_view) {
  return operation(context);
}

}  // namespace detail_method_table

// The handler of a method whose body holds the record of `Schema`.
template <class Schema, auto operation>
constexpr Handler with_record(BodyLog body_log = BodyLog::as_received) {
  return {&detail_method_table::prepare_with_record<Schema, operation>, body_log};
}
// The handler of a method that reads no record (its body is logged and ignored).
template <auto operation>
constexpr Handler without_record() {
  return {&detail_method_table::prepare_without_record<operation>, BodyLog::as_received};
}

// A filled row: the handler and the name it logs under.
struct MethodRow {
  Handler handler;
  std::string log_name;
};

class MethodTable {
 public:
  // Every row unfilled.
  MethodTable() = default;

  // Fills the row of `method`, logging under its own name; throws std::logic_error for a name
  // outside kMethodNames or a row filled already.
  void add(std::string_view method, Handler handler);
  // Fills the rows of `plain` and "v3:" + `plain` with one handler, both logging the plain name.
  void add_twins(std::string_view plain, Handler handler);

  // The row of `method` (its length and every byte equal to a name); nullptr when the name is
  // not the protocol's or its row is unfilled.
  const MethodRow* find(std::string_view method) const;

 private:
  void fill(std::string_view method, Handler handler, std::string log_name);

  std::array<std::optional<MethodRow>, kMethodNames.size()> rows_;
};

// "sh_mem/" + `method` with "v3:" written "v3_".
std::string log_name_of(std::string_view method);

// The table of the registration list (methods.cpp), built once on first use.
const MethodTable& method_table();
// A fresh table built from the registration list.
MethodTable build_method_table();

// Steps 1 to 4 of the top for one request.
std::expected<TextReply, ServerError> run_method(const MethodRow& row, const ServiceContext& context,
                                                 std::string_view body);

}  // namespace tessel_service::shared_mem
