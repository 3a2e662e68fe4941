#include "backend/reports/marking_state.hpp"

#include "docs_parser/json_write.hpp"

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
  return "done";
}

void ReportProgress::serialize(std::string& out) const {
  namespace jw = docs_parser::json_write;
  jw::ObjectWriter object(out);
  jw::write_string(object.plain_key("state"), name());
  if (kind == Kind::Exporting || kind == Kind::Checking) {
    jw::write_uint(object.plain_key("current"), current);
    jw::write_uint(object.plain_key("total"), total);
  } else if (kind == Kind::Error) {
    jw::write_string(object.plain_key("description"), description);
  }
  object.close();
}

}  // namespace backend::reports
