// The print templates compiled into the program, in the order they are registered: each entry is
// the template's name and its text. The table is generated at build time from the files in
// templates/ (see templates/builtin_templates.cmake, which also fixes the order).

#include "printer/renderer.hpp"
#include "printer/templates/builtin_template_texts.inc"

namespace printer::renderer {

std::span<const BuiltinTemplate> builtin_templates() { return generated::kBuiltinTemplates; }

}  // namespace printer::renderer
