#pragma once
// The log target of this namespace's operations and readers, shared by its headers.

#include <string_view>

namespace tessel_service::api::v2 {

inline constexpr std::string_view kLogTarget = "tessel_service::api::v2";

}  // namespace tessel_service::api::v2
