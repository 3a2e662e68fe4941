/*
 * Applies one TLV record of a registration block to a RegistrationData by looking its tag up in
 * tables of member pointers, one table per decoding: flags, numbers, texts and bit lists, plus
 * single tags for the date-time and the additional data. Every tag appears in at most one table,
 * so the first match decides how the value is read and which field is replaced. A tag found
 * nowhere is skipped by its length. On success the reader ends just past the value, ready for the
 * caller's next record.
 */
#include "transform/registration_data.hpp"

#include "tlv/dates.hpp"
#include "util/base64.hpp"

namespace transform {

namespace {

using Data = RegistrationData;

// The positions of v's set bits, lowest first. For example, 10 (0b1010) gives {1, 3}, and 0 gives
// an empty list.
std::vector<std::uint32_t> bit_numbers(std::uint32_t v) {
    std::vector<std::uint32_t> bits;
    for (std::uint32_t i = 0; i < 32; ++i)
        if (v & (1u << i)) bits.push_back(i);
    return bits;
}

// A member pointer lets one loop fill any optional<bool> field from its tag.
struct FlagTag {
    std::uint16_t tag;
    std::optional<bool> Data::*field;
};
constexpr FlagTag kFlags[] = {
    {1001, &Data::autoMode},      {1002, &Data::offlineMode},     {1056, &Data::encryptionSign},
    {1108, &Data::internetSign},  {1109, &Data::serviceSign},     {1110, &Data::bsoSign},
    {1126, &Data::lotterySign},   {1193, &Data::gamblingSign},    {1207, &Data::exciseDutyProductSign},
    {1221, &Data::printInMachineSign}, {12908, &Data::markingSign}, {30012, &Data::lombardSign},
    {30013, &Data::insuranceSign},
};

struct NumberTag {
    std::uint16_t tag;
    std::optional<std::uint32_t> Data::*field;
};
constexpr NumberTag kNumbers[] = {
    {1209, &Data::documentFormatVersion},
    {1040, &Data::fiscalDocumentNumber},
    {1189, &Data::documentKktVersion},
    {1190, &Data::documentFdVersion},
};

struct TextTag {
    std::uint16_t tag;
    std::optional<std::string> Data::*field;
};
constexpr TextTag kTexts[] = {
    {1009, &Data::retailAddress}, {1013, &Data::kktNumber},    {1017, &Data::ofdInn},
    {1018, &Data::userInn},       {1021, &Data::operator_},    {1036, &Data::machineNumber},
    {1037, &Data::kktRegId},      {1041, &Data::fiscalDriveNumber}, {1046, &Data::ofdName},
    {1048, &Data::user},          {1060, &Data::fnsSiteUrl},   {1117, &Data::sellerEmail},
    {1187, &Data::retailPlace},   {1188, &Data::kktVersion},   {1203, &Data::operatorInn},
    {1274, &Data::additionalProperty},
};

struct ListTag {
    std::uint16_t tag;
    std::vector<std::uint32_t> Data::*field;
    // The presence flag is set together with the list, which is how a zero-valued tag differs from
    // an absent one.
    bool ListTagPresence::*present;
};
constexpr ListTag kLists[] = {
    {1057, &Data::paymentAgentTypes, &ListTagPresence::paymentAgentTypes},
    {1062, &Data::taxationTypes, &ListTagPresence::taxationTypes},
};

constexpr std::uint16_t kDateTimeTag = 1012;
constexpr std::uint16_t kAdditionalDataTag = 1275;

// Call this only on a failed read, because it moves the error out of r.
template <class T>
std::unexpected<tlv::Error> fail(std::expected<T, tlv::Error>& r) {
    return std::unexpected(std::move(r.error()));
}

}  // namespace

std::expected<void, tlv::Error> parse_registration_data(RegistrationData& data, tlv::BufReader& value,
                                                        std::uint16_t tag, std::uint16_t length) {
    // Any nonzero value counts as true.
    for (const auto& f : kFlags) {
        if (f.tag != tag) continue;
        auto v = value.read_uint(length);
        if (!v) return fail(v);
        // A repeated tag overwrites the earlier value.
        data.*f.field = *v != 0;
        return {};
    }
    for (const auto& f : kNumbers) {
        if (f.tag != tag) continue;
        auto v = value.read_uint(length);
        if (!v) return fail(v);
        data.*f.field = *v;
        return {};
    }
    for (const auto& f : kTexts) {
        if (f.tag != tag) continue;
        auto v = value.read_string(length);
        if (!v) return fail(v);
        data.*f.field = std::move(*v);
        return {};
    }
    for (const auto& f : kLists) {
        if (f.tag != tag) continue;
        auto v = value.read_uint(length);
        if (!v) return fail(v);
        // A repeated tag replaces the whole list rather than merging into it.
        data.*f.field = bit_numbers(*v);
        data.listTags.*f.present = true;
        return {};
    }
    if (tag == kDateTimeTag) {
        auto v = value.read_uint(length);
        if (!v) return fail(v);
        data.dateTime = tlv::unix_to_datetime(*v);
        return {};
    }
    if (tag == kAdditionalDataTag) {
        auto v = value.read_bytes(length);
        if (!v) return fail(v);
        // The raw bytes are encoded without text decoding, so any byte value survives.
        data.additionalData = util::base64::encode(*v);
        return {};
    }
    // Skipping by length keeps the caller's cursor aligned on the next record.
    return value.skip(length);
}

}  // namespace transform
