#pragma once
// The reply envelope of the REST API: one compact JSON object, keys in this order.
//   success: {"status":"ok"[,"printerStatus":"ok"|"error"[,"printerReason":…]][,"response":…]}
//   failure: {"status":"error","code":N,"reason":…[,"details":…]}
// The error members stand flat beside "status". Texts are written as UTF-8 with the standard
// escapes. The HTTP layer sends every envelope the same way: the envelope alone tells success
// from failure.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "backend/error.hpp"

namespace backend::response {

// The outcome of printing inside an operation that prints.
struct PrinterStatus {
  struct Ok {
    friend bool operator==(const Ok&, const Ok&) = default;
  };
  struct Error {
    std::optional<std::string> reason;
    friend bool operator==(const Error&, const Error&) = default;
  };
  std::variant<Ok, Error> value;

  static PrinterStatus ok() { return {Ok{}}; }
  static PrinterStatus error(std::optional<std::string> reason) { return {Error{std::move(reason)}}; }
  // A failed print: the reason is the reply reason of the printing error (its code and details
  // are dropped).
  static PrinterStatus failed(const backend::Error& printing_error);

  friend bool operator==(const PrinterStatus&, const PrinterStatus&) = default;
};

// The value type of replies whose present response is written as null.
struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};

template <class T>
struct Ok {
  std::optional<PrinterStatus> printer_status;  // absent: the reply has no printing outcome
  std::optional<T> response;                    // absent: no "response" key
};

template <class T>
using Reply = std::variant<Ok<T>, ErrorReply>;

// The envelope of a reply without a value ("response" null when present).
std::string reply_json(const Reply<Empty>& reply);
// The envelope of a reply whose value is a boolean.
std::string reply_json_typed(const Reply<bool>& reply);

// Appends the error envelope object of `error` to `out`.
void write_error_object(std::string& out, const ErrorReply& error);

// Appends a success envelope whose "response" (when given) is `response_json`, JSON text the
// caller wrote (a document, a record, a list).
void write_ok_object(std::string& out, const std::optional<PrinterStatus>& printer_status,
                     std::optional<std::string_view> response_json);

// The error envelope of a failed operation: logs the error's text at error level under
// "backend::response" (and, when debug is on and the error has a cause, ": " + the cause at
// debug level), maps it with to_reply and writes the envelope.
std::string reply(Error error);

}  // namespace backend::response
