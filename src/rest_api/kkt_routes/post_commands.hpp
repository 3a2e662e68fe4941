#pragma once
// The POST /Kkt commands that print or start a report build, as the POST frame runs them: each
// takes the body text (already decoded) and gives the reply body, the plain success
// {"status":"ok","response":null} or the error form. None takes the register lock.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"

namespace rest_api::kkt_routes::post_commands {

using Body = boost::asio::awaitable<std::string>;

// "print": a fiscal document of either format version, through its kind's template.
Body print(backend::Backend backend, std::string body);
// "printText": a TextDocument through "1c/text.ptl".
Body print_text(backend::Backend backend, std::string body);
// "printSlip": the text, line by line, in the small font.
Body print_slip(backend::Backend backend, std::string body);
// "printArchiveDocument": any JSON value through "archiveDocument.ptl".
Body print_archive_document(backend::Backend backend, std::string body);

// "report/fdBuild" and "report/markingBuild": the body is the report file's path, unchanged.
// Refused with "Отчёт уже строится." while a report of either kind is being built; otherwise
// the progress record reads "starting" and the build runs detached on the caller's executor.
Body build_archive_report(backend::Backend backend, std::string path);
Body build_marking_report(backend::Backend backend, std::string path);

}  // namespace rest_api::kkt_routes::post_commands
