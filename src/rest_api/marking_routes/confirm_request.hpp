#pragma once
// The body of POST /Marking/confirm: which code request to settle and how. Read as the other
// request records are (rest_api/common/body_reader.hpp): one JSON object (other keys skipped, a
// key given twice refused), or an array of its two values in field order, with blanks around it
// and nothing behind it.

#include <string>
#include <string_view>

#include "rest_api/common/body_reader.hpp"

namespace rest_api::marking_routes {

struct ConfirmRequest {
  std::string uid;    // required: the uid of the code request being settled
  bool save = false;  // required: true keeps the code, false drops it

  friend bool operator==(const ConfirmRequest&, const ConfirmRequest&) = default;
};

// The record, or a value-free explanation of the fault (fit for a debug line).
common::BodyRecord<ConfirmRequest> read_confirm_request(std::string_view body);

}  // namespace rest_api::marking_routes
