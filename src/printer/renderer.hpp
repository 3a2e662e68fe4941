#pragma once
// The template registry of the print engine: every print template, the program's filters and
// test, and the tilde escape that keeps printed data out of the markup.
//
// Built once at start-up and then only read (renderings from many threads share it):
//   auto registry = printer::renderer::init_templates();      // fatal at start-up when it fails
//   registry->render("xReport.ptl", {{"doc", doc}, {"opts", printer::make_options(false, true)}});
//
// Names are paths with "/" ("ffd4/receipt.ptl"). Output of templates whose name ends in "ptl" is
// escaped (every "~" of a printed value doubled; macro output is not escaped). Disk templates
// end in ".ptldrop", so they are not escaped and never replace a built-in ".ptl" template.

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "template_engine/template_engine.hpp"

namespace printer::renderer {

using Registry = template_engine::Registry;

// Disk templates: every file below this folder (relative to the working directory) whose name
// ends in the suffix, named by its path below the folder.
inline constexpr std::string_view kDiskTemplateFolder = "resources/ptl";
inline constexpr std::string_view kDiskTemplateSuffix = ".ptldrop";

// Templates compiled into the program.
struct BuiltinTemplate {
  std::string_view name;
  std::string_view text;
};

// The built-in templates in the order they are registered.
std::span<const BuiltinTemplate> builtin_templates();

// The registry of the disk templates below kDiskTemplateFolder and the built-in templates.
std::expected<Registry, template_engine::Error> init_templates();

// The same from a given folder and set of built-ins. Order: the disk templates are loaded and
// resolved among themselves (a fault in any of them, or an import of a template that is not
// among them, fails); then the built-ins are added in order, replacing a template of the same
// name; then everything is resolved together. A missing folder loads nothing.
std::expected<Registry, template_engine::Error> init_templates(const std::filesystem::path& disk_folder,
                                                               std::span<const BuiltinTemplate> builtins);

}  // namespace printer::renderer
