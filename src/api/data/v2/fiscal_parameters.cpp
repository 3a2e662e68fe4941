/*
 * Pairs interface 2's registration attribute names with RegistrationParameters fields and leaves
 * all reading to the shared read_registration_table. This file holds only data, so interface 2
 * differs from interface 3 only through this table and the values bundled in
 * kFiscalParametersTable.
 */
#include "api/data/v2/fiscal_parameters.hpp"

#include "api/data/v2/check_package.hpp"

namespace tessel_service::api::data::v2 {

namespace {

using P = RegistrationParameters;

// Attribute, requisite, if empty. InfoChangesReasonsCodes is not read.
const RegistrationField kFiscalParameterFields[] = {
    {"KKTNumber", &P::kkt_reg_id},
    {"OrganizationName", &P::user},
    {"VATIN", &P::user_inn},
    {"AddressSettle", &P::retail_address},
    {"PlaceSettle", &P::retail_place},
    {"TaxVariant", &P::taxation_types},
    {"SignOfAgent", &P::agent_types},
    {"OfflineMode", &P::offline_mode},
    {"DataEncryption", &P::encryption_sign},
    {"ServiceSign", &P::service_sign},
    {"BSOSing", &P::bso_sign},
    {"CalcOnlineSign", &P::internet_sign},
    {"AutomaticMode", &P::auto_mode},
    {"PrinterAutomatic", &P::print_in_machine_sign},
    {"SaleExcisableGoods", &P::excise_sign},
    {"SignOfGambling", &P::gambling_sign},
    {"SignOfLottery", &P::lottery_sign},
    {"AutomaticNumber", &P::machine_number, Empty::absent},
    {"OFDOrganizationName", &P::ofd_name, Empty::absent},
    {"OFDVATIN", &P::ofd_inn, Empty::absent},
    {"FNSWebSite", &P::fns_site_url, Empty::absent},
    {"SenderEmail", &P::seller_email},
    {"CashierName", &P::operator_name, Empty::absent},
    {"CashierVATIN", &P::operator_inn, Empty::absent},
    {"ReasonCode", &P::reason_code},
};

// Bundles the element name, the field table, the log target and the prefix put before the reader's
// error text. read_registration_table takes everything else from data/registration_parameters.
constexpr RegistrationTable kFiscalParametersTable{"Parameters", kFiscalParameterFields, kLogTarget, "xml error: "};

}  // namespace

ApiResult<FiscalParametersV2> read_fiscal_parameters(std::string_view xml) {
  // Errors and the warning come from read_registration_table, under interface 2's log target.
  return read_registration_table(xml, kFiscalParametersTable);
}

}  // namespace tessel_service::api::data::v2
