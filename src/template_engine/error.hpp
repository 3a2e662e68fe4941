#pragma once
// The one error type of the template engine: what went wrong, in which template, and where.

#include <cstdint>
#include <string>
#include <string_view>

namespace template_engine {

enum class ErrorKind {
  syntax,            // the text of a template does not parse
  unknown_template,  // a render, import or extends names a template that is not registered
  unresolved,        // an unknown macro, namespace, filter or test; a call that does not fit the macro
  absent_value,      // an absent key printed, compared, computed with, iterated or passed on
  type,              // a value of the wrong type for an operation (or an integer overflow)
  filter,            // a filter refused its value or arguments
  test,              // a test refused its value or arguments
  limit,             // macro nesting, output size or step budget exceeded
  not_finalized,     // render() before finalize(), or after a change that needs a new finalize()
  io,                // a template file could not be read
};

std::string_view to_string(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::syntax;
  std::string template_name;  // empty only when no template is concerned
  std::uint32_t line = 0;     // 1-based; 0 when the error has no place in a template text
  std::uint32_t column = 0;   // 1-based, counted in characters (code points) of the line
  std::string message;        // the cause, in English

  // "receipt.ptl:12:5: absent value `doc.user`" (or "receipt.ptl: ..." without a place).
  std::string to_string() const;
};

}  // namespace template_engine
