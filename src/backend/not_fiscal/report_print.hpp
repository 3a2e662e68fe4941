#pragma once
// What the X report and the shift's end share: the refusal of a closed shift, the print options
// of a counters report and the template context of one.

#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/error.hpp"
#include "backend/not_fiscal/document.hpp"
#include "kkt_device/printing.hpp"

namespace backend::not_fiscal::report_print {

// A counters report or a shift cash fixation needs a shift that the register reports open.
inline constexpr std::string_view kShiftMustBeOpen = "Смена должна быть открыта.";

// The failure of building a template context.
inline constexpr std::string_view kCannotSerialize = "Cannot serialize to json.";

// "opts" of the reports and of the shift's end prints: "nds20" always, "bso" for a register
// working with strict-reporting forms.
kkt_device::PrintOptions report_options(bool bso);

// "doc" of an X or Z report: the header's keys, then "fiscalSumReport" and "notFiscalSumReport"
// (a record that is absent is left out).
Result<nlohmann::json> report_context(const ReportBody& report);

}  // namespace backend::not_fiscal::report_print
