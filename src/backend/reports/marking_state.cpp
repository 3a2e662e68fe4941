/*
 * Gives each report progress kind its wire name and appends its JSON form through write_progress,
 * passing the counters only for exporting and checking and the description only for the error
 * state.
 */
#include "backend/reports/marking_state.hpp"

namespace backend::reports {

std::string_view ReportProgress::name() const {
  switch (kind) {
    case Kind::Starting: return "starting";
    case Kind::Exporting: return "exporting";
    case Kind::WritingToFile: return "writingToFile";
    case Kind::Checking: return "checking";
    case Kind::Error: return "error";
    case Kind::Done: return "done";
  }
  // Reached only for a value outside the six enumerators, which is reported as done.
  return "done";
}

void ReportProgress::serialize(std::string& out) const {
  write_progress(out, name(), kind == Kind::Exporting || kind == Kind::Checking, current, total, kind == Kind::Error,
                 description);
}

}  // namespace backend::reports
