/*
 * Builds the XML "Settings" table: settings_table opens the root, has write_settings add one Group
 * per entry in the order given, then closes the root and finishes the document. Each Group holds a
 * string address Parameter and a numeric port Parameter. Their default values come from the
 * optional current address. The first failed write stops the whole table.
 */
#include "api/data/common/settings.hpp"

#include "api/data/common/attributes.hpp"

namespace tessel_service::api::data::common {

misc_util::xml::WriteResult write_settings(misc_util::xml::Writer& writer, const SettingsGroup& group,
                                           const std::optional<kkt_device::OfdAddress>& current) {
  Attributes caption;
  write_str_attribute(caption, "Caption", std::string(group.caption));
  writer.start_element("Group", caption);

  Attributes address;
  write_str_attribute(address, "Name", std::string(group.address_name));
  write_str_attribute(address, "Caption", "Адрес");
  write_str_attribute(address, "TypeValue", "String");
  write_opt_str_attribute(address, "DefaultValue", current ? current->address : std::nullopt);
  writer.start_element("Parameter", address);
  // Each Parameter is closed at once, so it stays an empty element; a failed close returns with
  // the Group still open.
  if (auto step = writer.end_element(); !step) return step;

  Attributes port;
  write_str_attribute(port, "Name", std::string(group.port_name));
  write_str_attribute(port, "Caption", "Порт");
  write_str_attribute(port, "TypeValue", "Number");
  // An absent address or absent port yields no text, so no DefaultValue is written.
  write_opt_str_attribute(port, "DefaultValue", optional_number_text(current ? current->port : std::nullopt));
  writer.start_element("Parameter", port);
  if (auto step = writer.end_element(); !step) return step;

  return writer.end_element();
}

ApiResult<std::string> settings_table(std::initializer_list<SettingsGroupValues> groups) {
  misc_util::xml::Writer writer;
  writer.start_element("Settings");
  for (const auto& [group, current] : groups) {
    // The first failing group ends the table, and no partial document is returned.
    if (auto step = map_write_error(write_settings(writer, group, current)); !step) return std::unexpected(step.error());
  }
  if (auto step = map_write_error(writer.end_element()); !step) return std::unexpected(step.error());
  return finish_document(writer);
}

}  // namespace tessel_service::api::data::common
