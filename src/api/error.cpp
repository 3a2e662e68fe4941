/*
 * Gives ApiError its display text, reply code and debug form by visiting the variant.
 * kVariantNames maps the variant index to a name, so it must list the alternatives in the order of
 * ApiError::Value. The static_assert checks only that the counts match, not the order.
 */
#include "api/error.hpp"

#include <fmt/format.h>

namespace tessel_service::api {

namespace {

// The common overload-set helper inherits each lambda's call operator, so std::visit picks the
// best-matching lambda for each alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr std::string_view kVariantNames[] = {
    "InitError",      "UnknownDeviceId", "UnknownOperation", "ReadXmlError", "WriteXmlError", "FiscalStorageIsNotRegistered",
    "ReadDocumentError", "ValidationError", "MarkingError",  "KktError",     "BackendError",  "OfdError"};
static_assert(std::size(kVariantNames) == std::variant_size_v<ApiError::Value>);

}  // namespace

std::string ApiError::text() const {
  // The specific lambdas win over the generic one, so only the seven fixed-text variants fall
  // through to their kText.
  return std::visit(Overloaded{
                        [](const ValidationError& e) { return e.text; },
                        [](const MarkingError& e) { return e.text; },
                        [](const KktError& e) { return e.error.text(); },
                        [](const BackendError& e) { return e.error.text(); },
                        [](const OfdError& e) { return e.error.text(); },
                        [](const auto& fixed) { return std::string(fixed.kText); },
                    },
                    value_);
}

std::uint32_t ApiError::reply_code() const {
  if (get<ReadXmlError>()) return 10;
  if (get<WriteXmlError>()) return 11;
  if (get<KktError>()) return 100;
  return 1;
}

std::string ApiError::debug_string() const {
  const std::string_view name = kVariantNames[value_.index()];
  return std::visit(Overloaded{
                        [&](const KktError& e) { return fmt::format("{}({})", name, e.error.debug_string()); },
                        [&](const BackendError& e) { return fmt::format("{}({})", name, e.error.debug_string()); },
                        [&](const OfdError& e) { return fmt::format("{}({})", name, e.error.debug_string()); },
                        [&](const ValidationError&) { return fmt::format("{}(..)", name); },
                        [&](const MarkingError&) { return fmt::format("{}(..)", name); },
                        [&](const auto&) { return std::string(name); },
                    },
                    value_);
}

std::ostream& operator<<(std::ostream& out, const ApiError& error) { return out << error.debug_string(); }

}  // namespace tessel_service::api
