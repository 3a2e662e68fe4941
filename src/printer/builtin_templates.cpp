// The print templates compiled into the program, in the order they are registered: each entry is
// the template's name and its text.

#include <array>

#include "printer/renderer.hpp"

namespace printer::renderer {
namespace {

// The document and report templates join this table as they are written.
constexpr std::array<BuiltinTemplate, 0> kBuiltins{};

}  // namespace

std::span<const BuiltinTemplate> builtin_templates() { return kBuiltins; }

}  // namespace printer::renderer
