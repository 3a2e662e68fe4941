/*
 * Declares the 29 method bodies with one shared signature, so that each can stand in
 * method_table() as a plain function pointer.
 */
#pragma once
// The bodies of the 29 driver methods (private to the add-in; reached through method_table()).

#include "ormix_tessel_ext/driver.hpp"

namespace ormix_tessel_ext::v_3_4::methods {

// Each body takes the driver, the result slot and the parameter array with its length; false
// refuses the call, while true means the call ended and *result holds its outcome.
#define ORMIX_METHOD(Name) bool Name(Driver& driver, tVariant* result, tVariant* params, long count);
ORMIX_METHOD(GetInterfaceRevision)
ORMIX_METHOD(GetDescription)
ORMIX_METHOD(GetLastError)
ORMIX_METHOD(GetParameters)
ORMIX_METHOD(SetParameter)
ORMIX_METHOD(Open)
ORMIX_METHOD(Close)
ORMIX_METHOD(DeviceTest)
ORMIX_METHOD(GetAdditionalActions)
ORMIX_METHOD(DoAdditionalAction)
ORMIX_METHOD(GetDataKKT)
ORMIX_METHOD(OperationFN)
ORMIX_METHOD(OpenShift)
ORMIX_METHOD(CloseShift)
ORMIX_METHOD(ProcessCheck)
ORMIX_METHOD(ProcessCorrectionCheck)
ORMIX_METHOD(PrintTextDocument)
ORMIX_METHOD(CashInOutcome)
ORMIX_METHOD(PrintXReport)
ORMIX_METHOD(PrintCheckCopy)
ORMIX_METHOD(GetCurrentStatus)
ORMIX_METHOD(ReportCurrentStatusOfSettlements)
ORMIX_METHOD(OpenCashDrawer)
ORMIX_METHOD(GetLineLength)
ORMIX_METHOD(OpenSessionRegistrationKM)
ORMIX_METHOD(CloseSessionRegistrationKM)
ORMIX_METHOD(RequestKM)
ORMIX_METHOD(GetProcessingKMResult)
ORMIX_METHOD(ConfirmKM)
#undef ORMIX_METHOD

// Parameter texts shared by the bodies.
inline constexpr std::string_view kNoDeviceId = "Отсутствует обязательный параметр 'ИДУстройства'";

}  // namespace ormix_tessel_ext::v_3_4::methods
