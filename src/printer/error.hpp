#pragma once
// printer::Error: the one error of the print engine. The register device carries it whole and
// shows its text in the replies of the REST and 1C interfaces.

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "template_engine/error.hpp"

namespace printer {

class Error {
 public:
  // The print engine was asked for before it was set up.
  struct InitializationError {
    static constexpr std::string_view kText = "Подсистема печати не инициализирована.";
  };
  // The rendered text is not valid markup; the details went to the log.
  struct ParserError {
    static constexpr std::string_view kText = "Ошибка разбора подготовленного к печати документа.";
  };
  // A header or footer picture could not be converted; the text says why.
  struct BitmapError {
    std::string text;
  };
  // Rendering failed: unknown template, absent value, bad filter input, ...
  struct TemplateError {
    template_engine::Error error;
  };

  // The variants in their order.
  using Value = std::variant<InitializationError, ParserError, BitmapError, TemplateError>;

  template <class T>
    requires std::constructible_from<Value, T&&> && (!std::same_as<std::remove_cvref_t<T>, Error>)
  Error(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }
  // The variant `T`, or null when the error is another one.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The display text: the fixed texts, the picture fault's text, or the engine's error text.
  std::string text() const;
  // The variant's name, with the carried value in parentheses: BitmapError("...").
  std::string debug_string() const;

 private:
  Value value_;
};

}  // namespace printer
