#pragma once
// The build task of the fiscal-drive reading report ("Отчет о считывании ФД"): the readout of the
// drive's archive, the report file assembled in memory (the shared file scheme with a 53-byte
// title and the fixed fields FFD version byte, shift count and last document number) and
// written to the client's path in one write, and the archive report state along the way.
//
// The command that starts a build (a report command of the REST API) has taken the report lock
// with try_lock and set the state to starting; it spawns the task detached:
//
//   boost::asio::co_spawn(executor, reports::archive::build_report(backend, std::move(guard), path),
//                         boost::asio::detached);

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/reports/archive/readout.hpp"
#include "backend/reports/report_file.hpp"
#include "util/async.hpp"

namespace backend::reports::archive {

inline constexpr std::string_view kReportTitle = "Отчет о считывании ФД";
inline constexpr std::size_t kReportTitleWidth = 53;

// The header of the reading report's file for a readout.
ReportFileHeader report_header(const ArchiveReadout& readout);

// The body of the build task. States: the readout's exporting states, writingToFile once the
// readout succeeded, then done when the file is written and closed. A failure of the readout or
// of the file is logged at error level ("cannot build fd report: " and the error's text) and
// becomes the error state with that text; a failed readout writes no file. The report lock's
// guard is released after the final state is set, whatever the outcome.
boost::asio::awaitable<void> build_report(Backend backend, util::AsyncMutex::Guard guard, std::string path);

}  // namespace backend::reports::archive
