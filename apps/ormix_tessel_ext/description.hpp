#pragma once
// The driver description 1C asks for (GetDescription): one DriverDescription element that names
// the driver, says whether the service answered a version request (and which version), gives the
// add-in's own version and its log file's path (with "/", as this platform writes it). The version request is made
// anew on every call; its failure is logged and shows as MainDriverInstalled "false".

#include <expected>
#include <string>
#include <string_view>

#include "ormix_tessel_ext/client_error.hpp"

namespace ormix_tessel_ext::v_3_4 {

inline constexpr std::string_view kIntegrationComponentVersion = "1.4.0.1";
// Empty: the package is not published at an address of its own, and a made-up host would send
// 1C's users nowhere.
inline constexpr std::string_view kDownloadUrl = "";

// The description; fails only with the Xml kind when the document cannot be formed.
std::expected<std::string, client_3_4::ClientError> describe_driver();

// The document around a version answer (absent: the request failed) and the log folder's path
// with "/" separators (absent: unusable, "logs" is taken).
std::expected<std::string, client_3_4::ClientError> description_xml(const std::string* version,
                                                                     const std::string* log_folder);

}  // namespace ormix_tessel_ext::v_3_4
