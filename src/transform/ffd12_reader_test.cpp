/*
 * Checks parse_document_ffd12 against hand-built TLV by comparing the JSON of the document it
 * returns. The tests first cover the outer record: whether there is a document at all, and which
 * kind and code it gets. They then check whole fixtures per kind, a table of the tags each kind
 * takes, and single value decodings. The last group covers records whose declared length runs past
 * their container. Every expected body holds "code", which always equals the outer tag.
 */
#include "transform/ffd12_reader.hpp"

#include <gtest/gtest.h>

#include <set>

#include "transform/reader_test_tlv.hpp"

namespace {

using namespace transform::test;
using nlohmann::json;

// Yields the body JSON of raw TLV, or nothing when the parser returns no document. The
// outer-record tests use it because they need to control the outer header bytes themselves.
std::optional<json> read_ffd12_body(const Bytes& tlv) {
    return read_kind_body(transform::parse_document_ffd12, tlv);
}

// Wraps `value` in an outer record tagged `outer` and yields the body, so the per-kind tests only
// vary the inner records.
json ffd12_body(std::uint16_t outer, const Bytes& value) {
    return kind_body(transform::parse_document_ffd12, outer, value);
}

TEST(Ffd12Reader, OuterRecordDecidesWhetherThereIsADocument) {
    // No input at all is fewer than the 4 bytes of one header.
    EXPECT_FALSE(transform::parse_document_ffd12(Bytes{}));
    // Three bytes are still short of a header.
    EXPECT_FALSE(transform::parse_document_ffd12(tlv::test::hex("03 00 00")));
    // The header is whole, but an outer length of 0 gives no document.
    EXPECT_FALSE(transform::parse_document_ffd12(tlv::test::hex("03 00 00 00")));
    // The little-endian length 0x000A asks for ten bytes while only eight follow.
    EXPECT_FALSE(transform::parse_document_ffd12(tlv::test::hex("03 00 0A 00 FF FF 00 00 01 02 03 04")));
    // Tags outside the document types give nothing, even with a whole value; 1059 is an item tag,
    // not a document.
    for (std::uint16_t tag : {0, 7, 12, 22, 1059})
        EXPECT_FALSE(transform::parse_document_ffd12(rec(tag, "FF FF 00 00"))) << tag;
    // The FF FF 00 00 inside is a record of tag 65535 and length 0, unknown everywhere, so only
    // the code is left.
    EXPECT_EQ(read_ffd12_body(tlv::test::hex("03 00 04 00 FF FF 00 00")), (json{{"code", 3}}));
    EXPECT_EQ(read_ffd12_body(tlv::test::hex("04 00 04 00 FF FF 00 00")), (json{{"code", 4}}));
    // A value shorter than one record header.
    EXPECT_EQ(read_ffd12_body(tlv::test::hex("29 00 02 00 01 02")), (json{{"code", 41}}));
}

// Receipts (3, 4) share one alternative of the document, and correction receipts (31, 41) share
// another. The code still keeps the exact outer tag.
TEST(Ffd12Reader, OuterTagGivesKindAndCode) {
    struct Case {
        std::uint16_t tag;
        std::size_t index;
    };
    for (const auto& c : {Case{1, 0}, Case{11, 1}, Case{2, 2}, Case{21, 3}, Case{3, 4}, Case{4, 4}, Case{31, 5},
                          Case{41, 5}, Case{5, 6}, Case{6, 7}}) {
        // The byte after the outer record must not change anything, since bytes past the outer
        // record are not read.
        const auto document = transform::parse_document_ffd12(rec(c.tag, "FF FF 00 00") + Bytes{0x01});
        ASSERT_TRUE(document) << c.tag;
        // index() is the position of the kind within the document's alternatives.
        EXPECT_EQ(document->index(), c.index) << c.tag;
        // The first member of the JSON holds the body, which here has only the code.
        EXPECT_EQ(json_of(*document).begin().value(), (json{{"code", c.tag}})) << c.tag;
    }
}

TEST(Ffd12Reader, RecordRunningPastTheDocumentEndsIt) {
    // 1040 "05 00 00 00" reads little-endian as 5. The 1021 record declares 20 bytes, but only
    // five follow, so reading stops there. The fields before it stay.
    const auto value = txt(1048, "Shop") + rec(1040, "05 00 00 00") + cut(1021, 20, tlv::test::hex("41 42 43 44 45"));
    EXPECT_EQ(ffd12_body(3, value), (json{{"code", 3}, {"user", "Shop"}, {"fiscalDocumentNumber", 5}}));
}

// One fixture per kind: outer tag, records, whole expected body. Registration keeps the second
// 1048 ("Shop2"). It reads 1290 "22 01" as 0x0122, giving positions 1, 5 and 8 plus their flags.
// It drops 1108, 1276, 1038 and 1205 as fields of other kinds. The cut 1046 ends the document, so
// ofdName is absent.
std::vector<KindCase> ffd12_kind_cases() {
    // In 1023 "03 39 30" the first byte counts decimal places and the rest is 0x3039 = 12345,
    // giving 12.345. 1079 0x64 is 100. 1162 and 9999 are no item fields and vanish, and 1163
    // carries the product code.
    const Bytes item = txt(1030, "Milk") + rec(1023, "03 39 30") + rec(1079, "64") + rec(2108, "00") +
                       rec(1162, "45 0D 00 00 01 02 03 04") + rec(1163, txt(1302, "4600000000000")) +
                       rec(9999, "01 02");
    // Reregistration keeps signsOfUsage [11] from its last 1290, but both flags set earlier stay.
    // In open shift the last 1206 wins. 1012 0x5F5E1000 = 1600000000 s is 2020-09-13T12:26:40 UTC.
    // Three trailing bytes are too short for a record. Correction drops a 1243 not in d.m.Y form,
    // and 1055 "00" leaves no taxationType. Close shift 2112 "05 01 00 00" gives 5, and close
    // archive 1077 of four bytes gives 0.
    return {
        {"registration", 1,
         rec(1209, "04") + txt(1048, "Shop") + txt(1048, "Shop2") + rec(1062, "05") + rec(1290, "22 01") +
             rec(1108, "00") + rec(1001, "00") + txt(1274, "add") + rec(1275, "01 02 03") + txt(1276, "x") +
             rec(1038, "07") + rec(1205, "01") + rec(1213, "05") + cut(1046, 20, tlv::test::hex("4F 66 64")),
         R"({"code":1,"documentFormatVersion":4,"user":"Shop2","taxationTypes":[0,2],"signsOfUsage":[1,5,8],
             "printInMachineSign":true,"internetSign":true,"markingSign":true,"autoMode":false,
             "additionalProperty":"add","additionalData":"AQID","fdKeyResource":5})"},
        {"reregistration", 11,
         rec(1205, "05") + rec(1157, rec(1134, "0C") + cut(1129, 10, tlv::test::hex("01 02"))) +
             rec(1290, "00 04") + rec(1290, "00 08") + rec(1275, "") + rec(1101, "01"),
         R"({"code":11,"correctionReasonCodes":[0,2],"fiscalDriveSumReports":{"receiptCount":12},
             "signsOfUsage":[11],"gamblingSign":true,"lotterySign":true,"additionalData":""})"},
        {"open shift", 2,
         rec(1206, "05") + rec(1206, "08") + rec(1050, "01") + rec(1038, "0A 00") + txt(1021, "Ivanov") +
             txt(1276, " note ") + rec(1277, "FF") + txt(1274, "no") + txt(1188, "3.0") + rec(1189, "04") +
             rec(1012, "00 10 5E 5F") + tlv::test::hex("01 02 03"),
         R"({"code":2,"operatorMessages":[3],"fiscalDriveExhaustionSign":true,"shiftNumber":10,
             "operator":"Ivanov","additionalProperty":"note","additionalData":"/w==","kktVersion":"3.0",
             "documentKktVersion":4,"dateTime":"2020-09-13T12:26:40"})"},
        {"state report", 21,
         txt(1021, "X") + txt(1203, "1") + rec(1158, rec(1144, "02")) + rec(1157, Bytes{}) + rec(1213, "01") +
             rec(2104, "03 00") + txt(1280, "s") + rec(1281, "00") + rec(1098, "00 00 00 00") + rec(1002, "01"),
         R"({"code":21,"notTransmittedDocumentsSumReports":{"receiptCount":2},"fiscalDriveSumReports":{},
             "fdKeyResource":1,"notTransmittedNotificationsQuantity":3,"additionalProperty":"s",
             "additionalData":"AA==","notTransmittedDocumentDateTime":"1970-01-01T00:00:00","offlineMode":true})"},
        {"receipt", 3,
         rec(1020, "10 27") + rec(1055, "04") + rec(1108, "01") + rec(1059, item) + rec(1059, Bytes{}) +
             rec(2107, "01") + rec(2107, "03") + rec(1256, txt(1227, "Buyer") + txt(1243, "31.12.1990")) +
             rec(1084, txt(1085, "n")) + rec(1084, txt(1086, "v")) +
             rec(1270, rec(1271, "05 01") + txt(1272, "d") + rec(1273, "80 51 01 00")) +
             rec(1261, txt(1262, "body") + txt(1263, "01.02.2022")) + rec(1261, Bytes{}) + txt(1192, "rp") +
             rec(1057, "01") + txt(1274, "no") + rec(1102, "01"),
         R"({"code":3,"totalSum":10000,"taxationType":2,"internetSign":true,
             "items":[{"name":"Milk","quantity":12.345,"price":100,"measure":0,
                       "productCode":{"ean13":"4600000000000"}},{}],
             "checkMarkingCodeResult":[1,3],"buyer":{"buyer":"Buyer","buyerBirthday":"1990-12-31"},
             "userProperty":{"value":"v"},"operation":{"id":5,"data":"d","dateTime":"1970-01-02T00:00:00"},
             "specificProperty":[{"executiveBody":"body","documentDate":"2022-02-01"},{}],
             "receiptProperty":"rp","nds20":1})"},
        {"correction receipt", 31,
         rec(1173, "00") + rec(1174, txt(1179, "N1")) + rec(1174, rec(1178, "80 51 01 00")) + rec(1031, "") +
             rec(1256, Bytes{}) + rec(1256, txt(1243, "1990-12-31") + txt(1228, "7701")) + rec(1055, "00"),
         R"({"code":31,"correctionType":0,"correctionBase":{"correctionDate":"1970-01-02T00:00:00"},
             "cashTotalSum":0,"buyer":{"buyerInn":"7701"}})"},
        {"close shift", 5,
         rec(1157, rec(1134, "07")) + rec(1194, Bytes{}) + rec(1111, "05") + rec(2112, "05 01 00 00") +
             rec(2113, "02") + txt(1278, "c") + rec(1279, "01 02") + rec(1206, "00") + rec(1213, "10 00") +
             rec(1116, "01") + rec(2104, "01"),
         R"({"code":5,"fiscalDriveSumReports":{"receiptCount":7},"shiftSumReports":{},"documentsQuantity":5,
             "invalidMarkingCodeSigns":5,"invalidRequestOrNotificationSigns":2,"additionalProperty":"c",
             "additionalData":"AQI=","operatorMessages":[],"fdKeyResource":16,
             "notTransmittedNotificationsQuantity":1})"},
        {"close archive", 6,
         txt(1041, "9999078900001234") + rec(1038, "02") + rec(1213, "01") + txt(1282, "a") + rec(1283, "41") +
             txt(1278, "no") + rec(1077, "00 00 30 39"),
         R"({"code":6,"fiscalDriveNumber":"9999078900001234","shiftNumber":2,"additionalProperty":"a",
             "additionalData":"QQ==","fiscalSign":0})"},
    };
}

// Whole bodies are compared, so a field that a kind should have skipped also fails the case.
TEST(Ffd12Reader, EachKindFromAHandBuiltFixture) {
    for (const auto& c : ffd12_kind_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ffd12_body(c.outer, c.value), json::parse(c.expected));
    }
}

// One row per top-level tag: its key, a sample value that yields the field, and the outer tags
// that take it. The additional text and data pairs use a different tag pair per kind under one
// shared key.
std::vector<TagRow> ffd12_tag_table() {
    const char* text = "41";
    const char* flag = "01";
    const char* integer = "05";
    // 0x2710 read little-endian is 10000.
    const char* sum = "10 27";
    // 0x5F5E1000 is 1600000000 seconds.
    const char* time = "00 10 5E 5F";
    // An empty nested record still sets its field, as an empty object or a list holding one.
    const char* nested = "";
    // 1055 gets its own "04" because a value of 0 clears taxationType.
    return {
        {1001, "autoMode", flag, kRegistration},
        {1002, "offlineMode", flag, {1, 11, 21}},
        {1008, "buyerPhoneOrEmail", text, kReceipts},
        {1009, "retailAddress", text, kAll},
        {1012, "dateTime", time, kAll},
        {1013, "kktNumber", text, kRegistration},
        {1017, "ofdInn", text, kRegistration},
        {1018, "userInn", text, kAll},
        {1020, "totalSum", sum, kReceipts},
        {1021, "operator", text, {1, 11, 2, 3, 4, 31, 41, 5, 6}},
        {1031, "cashTotalSum", sum, kReceipts},
        {1036, "machineNumber", text, kinds({kRegistration, kReceipts})},
        {1037, "kktRegId", text, kAll},
        {1038, "shiftNumber", integer, {2, 21, 3, 4, 31, 41, 5, 6}},
        {1040, "fiscalDocumentNumber", integer, kAll},
        {1041, "fiscalDriveNumber", text, kAll},
        {1042, "requestNumber", integer, kReceipts},
        {1046, "ofdName", text, kRegistration},
        {1048, "user", text, kAll},
        {1050, "fiscalDriveExhaustionSign", flag, {2, 5}},
        {1051, "fiscalDriveReplaceRequiredSign", flag, {2, 5}},
        {1052, "fiscalDriveMemoryExceededSign", flag, {2, 5}},
        {1053, "ofdResponseTimeoutSign", flag, {2, 5}},
        {1054, "operationType", integer, kReceipts},
        {1055, "taxationType", "04", kReceipts},
        {1056, "encryptionSign", flag, kRegistration},
        {1059, "items", nested, kReceipts},
        {1060, "fnsSiteUrl", text, kinds({kRegistration, kReceipts})},
        {1062, "taxationTypes", integer, kRegistration},
        {1077, "fiscalSign", "00 00 00 00 30 39", kAll},
        {1081, "ecashTotalSum", sum, kReceipts},
        {1084, "userProperty", nested, kReceipts},
        {1097, "notTransmittedDocumentsQuantity", integer, {21, 5}},
        {1098, "notTransmittedDocumentDateTime", time, {21, 5}},
        {1102, "nds20", sum, kReceipts},
        {1103, "nds10", sum, kReceipts},
        {1104, "nds0", sum, kReceipts},
        {1105, "ndsNo", sum, kReceipts},
        {1106, "nds20120", sum, kReceipts},
        {1107, "nds10110", sum, kReceipts},
        {1108, "internetSign", flag, kReceipts},
        {1111, "documentsQuantity", integer, {5}},
        {1116, "notTransmittedDocumentNumber", integer, {21}},
        {1117, "sellerEmail", text, kinds({kRegistration, kReceipts})},
        {1118, "receiptsQuantity", integer, {5}},
        {1157, "fiscalDriveSumReports", nested, {11, 21, 5, 6}},
        {1158, "notTransmittedDocumentsSumReports", nested, {21}},
        {1173, "correctionType", integer, {31, 41}},
        {1174, "correctionBase", nested, {31, 41}},
        {1187, "retailPlace", text, kAll},
        {1188, "kktVersion", text, {1, 11, 2}},
        {1189, "documentKktVersion", integer, {1, 11, 2}},
        {1190, "documentFdVersion", integer, kRegistration},
        {1192, "receiptProperty", text, kReceipts},
        {1194, "shiftSumReports", nested, {5}},
        {1203, "operatorInn", text, {1, 11, 2, 3, 4, 31, 41, 5, 6}},
        {1205, "correctionReasonCodes", integer, {11}},
        {1206, "operatorMessages", integer, {2, 5}},
        {1209, "documentFormatVersion", integer, kAll},
        {1213, "fdKeyResource", integer, {1, 11, 21, 5}},
        {1215, "prepaidSum", sum, kReceipts},
        {1216, "creditSum", sum, kReceipts},
        {1217, "provisionSum", sum, kReceipts},
        {1256, "buyer", nested, kReceipts},
        {1261, "specificProperty", nested, kReceipts},
        {1270, "operation", nested, kReceipts},
        {1274, "additionalProperty", text, kRegistration},
        {1275, "additionalData", text, kRegistration},
        {1276, "additionalProperty", text, {2}},
        {1277, "additionalData", text, {2}},
        {1278, "additionalProperty", text, {5}},
        {1279, "additionalData", text, {5}},
        {1280, "additionalProperty", text, {21}},
        {1281, "additionalData", text, {21}},
        {1282, "additionalProperty", text, {6}},
        {1283, "additionalData", text, {6}},
        {1290, "signsOfUsage", "00", kRegistration},
        {2104, "notTransmittedNotificationsQuantity", integer, {21, 5}},
        {2107, "checkMarkingCodeResult", integer, kReceipts},
        {2112, "invalidMarkingCodeSigns", integer, {5}},
        {2113, "invalidRequestOrNotificationSigns", integer, {5}},
    };
}

// For every row and every document type, the field appears exactly when the type is in the row's
// set. The body then has two members (code and the field), or one otherwise.
TEST(Ffd12Reader, EveryTagSetsItsFieldInItsKindsOnly) {
    for (const auto& row : ffd12_tag_table()) {
        for (const auto outer : kAll) {
            SCOPED_TRACE(std::to_string(row.tag) + " in " + std::to_string(outer));
            const auto got = ffd12_body(outer, rec(row.tag, row.value));
            EXPECT_EQ(got.contains(row.key), row.kinds.contains(outer));
            EXPECT_EQ(got.size(), row.kinds.contains(outer) ? 2u : 1u);
        }
    }
}

// None of these tags is in the table; several (1023, 1134, 1162, 1227, 1243) belong only inside
// nested records. At the top level of any kind each leaves just the code.
TEST(Ffd12Reader, TagsOfNoTableAreSkippedEverywhere) {
    for (const std::uint16_t tag :
         {1000, 1005, 1016, 1023, 1026, 1044, 1057, 1073, 1101, 1109, 1110, 1126, 1134, 1162, 1171, 1193, 1207,
          1221, 1227, 1228, 1243, 2106, 65535})
        for (const auto outer : kAll) EXPECT_EQ(ffd12_body(outer, rec(tag, "01")), (json{{"code", outer}})) << tag;
}

// 1290 replaces signsOfUsage with the positions set in its little-endian value, while the flags it
// sets stay across later records.
TEST(Ffd12Reader, ConditionsOfUseSetTheirFlagsAndNeverClearOne) {
    // Every position from 0 to 15; positions 0, 3, 4, 7, 14 and 15 set no flag.
    EXPECT_EQ(ffd12_body(1, rec(1290, "FF FF")), json::parse(R"({"code":1,
        "signsOfUsage":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15],"printInMachineSign":true,"bsoSign":true,
        "internetSign":true,"exciseDutyProductSign":true,"markingSign":true,"serviceSign":true,
        "gamblingSign":true,"lotterySign":true,"lombardSign":true,"insuranceSign":true})"));
    // 0x99 0xC0 read little-endian is 0xC099, which sets positions 0, 3, 4, 7, 14 and 15, exactly
    // those without a flag.
    EXPECT_EQ(ffd12_body(11, rec(1290, "99 C0")), json::parse(R"({"code":11,"signsOfUsage":[0,3,4,7,14,15]})"));
    // 0x04 sets position 2 and bsoSign. The later 0x00 empties the list, but bsoSign stays.
    EXPECT_EQ(ffd12_body(1, rec(1290, "04") + rec(1290, "00")),
              json::parse(R"({"code":1,"signsOfUsage":[],"bsoSign":true})"));
}

// Single-field decodings, each in one kind. The expectations leave out the code, which the loop
// adds.
TEST(Ffd12Reader, ValueDecodings) {
    struct Case {
        const char* name;
        std::uint16_t outer;
        Bytes value;
        const char* expected;
    };
    // 1055 0x06 has positions 1 and 2 and yields 1, the lowest, just as 0x04 yields 2. 1062 lists
    // every position. 1243 must be d.m.Y, and a bad later date clears an earlier good one.
    // Compound records replace the whole earlier value. 1270 keeps the low byte 5 of 0x0105, and
    // each 2107 record adds its first byte.
    const std::vector<Case> cases = {
        {"1020 two bytes", 3, rec(1020, "10 27"), R"({"totalSum":10000})"},
        {"1020 empty", 3, rec(1020, ""), R"({"totalSum":0})"},
        {"1055 0x06", 3, rec(1055, "06"), R"({"taxationType":1})"},
        {"1055 0 clears", 3, rec(1055, "04") + rec(1055, "00"), R"({})"},
        {"1062 0x05", 1, rec(1062, "05"), R"({"taxationTypes":[0,2]})"},
        {"1062 0", 1, rec(1062, "00"), R"({"taxationTypes":[]})"},
        {"1077 six bytes", 3, rec(1077, "00 00 00 00 30 39"), R"({"fiscalSign":12345})"},
        {"1077 four bytes", 3, rec(1077, "00 00 30 39"), R"({"fiscalSign":0})"},
        {"1012 of 0", 3, rec(1012, "00 00 00 00"), R"({"dateTime":"1970-01-01T00:00:00"})"},
        {"1275 Base64", 1, rec(1275, "01 02 03"), R"({"additionalData":"AQID"})"},
        {"two 1021", 3, txt(1021, "a") + txt(1021, "b"), R"({"operator":"b"})"},
        {"1256 replaced whole", 3, rec(1256, txt(1227, "a") + txt(1244, "643")) + rec(1256, txt(1254, "addr")),
         R"({"buyer":{"buyerAddress":"addr"}})"},
        {"1243 not d.m.Y", 3, rec(1256, txt(1227, "a") + txt(1243, "1990-12-31")), R"({"buyer":{"buyer":"a"}})"},
        {"1243 bad date clears", 3, rec(1256, txt(1243, "01.01.2000") + txt(1243, "32.01.2000")), R"({"buyer":{}})"},
        {"1174 date-time of 86400", 31, rec(1174, rec(1178, "80 51 01 00")),
         R"({"correctionBase":{"correctionDate":"1970-01-02T00:00:00"}})"},
        {"1270 id low byte", 3, rec(1270, rec(1271, "05 01 00 00")), R"({"operation":{"id":5}})"},
        {"1084 replaced whole", 3, rec(1084, txt(1085, "a")) + rec(1084, Bytes{}), R"({"userProperty":{}})"},
        {"2107 appends bytes", 3, rec(2107, "01") + rec(2107, "01 02"), R"({"checkMarkingCodeResult":[1,1]})"},
        {"1206 bit positions", 5, rec(1206, "0C"), R"({"operatorMessages":[2,3]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto expected = json::parse(c.expected);
        // The code always equals the outer tag, so it is set once here instead of in every case.
        expected["code"] = c.outer;
        EXPECT_EQ(ffd12_body(c.outer, c.value), expected);
    }
}

// A cut record inside 1256 or 1059 ends only that nested record. The fields read before it stay,
// and the 1040 after both is still read.
TEST(Ffd12Reader, CutRecordInsideANestedRecordEndsOnlyThatRecord) {
    const auto got = ffd12_body(3, rec(1256, txt(1227, "a") + cut(1228, 12, tlv::test::hex("37 37"))) +
                                        rec(1059, txt(1030, "b") + cut(1079, 9, tlv::test::hex("01"))) + rec(1040, "02"));
    EXPECT_EQ(got, json::parse(R"({"code":3,"buyer":{"buyer":"a"},"items":[{"name":"b"}],"fiscalDocumentNumber":2})"));
}

}  // namespace
