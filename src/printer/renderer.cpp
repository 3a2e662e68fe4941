#include "printer/renderer.hpp"

#include "printer/filters.hpp"

namespace printer::renderer {

std::expected<Registry, template_engine::Error> init_templates() {
  return init_templates(std::filesystem::path(kDiskTemplateFolder), builtin_templates());
}

std::expected<Registry, template_engine::Error> init_templates(const std::filesystem::path& disk_folder,
                                                               std::span<const BuiltinTemplate> builtins) {
  Registry registry;
  // Filters, test and escape go in first: the engine checks the filters and tests a template
  // uses when it resolves, and the disk templates are resolved before the built-ins are added.
  registry.add_filter("format_fiscal_sign", format_fiscal_sign);
  registry.add_filter("sum", sum);
  registry.add_test("bit_set", bit_set);
  registry.add_escaper("ptl", escape_tildes);

  if (auto loaded = registry.add_folder(disk_folder, kDiskTemplateSuffix); !loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  if (auto resolved = registry.finalize(); !resolved) return std::unexpected(std::move(resolved.error()));

  for (const BuiltinTemplate& builtin : builtins) {
    if (auto added = registry.add_template(std::string(builtin.name), builtin.text); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  if (auto resolved = registry.finalize(); !resolved) return std::unexpected(std::move(resolved.error()));
  return registry;
}

}  // namespace printer::renderer
