#pragma once
// What the fiscal drive says about itself: its status, number, validity, the FFD versions it
// works in, the current shift's parameters and whether the shift has run past 24 hours; and the
// drive's reset (test drives only).
//
// Every operation runs in the device's operation frame (lock, open, commands, close) and keeps
// no state. Drive dates come as the command set converts them: Unix seconds, 0 for "no date";
// date bytes that form no date fail the operation with the drive's wrong-date error instead of
// reading on.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "docs_parser/json_read.hpp"
#include "kkt_commands/fs/service.hpp"
#include "kkt_commands/fs/shift.hpp"
#include "kkt_device/device.hpp"

namespace kkt_device {

// The drive's status (0x30). JSON: the keys of FsStatusSchema, all always written.
struct FsStatus {
  std::uint8_t state = 0;             // life phase, as the drive sends it
  std::uint8_t current_document = 0;  // code of the document open in the drive; 0: none
  bool current_document_has_data = false;
  bool shift_is_opened = false;
  std::uint8_t warning_flags = 0;  // as the drive sends them
  std::uint32_t last_document_date_time = 0;
  std::string number;  // the drive's number, trimmed
  std::uint32_t last_document_number = 0;

  void serialize(std::string& out) const;
  friend bool operator==(const FsStatus&, const FsStatus&) = default;
};

// The drive's validity (0x32). JSON: "date", "fiscalReportsLeft", "fiscalReportsDone".
struct FsValidity {
  std::uint32_t date = 0;                // the last valid day, at 00:00
  std::uint8_t fiscal_reports_left = 0;  // registrations the drive still accepts; 0 when not said
  std::uint8_t fiscal_reports_done = 0;  // registrations made; 0 when not said

  void serialize(std::string& out) const;
  friend bool operator==(const FsValidity&, const FsValidity&) = default;
};

// The FFD versions (0x3A): `current` the version in force (0 while none is set), `max` the
// drive's further version code. Codes of requisite 1209: 1 FFD 1.0, 2 FFD 1.05, 3 FFD 1.1, 4 FFD 1.2.
using FfdVersions = kkt_commands::fs::service::FfdVersions;

// The current shift (0x10). No JSON form.
struct ShiftParameters {
  bool is_open = false;
  std::uint16_t shift_number = 0;
  std::uint16_t receipt_number = 0;  // within the shift, as the drive reports it

  friend bool operator==(const ShiftParameters&, const ShiftParameters&) = default;
};

// The shift as fs_get_shift_state finds it. JSON: "closed", "opened", "expired".
using ShiftState = kkt_commands::fs::shift::ShiftStatus;

std::string_view shift_state_text(ShiftState state);

struct FsStatusSchema {
  using Record = FsStatus;
  static constexpr std::string_view name = "FsStatus";
  static constexpr auto fields = std::tuple{
      docs_parser::json_read::field<&FsStatus::state>("state"),
      docs_parser::json_read::field<&FsStatus::current_document>("currentDocument"),
      docs_parser::json_read::field<&FsStatus::current_document_has_data>("currentDocumentHasData"),
      docs_parser::json_read::field<&FsStatus::shift_is_opened>("shiftIsOpened"),
      docs_parser::json_read::field<&FsStatus::warning_flags>("warningFlags"),
      docs_parser::json_read::field<&FsStatus::last_document_date_time>("lastDocumentDateTime"),
      docs_parser::json_read::field<&FsStatus::number>("number"),
      docs_parser::json_read::field<&FsStatus::last_document_number>("lastDocumentNumber"),
  };
};

struct FsValiditySchema {
  using Record = FsValidity;
  static constexpr std::string_view name = "FsValidity";
  static constexpr auto fields = std::tuple{
      docs_parser::json_read::field<&FsValidity::date>("date"),
      docs_parser::json_read::field<&FsValidity::fiscal_reports_left>("fiscalReportsLeft"),
      docs_parser::json_read::field<&FsValidity::fiscal_reports_done>("fiscalReportsDone"),
  };
};

// A text of the drive without the spaces and NUL bytes that pad it at either end.
std::string trim_drive_text(std::string_view text);

// The command set's answers in the device's records.
FsStatus to_fs_status(const kkt_commands::fs::service::FsStatus& status);
FsValidity to_fs_validity(const kkt_commands::fs::service::FsValidity& validity);
ShiftParameters to_shift_parameters(const kkt_commands::fs::shift::ShiftParams& params);

// 0x30.
boost::asio::awaitable<Result<FsStatus>> fs_get_status(const Device& device);
// 0x31: the whole answer as text, trimmed; an empty answer gives "".
boost::asio::awaitable<Result<std::string>> fs_get_number(const Device& device);
// 0x32.
boost::asio::awaitable<Result<FsValidity>> fs_get_validity(const Device& device);
// 0x3A. Nothing when the drive does not know the command (a reply class other than 0, or the
// answer code "unknown command"); any other refusal is an error.
boost::asio::awaitable<Result<std::optional<FfdVersions>>> fs_get_ffd_version(const Device& device);
// 0x10.
boost::asio::awaitable<Result<ShiftParameters>> fs_get_shift_parameters(const Device& device);
// Status (0x30); with the shift open: a cancel (0x06) of a document left open, a receipt start
// (0x15) as a probe and a cancel (0x06) of whatever it opened, all in one hold of the lock. The
// drive's refusal 0x16 of the probe means Expired; its acceptance Opened; other refusals fail.
boost::asio::awaitable<Result<ShiftState>> fs_get_shift_state(const Device& device);
// 0x60 with 0x16: resets a test drive.
boost::asio::awaitable<Result<void>> reset_fiscal_storage(const Device& device);

}  // namespace kkt_device
