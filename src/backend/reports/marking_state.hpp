#pragma once
// The progress of the marked-goods sales report, as clients poll it, and the cell the service
// object keeps it in.
//
// ReportProgress is one of six states: starting, exporting (current and total), writingToFile,
// checking (current and total), error (with its description) and done. Its JSON form is
// {"state":<name>} with "current" and "total" for exporting and checking and "description" for
// the error state. Exporting's current counts the notifications read (1 to total); checking's is
// the 0-based position of the notification being confirmed.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "backend/reports/state.hpp"

namespace backend::reports {

struct ReportProgress {
  enum class Kind : std::uint8_t {
    Starting,
    Exporting,
    WritingToFile,
    Checking,
    Error,
    Done,
  };

  Kind kind = Kind::Done;
  std::uint32_t current = 0;  // exporting and checking only
  std::uint32_t total = 0;    // exporting and checking only
  std::string description;    // the error state only

  static ReportProgress starting() { return {Kind::Starting}; }
  static ReportProgress exporting(std::uint32_t current, std::uint32_t total) {
    return {Kind::Exporting, current, total};
  }
  static ReportProgress writing_to_file() { return {Kind::WritingToFile}; }
  static ReportProgress checking(std::uint32_t current, std::uint32_t total) {
    return {Kind::Checking, current, total};
  }
  static ReportProgress error(std::string description) { return {Kind::Error, 0, 0, std::move(description)}; }
  static ReportProgress done() { return {Kind::Done}; }

  // "starting", "exporting", "writingToFile", "checking", "error", "done".
  std::string_view name() const;
  // The JSON form, appended to `out`.
  void serialize(std::string& out) const;

  friend bool operator==(const ReportProgress&, const ReportProgress&) = default;
};

using ReportProgressCell = ProgressCell<ReportProgress>;

}  // namespace backend::reports
