#pragma once
// The interface 3 registration table: the attributes of "ParametersFiscal" (table in
// parameters_fiscal.cpp, reading rules in data/registration_parameters.hpp). Unlike interface 2,
// an empty SenderEmail is absent. Malformed XML is logged as "read xml error: " under
// "tessel_service::api::data::v3".

#include <string_view>

#include "api/data/registration_parameters.hpp"

namespace tessel_service::api::data::v3 {

using ParametersFiscalV3 = RegistrationParameters;

ApiResult<ParametersFiscalV3> read_parameters_fiscal(std::string_view xml);

}  // namespace tessel_service::api::data::v3
