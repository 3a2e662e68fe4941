/*
 * Maps each of the 29 driver methods to its row: an English name, a Russian name, a parameter
 * count and the body declared in methods.hpp. A row's position is the method's number, so
 * GetInterfaceRevision is 0, GetDataKKT 10 and ConfirmKM 28, as the bodies' files count them. Each
 * row's count is exactly the count its body demands before doing anything; GetInterfaceRevision,
 * with 0, checks none.
 */
#include "ormix_tessel_ext/driver.hpp"
#include "ormix_tessel_ext/methods.hpp"

namespace ormix_tessel_ext::v_3_4 {

// Returns a reference to a single table that is constant-initialized, so callers may keep the
// reference and no start-up order is involved.
const std::array<MethodRow, kMethodCount>& method_table() {
  using namespace methods;
  // Moving a row renumbers the methods it passes; adding or removing a row must keep kMethodCount
  // in step, since it fixes the array's size.
  static constexpr std::array<MethodRow, kMethodCount> kTable = {{
      {"GetInterfaceRevision", "ПолучитьРевизиюИнтерфейса", 0, &GetInterfaceRevision},
      {"GetDescription", "ПолучитьОписание", 1, &GetDescription},
      {"GetLastError", "ПолучитьОшибку", 1, &GetLastError},
      {"GetParameters", "ПолучитьПараметры", 1, &GetParameters},
      {"SetParameter", "УстановитьПараметр", 2, &SetParameter},
      {"Open", "Подключить", 1, &Open},
      {"Close", "Отключить", 1, &Close},
      {"DeviceTest", "ТестУстройства", 2, &DeviceTest},
      {"GetAdditionalActions", "ПолучитьДополнительныеДействия", 1, &GetAdditionalActions},
      {"DoAdditionalAction", "ВыполнитьДополнительноеДействие", 1, &DoAdditionalAction},
      {"GetDataKKT", "ПолучитьПараметрыККТ", 2, &GetDataKKT},
      {"OperationFN", "ОперацияФН", 3, &OperationFN},
      {"OpenShift", "ОткрытьСмену", 3, &OpenShift},
      {"CloseShift", "ЗакрытьСмену", 3, &CloseShift},
      {"ProcessCheck", "СформироватьЧек", 4, &ProcessCheck},
      {"ProcessCorrectionCheck", "СформироватьЧекКоррекции", 3, &ProcessCorrectionCheck},
      {"PrintTextDocument", "НапечататьТекстовыйДокумент", 2, &PrintTextDocument},
      {"CashInOutcome", "НапечататьЧекВнесенияВыемки", 3, &CashInOutcome},
      {"PrintXReport", "НапечататьОтчетБезГашения", 2, &PrintXReport},
      {"PrintCheckCopy", "НапечататьКопиюЧека", 2, &PrintCheckCopy},
      {"GetCurrentStatus", "ПолучитьТекущееСостояние", 3, &GetCurrentStatus},
      {"ReportCurrentStatusOfSettlements", "ОтчетОТекущемСостоянииРасчетов", 3, &ReportCurrentStatusOfSettlements},
      {"OpenCashDrawer", "ОткрытьДенежныйЯщик", 1, &OpenCashDrawer},
      {"GetLineLength", "ПолучитьШиринуСтроки", 2, &GetLineLength},
      {"OpenSessionRegistrationKM", "ОткрытьСессиюРегистрацииКМ", 1, &OpenSessionRegistrationKM},
      {"CloseSessionRegistrationKM", "ЗакрытьСессиюРегистрацииКМ", 1, &CloseSessionRegistrationKM},
      {"RequestKM", "ЗапросКМ", 3, &RequestKM},
      {"GetProcessingKMResult", "ПолучитьРезультатыЗапросаКМ", 3, &GetProcessingKMResult},
      {"ConfirmKM", "ПодтвердитьКМ", 3, &ConfirmKM},
  }};
  return kTable;
}

}  // namespace ormix_tessel_ext::v_3_4
