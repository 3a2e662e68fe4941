#pragma once
// Receipt printing: templates -> print markup -> laid-out lines -> printer commands.
//
//   renderer.hpp           the template registry (init_templates), filters and escape
//   options.hpp            the print options object "opts" (make_options)
//   parser.hpp             the print markup and its parser
//   formatter.hpp          line layout for the paper width in code page 866
//   command_generator.hpp  the class-0x03 printer commands
//   bitmap.hpp             header and footer pictures for the printer's picture memory
//   print_form_settings.hpp, error.hpp, print.hpp (the print entry points)

#include "printer/bitmap.hpp"             // IWYU pragma: export
#include "printer/build_document_commands.hpp"  // IWYU pragma: export
#include "printer/command_generator.hpp"  // IWYU pragma: export
#include "printer/error.hpp"              // IWYU pragma: export
#include "printer/formatter.hpp"          // IWYU pragma: export
#include "printer/options.hpp"            // IWYU pragma: export
#include "printer/parser.hpp"             // IWYU pragma: export
#include "printer/print.hpp"              // IWYU pragma: export
#include "printer/print_form_settings.hpp"  // IWYU pragma: export
#include "printer/print_line.hpp"         // IWYU pragma: export
#include "printer/render_ffd2.hpp"        // IWYU pragma: export
#include "printer/render_ffd4.hpp"        // IWYU pragma: export
#include "printer/renderer.hpp"           // IWYU pragma: export
