#pragma once
// The request body readers shared by the REST groups (records and reading rules:
// body_records.hpp). A failed read logs one debug line under "rest_api::common"
// ("deserialization error: " and the fault, without the client's values) and gives
// RequestJsonError "Ошибка десериализации", which the routes answer with reply code 20. The
// readers keep no state and may run on any thread.

#include <string_view>

#include "backend/error.hpp"
#include "rest_api/common/body_records.hpp"

namespace rest_api::common {

backend::Result<GoodCU> parse_good(std::string_view body);
backend::Result<OnlyId> parse_only_id(std::string_view body);
backend::Result<GoodGroupCU> parse_good_group(std::string_view body);
backend::Result<Pair> parse_pair(std::string_view body);
backend::Result<OfdAddress> parse_ofd_address(std::string_view body);
backend::Result<CheckRequest> parse_marking_check(std::string_view body);

}  // namespace rest_api::common
