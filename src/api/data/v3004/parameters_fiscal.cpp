/*
 * Maps the 3.4 "ParametersFiscal" attributes onto RegistrationParameters through a static table
 * handed to the shared read_registration_table. Each entry pairs an attribute name with the member
 * it fills. Entries marked Empty::absent read an empty text as absent, while the others use the
 * table reader's default. Adding an attribute means adding one entry here.
 */
#include "api/data/v3004/parameters_fiscal.hpp"

namespace tessel_service::api::data::v3004 {

namespace {

using P = RegistrationParameters;

// Attribute, requisite, if empty.
const RegistrationField kParametersFiscal3004Fields[] = {
    {"KKTNumber", &P::kkt_reg_id},
    {"CompanyName", &P::user},
    {"INN", &P::user_inn},
    {"SaleAddress", &P::retail_address},
    {"SaleLocation", &P::retail_place},
    {"CashierName", &P::operator_name, Empty::absent},
    {"CashierINN", &P::operator_inn, Empty::absent},
    {"TaxationSystems", &P::taxation_types},
    {"AgentTypes", &P::agent_types},
    {"AutomaticNumber", &P::machine_number, Empty::absent},
    {"OFDCompany", &P::ofd_name, Empty::absent},
    {"OFDCompanyINN", &P::ofd_inn, Empty::absent},
    {"FNSURL", &P::fns_site_url, Empty::absent},
    {"SenderEmail", &P::seller_email, Empty::absent},
    {"IsOffline", &P::offline_mode},
    {"IsEncrypted", &P::encryption_sign},
    {"IsService", &P::service_sign},
    {"IsExcisable", &P::excise_sign},
    {"IsGambling", &P::gambling_sign},
    {"IsLottery", &P::lottery_sign},
    {"BSOSign", &P::bso_sign},
    {"IsOnline", &P::internet_sign},
    {"IsAutomaticPrinter", &P::print_in_machine_sign},
    {"IsAutomatic", &P::auto_mode},
    {"IsMarking", &P::marking_sign},
    {"IsPawnshop", &P::lombard_sign},
    {"IsAssurance", &P::insurance_sign},
    {"RegistrationReasonCode", &P::reason_code},
    {"RegistrationLabelCodes", &P::reason_codes},
    {"FFDVersion", &P::ffd_version, Empty::absent},
};

// The table ties together the name "ParametersFiscal", the field list, this interface's log target
// and the "read xml error: " prefix under which malformed XML is logged.
constexpr RegistrationTable kParametersFiscal3004Table{"ParametersFiscal", kParametersFiscal3004Fields, kLogTarget,
                                                       "read xml error: "};

}  // namespace

ApiResult<RegistrationParameters> read_parameters_fiscal(std::string_view xml) {
  // All parsing happens in the shared reader; this function only chooses the table.
  return read_registration_table(xml, kParametersFiscal3004Table);
}

}  // namespace tessel_service::api::data::v3004
