/*
 * Renders and compares DeviceError values by visiting the carried variant. text() gives the
 * message meant for replies, and debug_string() wraps each layer's debug form in the variant's
 * name. Equality compares the held alternatives once both sides hold the same index.
 */
#include "kkt_device/device_error.hpp"

#include <fmt/format.h>

namespace kkt_device {

namespace {

// Merges several lambdas into one visitor, so std::visit picks the overload that matches the type
// of the held alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string DeviceError::text() const {
  return std::visit(Overloaded{
                        [](const NoKktConnection&) { return std::string(NoKktConnection::kText); },
                        [](const kkt_session::SessionError& e) { return e.text(); },
                        [](const kkt_commands::KktCommandError& e) { return e.text(); },
                        [](const validation::ValidationError& e) { return e.details; },
                        [](const printer::Error& e) { return e.text(); },
                        [](const InvalidFiscalStorageStateError& e) { return e.text; },
                    },
                    value_);
}

std::string DeviceError::debug_string() const {
  return std::visit(
      Overloaded{
          [](const NoKktConnection&) { return std::string("NoKktConnection"); },
          [](const kkt_session::SessionError& e) { return fmt::format("SessionError({})", e.debug_string()); },
          [](const kkt_commands::KktCommandError& e) { return fmt::format("KktError({})", e.debug_string()); },
          [](const validation::ValidationError& e) {
            return fmt::format("ValidationError({})", validation::debug_string(e));
          },
          [](const printer::Error& e) { return fmt::format("PrinterError({})", e.debug_string()); },
          [](const InvalidFiscalStorageStateError& e) {
            // {:?} is fmt's debug presentation, so the state text appears quoted and escaped.
            return fmt::format("InvalidFiscalStorageStateError({:?})", e.text);
          },
      },
      value_);
}

bool operator==(const DeviceError& a, const DeviceError& b) {
  // Different indexes mean different layers, and such errors never compare equal. This check also
  // means the std::get below cannot throw bad_variant_access.
  if (a.value_.index() != b.value_.index()) return false;
  // The print engine's error has no equality of its own; its debug form shows all it carries.
  return std::visit(
      [&b]<class T>(const T& value) {
        // b is known to hold T as well, because the indexes matched above.
        const T& other = std::get<T>(b.value_);
        if constexpr (std::is_same_v<T, printer::Error>) {
          return value.debug_string() == other.debug_string();
        } else {
          return value == other;
        }
      },
      a.value_);
}

std::ostream& operator<<(std::ostream& out, const DeviceError& error) { return out << error.debug_string(); }

}  // namespace kkt_device
