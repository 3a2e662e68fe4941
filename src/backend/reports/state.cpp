/*
 * Gives each `ArchiveReportState` kind its JSON name and writes the state as one JSON object
 * through `write_progress`. That function takes plain flags, so the state only decides which
 * optional keys to include.
 */
#include "backend/reports/state.hpp"

#include "docs_parser/json_write.hpp"

namespace backend::reports {

std::string_view ArchiveReportState::name() const {
  switch (kind) {
    case Kind::Starting: return "starting";
    case Kind::ExportingFiscalReports: return "exportingFiscalReports";
    case Kind::ExportingDocuments: return "exportingDocuments";
    case Kind::WritingToFile: return "writingToFile";
    case Kind::Error: return "error";
    case Kind::Done: return "done";
  }
  // Reached only by a value outside the enum, which then reads as done.
  return "done";
}

void write_progress(std::string& out, std::string_view name, bool counted, std::uint32_t current,
                    std::uint32_t total, bool failed, std::string_view description) {
  namespace jw = docs_parser::json_write;
  jw::ObjectWriter object(out);
  jw::write_string(object.plain_key("state"), name);
  // When both flags are set, `counted` wins and no description is written.
  if (counted) {
    jw::write_uint(object.plain_key("current"), current);
    jw::write_uint(object.plain_key("total"), total);
  } else if (failed) {
    jw::write_string(object.plain_key("description"), description);
  }
  object.close();
}

void ArchiveReportState::serialize(std::string& out) const {
  write_progress(out, name(), kind == Kind::ExportingFiscalReports || kind == Kind::ExportingDocuments, current,
                 total, kind == Kind::Error, description);
}

}  // namespace backend::reports
