// Writer, then reader: what a document writer puts in its TLV records comes back from the reader of
// the same version. The round trip is partial by nature, and each case lists what differs:
// - fields the writer puts in the begin and finish parameters, never in the records (a receipt's
//   total and operation type, the registration data), and fields no writer sends at all;
// - what the drive's text coding changes (guillemets become ASCII quotes, fixed widths are padded
//   and read back trimmed) and local date-times coming back in UTC;
// - the reader's own rules (the FFD 1.05 reason codes settled, the raw product code kept beside the
//   decoded one, FFD 1.2 documents carrying no 1209 of their own).

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "transform/ffd105_reader.hpp"
#include "transform/ffd105_writer.hpp"
#include "transform/ffd12_reader.hpp"
#include "transform/ffd12_writer.hpp"
#include "transform/reader_test_tlv.hpp"

namespace {

namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;
using namespace transform::test;
using nlohmann::json;

// Parses the JSON text into the record type. A failed parse marks the test failed and carries on
// with a default record, so a bad fixture shows as an expectation failure, not a crash.
template <class Record>
Record record_of(const char* text) {
    auto record = Record::deserialize(json::parse(text));
    EXPECT_TRUE(record.has_value()) << text;
    return record.value_or(Record{});
}

// `changes` merged into `target`: objects member by member, arrays of objects element by element,
// null drops a member, anything else (arrays of numbers or texts too) replaces.
void patch(json& target, const json& changes) {
    // For example, patching {"user":"a","x":1} with {"user":"b","x":null} gives {"user":"b"}. For
    // a key missing from the target, target[key] first makes it null and the change then replaces
    // it; this is how productCodeRaw is added to a row.
    if (changes.is_object() && target.is_object()) {
        for (const auto& [key, value] : changes.items()) {
            if (value.is_null()) target.erase(key);
            else patch(target[key], value);
        }
    } else if (changes.is_array() && target.is_array() && !changes.empty() && changes[0].is_object()) {
        for (std::size_t i = 0; i < changes.size() && i < target.size(); ++i) patch(target[i], changes[i]);
    } else {
        // Arrays of numbers or texts are replaced whole: correctionReasonCodeEx [5,2] patched with
        // [5] becomes [5].
        target = changes;
    }
}

// The expected read-back: the input's JSON without the dropped members, then `changed` patched in.
json expected_from(const json& input, const std::vector<std::string>& dropped, const char* changed) {
    json expected = input;
    // Dropped keys are erased at the top level only, so nested differences have to go through
    // `changed`.
    for (const auto& key : dropped) expected.erase(key);
    patch(expected, json::parse(changed));
    return expected;
}

// One document kind: how to write it, the outer tag the written records are wrapped in to be read
// back, the input as JSON, and what the read-back is expected to lose or change.
struct RoundTripCase {
    const char* name;
    std::function<transform::DocumentTlv()> write;
    // The document tag that wraps the written TLV, so the version's document parser sees a whole
    // document.
    std::uint16_t outer;
    json input;
    std::vector<std::string> dropped;  // not in the TLV records
    // JSON text patched into the expected value after the drops; "{}" when only drops differ.
    const char* changed;               // changed on the way
};

// Builds the record from JSON once. The input kept for comparison is the record's JSON, not the
// text, so whatever the record type normalises on parsing is in serialised form on both sides.
template <class Record, class Write>
RoundTripCase make(const char* name, std::uint16_t outer, const char* input, Write write,
                   std::vector<std::string> dropped, const char* changed) {
    const auto record = record_of<Record>(input);
    // The lambda captures the record and the writer by value, so the case stays usable after make
    // returns.
    return RoundTripCase{name, [record, write] { return write(record); }, outer, json_of(record), std::move(dropped),
                         changed};
}

// Wraps the writer's records in the outer tag and parses them as an FFD 1.05 document. It returns
// the value of the first member of the document's JSON, first in nlohmann's sorted key order, and
// gives nothing when parsing fails.
std::optional<json> read_back105(std::uint16_t outer, const std::vector<std::uint8_t>& tlv) {
    const auto document = transform::parse_document_ffd105(rec(outer, tlv));
    if (!document) return std::nullopt;
    return json_of(*document).begin().value();
}

// The FFD 1.2 counterpart of read_back105.
std::optional<json> read_back12(std::uint16_t outer, const std::vector<std::uint8_t>& tlv) {
    const auto document = transform::parse_document_ffd12(rec(outer, tlv));
    if (!document) return std::nullopt;
    return json_of(*document).begin().value();
}

// The registration fields shared by codes 1 and 11. The user's guillemets come back as ASCII
// quotes and its trailing space comes back trimmed, which both registration cases patch in.
const char* kRegistration105 = R"("documentFormatVersion":2,"dateTime":"2023-03-10T12:00:00",
    "fiscalDocumentNumber":1,"fiscalSign":77,"user":"ООО «Ромашка» ","userInn":"7701234567",
    "taxationTypes":[0,3],"kktRegId":"0000000001012345","offlineMode":false,"printInMachineSign":false,
    "bsoSign":false,"encryptionSign":true,"autoMode":false,"internetSign":true,"machineNumber":"A-1",
    "exciseDutyProductSign":true,"serviceSign":true,"gamblingSign":false,"lotterySign":true,
    "paymentAgentTypes":[1,3],"kktNumber":"0491234567","operator":"Иванов И.И.","operatorInn":"123456789012",
    "retailAddress":"г. Москва, ул. Ленина, 1","retailPlace":"Магазин","fnsSiteUrl":"www.nalog.gov.ru",
    "sellerEmail":"shop@example.ru","ofdInn":"7704358518","ofdName":"ОФД","kktVersion":"3.0.1",
    "documentKktVersion":2,"documentFdVersion":2,"fdKeyResource":100,"fiscalReportsLeft":10)";

// Registration fields that the FFD 1.05 writers pass in the finish parameters, so they never reach
// the records.
const std::vector<std::string> kRegistrationFinish = {"userInn",    "kktRegId",       "taxationTypes", "offlineMode",
                                                      "bsoSign",    "encryptionSign", "autoMode",      "internetSign",
                                                      "serviceSign"};
// Fields no writer puts in the records. fiscalDriveNumber is not in the inputs, and erasing a key
// that is absent does nothing, so the list can name keys a document lacks.
const std::vector<std::string> kNotWritten = {"dateTime", "fiscalDocumentNumber", "fiscalDriveNumber", "fiscalSign",
                                              "documentFdVersion", "fdKeyResource", "fiscalReportsLeft"};

// The keys of all the lists, in order. Named, not an operator+: that would hide the shared byte
// strings' operator+ from the files compiled after this one in the same batch.
std::vector<std::string> keys_of(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> out;
    for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
    return out;
}

// Eight FFD 1.05 cases, one per document kind, which the Ffd105 test checks in turn.
std::vector<RoundTripCase> ffd105_cases() {
    // The registration inputs splice kRegistration105 into an object after the document code. The
    // strings are static, so they are built once and the c_str pointers given to make point into
    // live strings.
    static const std::string reg_text = std::string("{\"code\":1,") + kRegistration105 + "}";
    static const std::string rereg_text = std::string("{\"code\":11,") + kRegistration105 + R"(,
        "correctionReasonCode":3,"correctionReasonCodeEx":[5,2],"fiscalDriveSumReports":{"receiptCount":1}})";
    // The dropped lists show which fields each writer keeps out of the records. Open shift and
    // close shift drop their shift numbers. The state report drops offlineMode but keeps its shift
    // number. The close archive keeps its shift number and drops only kktRegId. Reregistration
    // also drops fiscalDriveSumReports, and its reason codes are expected back as 2 and [5]
    // instead of the 3 and [5,2] sent.
    return {
        make<ffd2::FiscalReport>("registration", 1, reg_text.c_str(), transform::write_registration_report_ffd105,
                                 keys_of({kRegistrationFinish, kNotWritten}), R"({"user":"ООО \"Ромашка\""})"),
        make<ffd2::FiscalReportCorrection>(
            "reregistration", 11, rereg_text.c_str(), transform::write_reregistration_report_ffd105,
            keys_of({kRegistrationFinish, kNotWritten, {"fiscalDriveSumReports"}}),
            // The reason code itself goes in the finish parameters; the records' reasons settle.
            R"({"user":"ООО \"Ромашка\"","correctionReasonCode":2,"correctionReasonCodeEx":[5]})"),
        make<ffd2::OpenShift>("open shift", 2,
                              R"({"code":2,"documentFormatVersion":2,"operator":"Кассир","operatorInn":"1234567890",
                                  "kktVersion":"3.0","documentKktVersion":2,"shiftNumber":5,
                                  "ofdResponseTimeoutSign":false})",
                              transform::write_open_shift_ffd105, {"shiftNumber", "ofdResponseTimeoutSign"}, "{}"),
        make<ffd2::CurrentStateReport>("state report", 21,
                                       R"({"code":21,"documentFormatVersion":2,"shiftNumber":70000,"offlineMode":true})",
                                       transform::write_state_report_ffd105, {"offlineMode"}, "{}"),
        make<ffd2::Receipt>(
            "receipt", 3,
            R"({"code":3,"documentFormatVersion":2,"user":"ООО Ромашка","buyer":"Петров","buyerInn":"7701234567",
                "shiftNumber":3,"operationType":1,"taxationType":3,"operator":"Кассир","operatorInn":"123456789012",
                "machineNumber":"M1","retailAddress":"Адрес","retailPlace":"Место","buyerPhoneOrEmail":"+79990000000",
                "items":[{"paymentType":4,"productType":1,"paymentAgentTypes":[6],
                          "paymentAgentData":{"agentPhone":["+71"],"agentOperation":"op","paymentAgentPhone":["+72"],
                                              "paymentProviderPhone":["+73"],"paymentProviderName":"P",
                                              "paymentProviderAddress":"A","paymentProviderInn":"7701"},
                          "providerData":{"providerPhone":["+74"],"providerName":"S"},"providerInn":"7702",
                          "name":"Молоко","unit":"шт","productCode":{"typeCode":17677,"gtin":"4600000000007"},
                          "originCountryCode":"643","customsNumber":"10000000/010101/0000001","price":10050,
                          "unitNds":1675,"quantity":1.5,"excise":0,"nds":1,"ndsSum":2513,"sum":15075,"property":"x",
                          "mark":true},
                         {"name":"Хлеб","productCode":{"typeCode":17485,"gtin":"04819931340049","serialNumber":"ABC"},
                          "quantity":2,"price":100,"sum":200},
                         {"name":"Мех","productCode":{"typeCode":21062,"serialNumber":"RU-123"}}],
                "totalSum":15275,"cashTotalSum":275,"ecashTotalSum":15000,"prepaidSum":0,"creditSum":0,
                "provisionSum":0,"nds18":2513,"nds10":0,"nds0":0,"ndsNo":0,"nds18118":0,"nds10110":0,
                "internetSign":true,"sellerEmail":"shop@example.ru","paymentAgentTypes":[0,2],
                "operatorPhoneToTransfer":["+75"],"paymentAgentOperation":"pay","paymentAgentPhone":["+76","+77"],
                "operatorToReceivePhone":["+78"],"operatorTransferName":"T","operatorTransferAddress":"TA",
                "operatorTransferInn":"7703","providerPhone":["+79"],"fnsSiteUrl":"nalog.ru","property":"p",
                "properties":[{"name":"n","value":"v"},{"name":"m"}],"requestNumber":9,"cashReceived":500,
                "cashBack":225,"applyNds20":true})",
            [](const ffd2::Receipt& r) { return transform::write_receipt_ffd105(r, true, true); },
            {"shiftNumber", "operationType", "totalSum", "requestNumber", "cashReceived", "cashBack", "applyNds20"},
            // The rows' raw product codes; `mark` is the service's own.
            R"({"items":[{"productCodeRaw":"RQ0ELwVdsAc=","mark":null},{"productCodeRaw":"RE0EYjpLnRFBQkM="},
                         {"productCodeRaw":"UkZSVS0xMjM="}]})"),
        make<ffd2::ReceiptCorrection>(
            "correction receipt", 31,
            R"({"code":31,"documentFormatVersion":2,"user":"U","operationType":1,"taxationType":0,
                "correctionType":1,"correctionBase":{"correctionDocumentDate":"2023-03-10T12:00:00",
                                                     "correctionDocumentNumber":"N-1"},
                "items":[{"name":"Услуга","quantity":1,"price":100,"sum":100,"nds":6}],"totalSum":100,
                "cashTotalSum":100})",
            [](const ffd2::ReceiptCorrection& r) { return transform::write_correction_receipt_ffd105(r, false, false); },
            {"operationType", "totalSum"},
            // Taken as local time on the way in, given in UTC on the way back.
            R"({"correctionBase":{"correctionDocumentDate":"2023-03-10T09:00:00"},"items":[{}]})"),
        make<ffd2::CloseShift>("close shift", 5,
                               R"({"code":5,"documentFormatVersion":2,"operator":"Кассир","operatorInn":"1234",
                                   "shiftNumber":3,"receiptsQuantity":10})",
                               transform::write_close_shift_ffd105, {"shiftNumber", "receiptsQuantity"}, "{}"),
        make<ffd2::CloseArchive>("close archive", 6,
                                 R"({"code":6,"documentFormatVersion":2,"user":"U","operator":"O",
                                     "operatorInn":"123456789012","retailAddress":"A","retailPlace":"P",
                                     "shiftNumber":12,"kktRegId":"0000000001012345"})",
                                 transform::write_close_fs_ffd105, {"kktRegId"}, "{}"),
    };
}

// Stops at the first case whose TLV fails to parse, because ASSERT_TRUE leaves the test body. Each
// later mismatch is reported under its case name.
TEST(ReaderRoundTrip, Ffd105) {
    for (const auto& c : ffd105_cases()) {
        SCOPED_TRACE(c.name);
        const auto got = read_back105(c.outer, c.write().tlv);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, expected_from(c.input, c.dropped, c.changed));
    }
}

// The FFD 1.2 registration fields. Unlike the FFD 1.05 ones, the user has no trailing space, so
// only the quotes change on the way back.
const char* kRegistration12 = R"("documentFormatVersion":4,"dateTime":"2023-03-10T12:00:00",
    "fiscalDocumentNumber":1,"fiscalSign":77,"user":"ООО «Ромашка»","userInn":"7701234567",
    "taxationTypes":[0,3],"kktRegId":"0000000001012345","offlineMode":false,"encryptionSign":true,
    "autoMode":false,"machineNumber":"A-1","signsOfUsage":[1,5],"printInMachineSign":true,"bsoSign":false,
    "internetSign":true,"exciseDutyProductSign":false,"markingSign":true,"serviceSign":false,
    "gamblingSign":false,"lotterySign":false,"lombardSign":false,"insuranceSign":false,"kktNumber":"0491234567",
    "operator":"Иванов И.И.","operatorInn":"123456789012","retailAddress":"г. Москва","retailPlace":"Магазин",
    "fnsSiteUrl":"www.nalog.gov.ru","sellerEmail":"shop@example.ru","ofdInn":"7704358518","ofdName":"ОФД",
    "kktVersion":"3.0.1","documentKktVersion":4,"documentFdVersion":4,"fdKeyResource":100,
    "additionalProperty":"доп","additionalData":"AQID","disableMarkingEncryption":false)";

// Registration data the FFD 1.2 writers put in the finish parameters (and the conditions of use,
// which the drive makes up from them).
const std::vector<std::string> kRegistrationFinish12 = {
    "userInn",       "kktRegId",        "taxationTypes",  "offlineMode", "encryptionSign",
    "autoMode",      "signsOfUsage",    "printInMachineSign", "bsoSign",  "internetSign",
    "exciseDutyProductSign", "markingSign", "serviceSign", "gamblingSign", "lotterySign",
    "lombardSign",   "insuranceSign",   "ofdInn",         "disableMarkingEncryption"};
// Fields no FFD 1.2 writer puts in the records. documentFormatVersion is among them here, while in
// FFD 1.05 it survives the round trip.
const std::vector<std::string> kNotWritten12 = {"documentFormatVersion", "dateTime", "fiscalDocumentNumber",
                                                "fiscalDriveNumber",     "fiscalSign", "documentFdVersion",
                                                "fdKeyResource"};

// Eight FFD 1.2 cases in the same order as the FFD 1.05 ones. The correction receipt uses code 41
// here where FFD 1.05 uses 31. The receipt drops internetSign and its receipt-level
// checkMarkingCodeResult, while the correction receipt keeps its list. The operation's date-time
// and the correction date come back three hours earlier, as the FFD 1.05 correction date does. The
// open shift's padded additionalProperty comes back trimmed.
std::vector<RoundTripCase> ffd12_cases() {
    static const std::string reg_text = std::string("{\"code\":1,") + kRegistration12 + "}";
    // Reregistration drops correctionReasonCodes together with fiscalDriveSumReports, while FFD
    // 1.05 reads its reason codes back.
    static const std::string rereg_text = std::string("{\"code\":11,") + kRegistration12 +
                                          R"(,"correctionReasonCodes":[1,4],"fiscalDriveSumReports":{"receiptCount":2}})";
    return {
        make<ffd4::FiscalReport>("registration", 1, reg_text.c_str(), transform::write_registration_report_ffd12,
                                 keys_of({kRegistrationFinish12, kNotWritten12}), R"({"user":"ООО \"Ромашка\""})"),
        make<ffd4::FiscalReportCorrection>(
            "reregistration", 11, rereg_text.c_str(), transform::write_reregistration_report_ffd12,
            keys_of({kRegistrationFinish12, kNotWritten12, {"correctionReasonCodes", "fiscalDriveSumReports"}}),
            R"({"user":"ООО \"Ромашка\""})"),
        make<ffd4::OpenShift>("open shift", 2,
                              R"({"code":2,"documentFormatVersion":4,"operator":"Кассир","operatorInn":"1234567890",
                                  "kktVersion":"3.0","documentKktVersion":4,"additionalProperty":" x ",
                                  "additionalData":"/w==","shiftNumber":5,"updateMarkingKeysStatus":1})",
                              transform::write_open_shift_ffd12,
                              {"documentFormatVersion", "shiftNumber", "updateMarkingKeysStatus"},
                              R"({"additionalProperty":"x"})"),
        make<ffd4::CurrentStateReport>("state report", 21,
                                       R"({"code":21,"offlineMode":true,"additionalProperty":"s",
                                           "additionalData":"AA==","shiftNumber":4})",
                                       transform::write_state_report_ffd12, {"shiftNumber"}, "{}"),
        make<ffd4::Receipt>(
            "receipt", 3,
            R"({"code":3,"documentFormatVersion":4,"user":"ООО Ромашка",
                "buyer":{"buyer":"Петров","buyerInn":"7701234567","buyerBirthday":"1990-12-31","citizenship":"643",
                         "documentCode":"21","document":"4500 000000","buyerAddress":"Москва"},
                "requestNumber":9,"shiftNumber":3,"operationType":1,"taxationType":0,"operator":"Кассир",
                "operatorInn":"123456789012","machineNumber":"M1","retailAddress":"Адрес","retailPlace":"Место",
                "buyerPhoneOrEmail":"+79990000000",
                "items":[{"paymentType":4,"productType":33,"paymentAgentTypes":[6],
                          "paymentAgentData":{"agentPhone":["+71"],"agentOperation":"op","paymentAgentPhone":["+72"],
                                              "paymentProviderPhone":["+73"],"paymentProviderName":"P",
                                              "paymentProviderAddress":"A","paymentProviderInn":"7701"},
                          "providerData":{"providerPhone":["+74"],"providerName":"S"},"providerInn":"7702",
                          "name":"Молоко","measure":0,"productCode":{"ean13":"4600000000007","gs1m":"0104600000000007"},
                          "markingCodeMode":0,"originCountryCode":"643","customsNumber":"10000000/010101/0000001",
                          "price":10050,"unitNds":1675,"quantity":0.333,
                          "fractionQuantity":{"fraction":"1/3","numerator":1,"denominator":3},"excise":0,"nds":1,
                          "ndsSum":2513,"sum":15075,
                          "specificProperty":[{"executiveBody":"030","documentDate":"2022-02-01",
                                               "documentNumber":"477","value":"v"}],
                          "property":"x","markingCodeChecksum":"abc","checkMarkingCodeResult":15}],
                "totalSum":15075,"cashTotalSum":75,"ecashTotalSum":15000,"prepaidSum":0,"creditSum":0,
                "provisionSum":0,"nds20":2513,"nds10":0,"nds0":0,"ndsNo":0,"nds20120":0,"nds10110":0,
                "internetSign":true,"sellerEmail":"shop@example.ru","checkMarkingCodeResult":[15],
                "fnsSiteUrl":"nalog.ru","operation":{"dateTime":"2023-03-10T12:00:00","id":0,"data":"d"},
                "receiptProperty":"rp","userProperty":{"name":"n","value":"v"},
                "specificProperty":[{"executiveBody":"030","documentDate":"2022-02-01","documentNumber":"1",
                                     "value":"w"}],
                "cashReceived":100,"cashBack":25,"applyNds20":true})",
            transform::write_receipt_ffd12,
            {"documentFormatVersion", "requestNumber", "shiftNumber", "operationType", "totalSum", "internetSign",
             "checkMarkingCodeResult", "cashReceived", "cashBack", "applyNds20"},
            // The fraction's text and the item's marking check results are not sent as records.
            R"({"operation":{"dateTime":"2023-03-10T09:00:00"},
                "items":[{"fractionQuantity":{"fraction":null},"markingCodeChecksum":null,
                          "checkMarkingCodeResult":null}]})"),
        make<ffd4::ReceiptCorrection>(
            "correction receipt", 41,
            R"({"code":41,"user":"U","operationType":1,"taxationType":5,"correctionType":1,
                "correctionBase":{"correctionDate":"2023-03-10T12:00:00","documentNumber":"N-1"},
                "items":[{"name":"Услуга","quantity":1,"price":100,"sum":100,"nds":6}],"totalSum":100,
                "cashTotalSum":100,"checkMarkingCodeResult":[1,3]})",
            transform::write_correction_receipt_ffd12, {"operationType", "totalSum"},
            R"({"correctionBase":{"correctionDate":"2023-03-10T09:00:00"}})"),
        make<ffd4::CloseShift>("close shift", 5,
                               R"({"code":5,"operator":"Кассир","operatorInn":"1234","invalidMarkingCodeSigns":5,
                                   "invalidRequestOrNotificationSigns":0,"additionalProperty":"c",
                                   "additionalData":"AQI=","shiftNumber":3})",
                               transform::write_close_shift_ffd12, {"shiftNumber"}, "{}"),
        make<ffd4::CloseArchive>("close archive", 6,
                                 R"({"code":6,"user":"U","operator":"O","operatorInn":"123456789012",
                                     "retailAddress":"A","retailPlace":"P","additionalProperty":"a",
                                     "additionalData":"QQ==","kktRegId":"0000000001012345","shiftNumber":1})",
                                 transform::write_close_fs_ffd12, {"kktRegId", "shiftNumber"}, "{}"),
    };
}

// The same loop as the FFD 1.05 test, reading back through parse_document_ffd12.
TEST(ReaderRoundTrip, Ffd12) {
    for (const auto& c : ffd12_cases()) {
        SCOPED_TRACE(c.name);
        const auto got = read_back12(c.outer, c.write().tlv);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, expected_from(c.input, c.dropped, c.changed));
    }
}

}  // namespace
