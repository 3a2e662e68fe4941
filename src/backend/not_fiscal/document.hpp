#pragma once
// Non-fiscal documents: the service's own records of cash put into or taken out of the drawer,
// of the cash counted at shift opening and closing, and of the X and Z reports. They never reach
// the fiscal drive; they are stored in `document` with a negative code and travel as
// kind-tagged JSON: {"depositCash":{"code":-4,…,"amount":100}}.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "docs_parser/ffd2/counters.hpp"
#include "docs_parser/not_fiscal_sum_report.hpp"

namespace backend::not_fiscal {

// The header every kind carries; an absent field is left out of the JSON (never null).
struct NotFiscalHeader {
  std::optional<std::int32_t> code;
  std::optional<std::uint32_t> version;
  std::optional<std::string> date_time;            // "dateTime", "%Y-%m-%dT%H:%M:%S"
  std::optional<std::string> fiscal_drive_number;  // "fiscalDriveNumber"
  std::optional<std::string> kkt_reg_id;           // "kktRegId"
  std::optional<std::string> user;
  std::optional<std::string> user_inn;             // "userInn"
  std::optional<std::string> operator_name;        // "operator"
  std::optional<std::string> operator_inn;         // "operatorInn"
  std::optional<std::uint32_t> shift_number;       // "shiftNumber"

  // Inserts the present fields under their keys, in header order.
  void write_fields(nlohmann::json& object) const;

  friend bool operator==(const NotFiscalHeader&, const NotFiscalHeader&) = default;
};

// The body of the four cash documents (for a cash correction `amount` is the new balance).
struct CashBody {
  NotFiscalHeader header;
  std::uint64_t amount = 0;
  std::optional<std::string> reason;
  std::optional<std::string> comment;

  friend bool operator==(const CashBody&, const CashBody&) = default;
};

struct FixationBody {
  NotFiscalHeader header;
  std::optional<std::int64_t> amount;

  friend bool operator==(const FixationBody&, const FixationBody&) = default;
};

struct ReportBody {
  NotFiscalHeader header;
  std::optional<docs_parser::ffd2::FiscalDriveSumReport> fiscal_sum_report;
  std::optional<docs_parser::NotFiscalSumReport> not_fiscal_sum_report;

  friend bool operator==(const ReportBody&, const ReportBody&) = default;
};

// The eight kinds, in kind order (code = -(index + 1)).
struct CorrectionCash : CashBody {};
struct OpenShiftFixationCash : FixationBody {};
struct CloseShiftFixationCash : FixationBody {};
struct DepositCash : CashBody {};
struct WithdrawalCash : CashBody {};
struct Encashment : CashBody {};
struct XReport : ReportBody {};
struct ZReport : ReportBody {};

// The kind names in kind order: "correctionCash", "openShiftFixationCash",
// "closeShiftFixationCash", "depositCash", "withdrawalCash", "encashment", "xReport", "zReport".
inline constexpr std::string_view kKindNames[] = {"correctionCash", "openShiftFixationCash",
                                                  "closeShiftFixationCash", "depositCash",
                                                  "withdrawalCash", "encashment",
                                                  "xReport", "zReport"};

// Document codes of the kinds.
inline constexpr std::int32_t kCorrectionCashCode = -1;
inline constexpr std::int32_t kOpenShiftFixationCashCode = -2;
inline constexpr std::int32_t kCloseShiftFixationCashCode = -3;
inline constexpr std::int32_t kDepositCashCode = -4;
inline constexpr std::int32_t kWithdrawalCashCode = -5;
inline constexpr std::int32_t kEncashmentCode = -6;
inline constexpr std::int32_t kXReportCode = -7;
inline constexpr std::int32_t kZReportCode = -8;

struct NotFiscalDocument {
  using Kind = std::variant<CorrectionCash, OpenShiftFixationCash, CloseShiftFixationCash, DepositCash,
                            WithdrawalCash, Encashment, XReport, ZReport>;
  Kind kind;

  // Reads the kind-tagged JSON text; every occurrence of a key counts (a repeated known key
  // fails). The failure is the reader's description: for logs only.
  static std::expected<NotFiscalDocument, std::string> from_json(std::string_view text);
  // Appends the compact kind-tagged JSON. Cannot fail.
  void to_json(std::string& out) const;
  std::string to_json() const;
  // The cash amount of the document (kopecks): the cash kinds' amount as the same 64 bits, a
  // fixation's amount or 0, 0 for the reports.
  std::int64_t amount() const;

  const NotFiscalHeader& header() const;
  NotFiscalHeader& header();
  // The kind's index (0..7) and JSON name.
  std::size_t index() const { return kind.index(); }
  std::string_view name() const { return kKindNames[kind.index()]; }

  friend bool operator==(const NotFiscalDocument&, const NotFiscalDocument&) = default;
};

}  // namespace backend::not_fiscal
