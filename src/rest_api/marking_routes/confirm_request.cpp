/*
 * Reads the POST /Marking/confirm body through the shared schema-driven body reader, with the
 * field list below as its schema.
 */
#include "rest_api/marking_routes/confirm_request.hpp"

#include <tuple>

#include "docs_parser/json_read.hpp"

namespace rest_api::marking_routes {

namespace detail_confirm_request {

using docs_parser::json_read::field;
using docs_parser::json_read::Presence;

struct ConfirmSchema {
  using Record = ConfirmRequest;
  static constexpr std::string_view name = "ConfirmRequest";
  // The field order here is the order an array body must follow, so ["h1",true] reads as uid "h1"
  // and save true; an object body must carry both keys.
  static constexpr auto fields = std::tuple{
      field<&Record::uid>("uid", Presence::required),
      field<&Record::save>("save", Presence::required),
  };
};

}  // namespace detail_confirm_request

common::BodyRecord<ConfirmRequest> read_confirm_request(std::string_view body) {
  return common::read_body<detail_confirm_request::ConfirmSchema>(body);
}

}  // namespace rest_api::marking_routes
