#pragma once
// The interface 3.4 "ParametersFiscal" table (table in parameters_fiscal.cpp, reading rules in
// data/registration_parameters.hpp). It adds the FFD 1.2 flags, the FFD 1.2 reason codes and the
// format version, and reads the strict-reporting flag as "BSOSign". Malformed XML is logged as
// "read xml error: " under "tessel_service::api::data::v3004".

#include <string_view>

#include "api/data/registration_parameters.hpp"

namespace tessel_service::api::data::v3004 {

inline constexpr std::string_view kLogTarget = "tessel_service::api::data::v3004";

ApiResult<RegistrationParameters> read_parameters_fiscal(std::string_view xml);

}  // namespace tessel_service::api::data::v3004
