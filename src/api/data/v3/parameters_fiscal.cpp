/*
 * Pairs interface 3's registration attribute names with RegistrationParameters fields and leaves
 * all reading to the shared read_registration_table. This interface differs from interface 2 only
 * through this table and the values in kParametersFiscalTable.
 */
#include "api/data/v3/parameters_fiscal.hpp"

#include "api/data/v3/check_package.hpp"

namespace tessel_service::api::data::v3 {

namespace {

using P = RegistrationParameters;

// Attribute, requisite, if empty. RegistrationLabelCodes is not read.
const RegistrationField kParametersFiscalFields[] = {
    {"KKTNumber", &P::kkt_reg_id},
    {"CompanyName", &P::user},
    {"INN", &P::user_inn},
    {"SaleAddress", &P::retail_address},
    {"SaleLocation", &P::retail_place},
    {"TaxationSystems", &P::taxation_types},
    {"AgentTypes", &P::agent_types},
    {"IsOffline", &P::offline_mode},
    {"IsEncrypted", &P::encryption_sign},
    {"IsService", &P::service_sign},
    {"BSOSing", &P::bso_sign},
    {"IsOnlineOnly", &P::internet_sign},
    {"IsAutomatic", &P::auto_mode},
    {"IsAutomaticPrinter", &P::print_in_machine_sign},
    {"IsExcisable", &P::excise_sign},
    {"IsGambling", &P::gambling_sign},
    {"IsLottery", &P::lottery_sign},
    {"AutomaticNumber", &P::machine_number, Empty::absent},
    {"OFDCompany", &P::ofd_name, Empty::absent},
    {"OFDCompanyINN", &P::ofd_inn, Empty::absent},
    {"FNSURL", &P::fns_site_url, Empty::absent},
    {"SenderEmail", &P::seller_email, Empty::absent},
    {"CashierName", &P::operator_name, Empty::absent},
    {"CashierINN", &P::operator_inn, Empty::absent},
    {"RegistrationReasonCode", &P::reason_code},
};

// The element is ParametersFiscal, and the prefix matches the other interface 3 readers' warning
// text.
constexpr RegistrationTable kParametersFiscalTable{"ParametersFiscal", kParametersFiscalFields, kLogTarget,
                                                   "read xml error: "};

}  // namespace

// Errors and the warning come from read_registration_table, under interface 3's log target.
ApiResult<ParametersFiscalV3> read_parameters_fiscal(std::string_view xml) {
  return read_registration_table(xml, kParametersFiscalTable);
}

}  // namespace tessel_service::api::data::v3
