#pragma once
// The 25 command names of interface 3.4 in their fixed order: a name's position is the command's
// number. The service reads them and the add-in writes them, so both take them from here; this
// header depends on nothing else.

#include <array>
#include <cstddef>
#include <string_view>

namespace tessel_service::api {

inline constexpr std::size_t kCommandCount = 25;

inline constexpr std::array<std::string_view, kCommandCount> kCommandNames = {
    "getVersion",
    "getParameters",
    "setParameter",
    "open",
    "close",
    "test",
    "getKktData",
    "doFiscalStorageOperation",
    "openShift",
    "closeShift",
    "processReceipt",
    "processReceiptCorrection",
    "printTextDocument",
    "cashIncomeOutcome",
    "printXReport",
    "printDocumentCopy",
    "getCurrentStatus",
    "processCurrentStateReport",
    "openCashDrawer",
    "getLineLength",
    "openMarkingCodeRegistrationSession",
    "closeMarkingCodeRegistrationSession",
    "requestMarkingCode",
    "getMarkingCodeProcessingResult",
    "confirmMarkingCode",
};

}  // namespace tessel_service::api
