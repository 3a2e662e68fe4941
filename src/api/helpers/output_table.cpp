#include "api/helpers/output_table.hpp"

namespace tessel_service::api::helpers {

std::string written_output_table(data::common::OutputParametersRecord& table) {
  auto written = data::common::write_output_parameters(table);
  if (written) return std::move(*written);
  table.date_time.reset();
  table.backlog_document_first_date_time.reset();
  return data::common::write_output_parameters(table).value_or(std::string());
}

}  // namespace tessel_service::api::helpers
