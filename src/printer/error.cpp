/*
 * Gives each of the four error variants its display text and its debug form by visiting the held
 * alternative with one lambda per variant. The two fixed variants give their constant text or
 * their bare name. The picture and template variants carry a text, which the debug form quotes
 * inside the variant's name, e.g. BitmapError("...").
 */
#include "printer/error.hpp"

#include "printer/internal/text_util.hpp"

namespace printer {
namespace {

// Merges the lambdas into one callable that overloads all their call operators, so std::visit
// picks the lambda of the held alternative; a variant without a lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide: lets Overloaded{...} take its base classes from the lambdas it is given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string Error::text() const {
  return std::visit(Overloaded{
                        [](const InitializationError&) { return std::string(InitializationError::kText); },
                        [](const ParserError&) { return std::string(ParserError::kText); },
                        [](const BitmapError& e) { return e.text; },
                        [](const TemplateError& e) { return e.error.to_string(); },
                    },
                    value_);
}

std::string Error::debug_string() const {
  return std::visit(Overloaded{
                        [](const InitializationError&) { return std::string("InitializationError"); },
                        [](const ParserError&) { return std::string("ParserError"); },
                        [](const BitmapError& e) {
                          std::string out = "BitmapError(";
                          internal::append_quoted(out, e.text);
                          return out + ")";
                        },
                        [](const TemplateError& e) {
                          std::string out = "TemplateError(";
                          internal::append_quoted(out, e.error.to_string());
                          return out + ")";
                        },
                    },
                    value_);
}

}  // namespace printer
