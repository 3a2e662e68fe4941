#pragma once
// The progress of the fiscal-drive reading report, as clients poll it, and the cell the service
// object keeps it in.
//
// ArchiveReportState is one of six states: starting, exportingFiscalReports and
// exportingDocuments (each with current and total), writingToFile, error (with its description)
// and done. Its JSON form is {"state":<name>} with "current" and "total" for the two exporting
// states and "description" for the error state.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace backend::reports {

struct ArchiveReportState {
  // In the order of the state tags 0 to 5.
  enum class Kind : std::uint8_t {
    Starting,
    ExportingFiscalReports,
    ExportingDocuments,
    WritingToFile,
    Error,
    Done,
  };

  Kind kind = Kind::Done;
  std::uint32_t current = 0;  // the exporting states only
  std::uint32_t total = 0;    // the exporting states only
  std::string description;    // the error state only

  static ArchiveReportState starting() { return {Kind::Starting}; }
  static ArchiveReportState exporting_fiscal_reports(std::uint32_t current, std::uint32_t total) {
    return {Kind::ExportingFiscalReports, current, total};
  }
  static ArchiveReportState exporting_documents(std::uint32_t current, std::uint32_t total) {
    return {Kind::ExportingDocuments, current, total};
  }
  static ArchiveReportState writing_to_file() { return {Kind::WritingToFile}; }
  static ArchiveReportState error(std::string description) { return {Kind::Error, 0, 0, std::move(description)}; }
  static ArchiveReportState done() { return {Kind::Done}; }

  // "starting", "exportingFiscalReports", "exportingDocuments", "writingToFile", "error", "done".
  std::string_view name() const;
  // The JSON form, appended to `out`.
  void serialize(std::string& out) const;

  friend bool operator==(const ArchiveReportState&, const ArchiveReportState&) = default;
};

// The shared cell of a report's progress: a copy goes in or out under a short lock, never held
// across a wait, so readers always see one whole state. A fresh cell holds done.
template <class State>
class ProgressCell {
 public:
  State get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void set(State state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }

 private:
  mutable std::mutex mutex_;
  State state_;
};

using ArchiveReportCell = ProgressCell<ArchiveReportState>;

// {"state":<name>}, with "current" and "total" when `counted`, "description" when `failed`.
void write_progress(std::string& out, std::string_view name, bool counted, std::uint32_t current,
                    std::uint32_t total, bool failed, std::string_view description);

}  // namespace backend::reports
