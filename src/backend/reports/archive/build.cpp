#include "backend/reports/archive/build.hpp"

#include <exception>
#include <utility>

#include "util/log.hpp"

namespace backend::reports::archive {

namespace detail_build {

constexpr std::string_view kLogTarget = "backend::reports";

// The readout and the file; the first failure.
boost::asio::awaitable<Result<void>> build_file(const Backend& backend, const std::string& path) {
  auto readout = co_await read_archive(backend);
  if (!readout) co_return std::unexpected(std::move(readout.error()));
  backend.archive_report->set(ArchiveReportState::writing_to_file());
  const auto header = report_header(*readout);
  const auto file = build_report_file(header, std::move(readout->data));
  co_return co_await util::run_blocking([&path, &file] { return write_report_file(path, file); });
}

void record_failure(const Backend& backend, const std::string& text) {
  util::log::get(kLogTarget).error("cannot build fd report: {}", text);
  backend.archive_report->set(ArchiveReportState::error(text));
}

}  // namespace detail_build

ReportFileHeader report_header(const ArchiveReadout& readout) {
  return ReportFileHeader{
      .title = kReportTitle,
      .title_width = kReportTitleWidth,
      .program = kProgramText,
      .registration_number = readout.registration_number,
      .fiscal_drive_number = readout.fiscal_drive_number,
      .fixed = {readout.ffd_version, readout.shift_count, readout.last_document_number},
  };
}

boost::asio::awaitable<void> build_report(Backend backend, util::AsyncMutex::Guard guard, std::string path) {
  std::optional<std::string> failure;
  try {
    auto built = co_await detail_build::build_file(backend, path);
    if (!built) failure = built.error().text();
  } catch (const std::exception& e) {
    // Nothing the task awaits reports its failures this way; should it happen, the client still
    // sees the build end instead of a state that never moves again.
    failure = e.what();
  }
  if (failure) {
    detail_build::record_failure(backend, *failure);
  } else {
    backend.archive_report->set(ArchiveReportState::done());
  }
  guard.unlock();
}

}  // namespace backend::reports::archive
