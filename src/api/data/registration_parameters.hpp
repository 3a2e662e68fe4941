#pragma once
// The registration tables 1C sends with a fiscal-drive operation: the attributes of one element
// ("Parameters" in interface 2, "ParametersFiscal" in interfaces 3 and 3.4), each a requisite of
// the registration report. Every interface names the requisites in its own way; one table per
// interface (data/v2/fiscal_parameters.cpp, data/v3/parameters_fiscal.cpp,
// data/v3004/parameters_fiscal.cpp) gives each attribute its requisite and its "if empty" rule,
// and drives the reader; the records are then built from the requisites alone
// (registration_reports.hpp), so the three interfaces differ only in their tables.
//
// Reading: every element of the table's name, wherever it stands and however often, attribute by
// attribute in document order; a later value replaces an earlier one, also when it makes the
// field absent; unknown attributes and other elements are passed over. Kinds: text (empty kept
// or absent, by the row), flag (true exactly for "true"), integer (numbers.hpp). Malformed XML is
// logged at warn level under the interface's target with its prefix and gives ReadXmlError.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/data/field_table.hpp"
#include "api/error.hpp"

namespace tessel_service::api::data {

// The requisites, named after the FFD 1.05 and 1.2 fields they feed.
struct RegistrationParameters {
  std::optional<std::string> kkt_reg_id;       // kktRegId
  std::optional<std::string> user;             // user
  std::optional<std::string> user_inn;         // userInn
  std::optional<std::string> retail_address;   // retailAddress
  std::optional<std::string> retail_place;     // retailPlace
  std::optional<std::string> taxation_types;   // taxationTypes, a list text (split_list)
  std::optional<std::string> agent_types;      // paymentAgentTypes, a list text
  std::optional<bool> offline_mode;            // offlineMode
  std::optional<bool> encryption_sign;         // encryptionSign
  std::optional<bool> service_sign;            // serviceSign
  std::optional<bool> bso_sign;                // bsoSign
  std::optional<bool> internet_sign;           // internetSign
  std::optional<bool> auto_mode;               // autoMode
  std::optional<bool> print_in_machine_sign;   // printInMachineSign
  std::optional<bool> excise_sign;             // exciseDutyProductSign
  std::optional<bool> gambling_sign;           // gamblingSign
  std::optional<bool> lottery_sign;            // lotterySign
  std::optional<bool> marking_sign;            // markingSign (FFD 1.2)
  std::optional<bool> lombard_sign;            // lombardSign (FFD 1.2)
  std::optional<bool> insurance_sign;          // insuranceSign (FFD 1.2)
  std::optional<std::string> machine_number;   // machineNumber
  std::optional<std::string> ofd_name;         // ofdName
  std::optional<std::string> ofd_inn;          // ofdInn
  std::optional<std::string> fns_site_url;     // fnsSiteUrl
  std::optional<std::string> seller_email;     // sellerEmail
  std::optional<std::string> operator_name;    // operator
  std::optional<std::string> operator_inn;     // operatorInn
  std::optional<std::uint32_t> reason_code;    // correctionReasonCode (FFD 1.05)
  std::optional<std::string> reason_codes;     // correctionReasonCodes (FFD 1.2), a list text
  std::optional<std::string> ffd_version;      // the format version asked for (3.4 only)

  friend bool operator==(const RegistrationParameters&, const RegistrationParameters&) = default;
};

using RegistrationField = Field<RegistrationParameters>;

// One interface's table: its element, its rows, where and how a malformed text is logged.
struct RegistrationTable {
  std::string_view element;
  std::span<const RegistrationField> fields;
  std::string_view log_target;
  std::string_view error_prefix;  // "xml error: " or "read xml error: "
};

ApiResult<RegistrationParameters> read_registration_table(std::string_view xml, const RegistrationTable& table);

}  // namespace tessel_service::api::data
