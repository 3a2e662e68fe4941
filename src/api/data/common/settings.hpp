#pragma once
// The "Settings" table through which 1C shows the driver's settings form:
//   <?xml version="1.0" encoding="utf-8"?><Settings><Group Caption="…"><Parameter Name="…"
//   Caption="…" TypeValue="String" [DefaultValue="…"] /><Parameter … TypeValue="Number" … />
//   </Group>…</Settings>
// (on one line). Each group is an address and a port; the default values are what the register
// holds, each left out when the register has none.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"
#include "kkt_device/parameters.hpp"
#include "misc_util/xml_writer.hpp"

namespace tessel_service::api::data::common {

struct SettingsGroup {
  std::string_view caption;
  std::string_view address_name;
  std::string_view port_name;
};

inline constexpr SettingsGroup kOfdSettingsGroup{"Параметры подключения к ОФД", "ofdAddress", "ofdPort"};
inline constexpr SettingsGroup kIsmSettingsGroup{"Параметры подключения к ИСМ", "ismAddress", "ismPort"};

// Writes one "Group" with its two "Parameter" elements into `writer`; `current` gives the
// default values.
misc_util::xml::WriteResult write_settings(misc_util::xml::Writer& writer, const SettingsGroup& group,
                                           const std::optional<kkt_device::OfdAddress>& current);

struct SettingsGroupValues {
  SettingsGroup group;
  std::optional<kkt_device::OfdAddress> current;
};

// The whole table with `groups` in order, or WriteXmlError.
ApiResult<std::string> settings_table(std::initializer_list<SettingsGroupValues> groups);

}  // namespace tessel_service::api::data::common
