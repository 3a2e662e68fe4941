/*
 * Builds the DriverDescription XML that names the driver, reports whether the service answered a
 * version request and gives the log file's path. describe_driver makes that request and resolves
 * the log folder on each call. It then hands both to description_xml as pointers, where null
 * stands for a failed request or an unusable folder.
 */
#include "ormix_tessel_ext/description.hpp"

#include <array>

#include "misc_util/xml_writer.hpp"
#include "ormix_tessel_ext/client.hpp"
#include "ormix_tessel_ext/config.hpp"
#include "util/log.hpp"

namespace ormix_tessel_ext::v_3_4 {

namespace {
constexpr std::string_view kDescriptionTarget = "ormix_tessel_ext::v_3_4";
}

std::expected<std::string, client_3_4::ClientError> description_xml(const std::string* version,
                                                                     const std::string* log_folder) {
  // With no folder the path is relative: "logs/ormix_tessel_ext.log".
  std::string log_path = log_folder ? *log_folder : std::string("logs");
  log_path += "/ormix_tessel_ext.log";  // "/" as the platform writes paths

  using misc_util::xml::Attribute;
  const std::array<Attribute, 10> attributes = {{
      {"Name", "ORMIX_KKT_4"},
      {"Description", "Драйвер ККТ ОРМИКС для 1С"},
      {"EquipmentType", "ККТ"},
      {"IntegrationComponent", "true"},
      {"MainDriverInstalled", version ? "true" : "false"},
      {"DriverVersion", version ? *version : std::string()},
      {"IntegrationComponentVersion", std::string(kIntegrationComponentVersion)},
      {"DownloadURL", std::string(kDownloadUrl)},
      {"LogIsEnabled", "true"},
      {"LogPath", std::move(log_path)},
  }};
  misc_util::xml::Writer writer;
  writer.start_element("DriverDescription", attributes);
  auto ended = writer.end_element();
  // finish runs only when the element was closed; otherwise end_element's error is carried on.
  auto text = ended ? writer.finish() : std::unexpected(ended.error());
  if (!text) {
    util::log::get(kDescriptionTarget).debug("{}", text.error().text);
    // The writer's error text goes only to the log; the caller gets the XmlError kind with its
    // second field left default.
    return std::unexpected(client_3_4::ClientError{client_3_4::ClientError::XmlError, {}});
  }
  return std::move(*text);
}

std::expected<std::string, client_3_4::ClientError> describe_driver() {
  using namespace client_3_4;
  // A failed request does not stop the description; it is logged and gives a null version below.
  auto answer = call<GetVersionResponse>(plain(Command::getVersion));
  if (!answer) util::log::get(kDescriptionTarget).error("{}", answer.error().fmt());
  const auto log_folder = config::data_dir("logs");
  // answer and log_folder outlive the call, so both pointers stay valid while the document is
  // built.
  return description_xml(answer ? &answer->version : nullptr, log_folder ? &*log_folder : nullptr);
}

}  // namespace ormix_tessel_ext::v_3_4
