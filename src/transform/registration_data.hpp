#pragma once
// The data of the register's last registration, as the register keeps it: a block of TLV records
// (FFD requisites plus three signs under the register's own tags 12908, 30012, 30013). The caller
// walks the block record by record and applies each one with parse_registration_data.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tlv/buf_reader.hpp"
#include "tlv/error.hpp"

namespace transform {

// Which of the two bit-list tags (1062 taxation types, 1057 agent types) the register's record
// carried: a tag with the value 0 gives an empty list that was given, a missing tag an empty list
// that was not. It tells how the lists were read, not what they hold, and no JSON form shows it,
// so it takes no part in comparing records.
struct ListTagPresence {
    bool taxationTypes = false;
    bool paymentAgentTypes = false;

    friend bool operator==(const ListTagPresence&, const ListTagPresence&) { return true; }
};

// Field names are the JSON names the record is serialized under. Everything starts absent; the
// fields marked "not from TLV" are filled by other means.
struct RegistrationData {
    std::optional<std::int64_t> code;  // not from TLV
    std::optional<std::uint32_t> documentFormatVersion;
    std::optional<std::string> dateTime;  // "%Y-%m-%dT%H:%M:%S", UTC
    std::optional<std::uint32_t> fiscalDocumentNumber;
    std::optional<std::string> fiscalDriveNumber;
    std::optional<std::int64_t> fiscalSign;  // not from TLV
    std::optional<std::string> user;
    std::optional<std::string> userInn;
    std::vector<std::uint32_t> taxationTypes;  // bit numbers, lowest first
    std::optional<std::string> kktRegId;
    std::optional<std::string> machineNumber;
    std::vector<std::uint32_t> paymentAgentTypes;  // bit numbers, lowest first
    std::optional<std::string> kktNumber;
    std::optional<std::string> operator_;  // JSON "operator"
    std::optional<std::string> operatorInn;
    std::optional<std::string> retailAddress;
    std::optional<std::string> retailPlace;
    std::optional<std::string> fnsSiteUrl;
    std::optional<std::string> sellerEmail;
    std::optional<std::string> ofdInn;
    std::optional<std::string> ofdName;
    std::optional<std::string> kktVersion;
    std::optional<std::uint32_t> documentKktVersion;
    std::optional<std::uint32_t> documentFdVersion;
    std::optional<std::int64_t> fdKeyResource;  // not from TLV
    std::optional<std::string> additionalProperty;
    std::optional<std::string> additionalData;  // standard Base64 with padding
    std::optional<bool> offlineMode;
    std::optional<bool> printInMachineSign;
    std::optional<bool> bsoSign;
    std::optional<bool> encryptionSign;
    std::optional<bool> autoMode;
    std::optional<bool> internetSign;
    std::optional<bool> exciseDutyProductSign;
    std::optional<bool> serviceSign;
    std::optional<bool> markingSign;
    std::optional<bool> gamblingSign;
    std::optional<bool> lotterySign;
    std::optional<bool> lombardSign;
    std::optional<bool> insuranceSign;
    std::optional<std::int64_t> fiscalReportsLeft;  // not from TLV
    ListTagPresence listTags;  // set by parse_registration_data; not serialized

    friend bool operator==(const RegistrationData&, const RegistrationData&) = default;
};

// Applies one record whose value starts at `value` (`length` bytes) to `data`: consumes exactly
// those bytes and sets at most one field, replacing an earlier value. Unknown tags are skipped;
// numbers and flags of unexpected length read as 0. Fails only when `value` holds fewer than
// `length` bytes.
std::expected<void, tlv::Error> parse_registration_data(RegistrationData& data, tlv::BufReader& value,
                                                        std::uint16_t tag, std::uint16_t length);

}  // namespace transform
