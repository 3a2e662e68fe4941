#pragma once
// The interface 2 registration table: the attributes of "Parameters" (table in
// fiscal_parameters.cpp, reading rules in data/registration_parameters.hpp). Malformed XML is
// logged as "xml error: " under "tessel_service::api::data::v2".

#include <string_view>

#include "api/data/registration_parameters.hpp"

namespace tessel_service::api::data::v2 {

using FiscalParametersV2 = RegistrationParameters;

ApiResult<FiscalParametersV2> read_fiscal_parameters(std::string_view xml);

}  // namespace tessel_service::api::data::v2
