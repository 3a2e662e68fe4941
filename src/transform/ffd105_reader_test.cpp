/*
 * Tests for the FFD 1.05 reader, built on shared helpers that frame records and render a parsed
 * document as JSON. rec frames raw hex, txt frames text, and cut frames a record whose length
 * claims more bytes than it carries. Each test feeds the framed bytes to parse_document_ffd105 and
 * compares the body of the resulting kind with the expected fields. Per-kind fixtures, a tag table
 * run against every outer type, value decodings and cut-record cases together pin down which tag
 * sets which field and how bad framing is tolerated.
 */
#include "transform/ffd105_reader.hpp"

#include <gtest/gtest.h>

#include <set>

#include "transform/reader_test_tlv.hpp"

namespace {

namespace ffd2 = docs_parser::ffd2;
using namespace transform::test;
using nlohmann::json;

// Body of the parsed document as JSON, or nothing when the reader returns no document.
std::optional<json> read_ffd105_body(const Bytes& tlv) {
    return read_kind_body(transform::parse_document_ffd105, tlv);
}

// Wraps `value` in an outer record tagged `outer` and returns the kind's body; used where a
// document is expected to come back.
json ffd105_body(std::uint16_t outer, const Bytes& value) {
    return kind_body(transform::parse_document_ffd105, outer, value);
}

// None of these inputs holds a whole outer record: empty input, three bytes that are short of a
// header, a zero length, and a length of 10 with only 8 value bytes. Tag and length are two
// little-endian bytes each, so "03 00 0A 00" is tag 3, length 10.
TEST(Ffd105Reader, OuterRecordDecidesWhetherThereIsADocument) {
    EXPECT_FALSE(transform::parse_document_ffd105(Bytes{}));
    EXPECT_FALSE(transform::parse_document_ffd105(tlv::test::hex("03 00 04")));
    EXPECT_FALSE(transform::parse_document_ffd105(tlv::test::hex("03 00 00 00")));
    // Outer length 10, 8 value bytes.
    EXPECT_FALSE(transform::parse_document_ffd105(tlv::test::hex("03 00 0A 00 FF FF 00 00 01 02 03 04")));
    // Values next to the valid document types (0, 7, 12, 22) and a record tag (1059) yield no
    // document, even with a well-formed value.
    for (std::uint16_t tag : {0, 7, 12, 22, 1059})
        EXPECT_FALSE(transform::parse_document_ffd105(rec(tag, "FF FF 00 00"))) << tag;
}

TEST(Ffd105Reader, OuterTagGivesKindAndCode) {
    struct Case {
        std::uint16_t tag;
        std::size_t index;
    };
    // Types 3 and 4 share variant index 4, and 31 and 41 share index 5, so only `code` tells them
    // apart. "FF FF 00 00" is one record of unknown tag 65535 with length 0, which leaves `code`
    // alone in the body.
    for (const auto& c : {Case{1, 0}, Case{11, 1}, Case{2, 2}, Case{21, 3}, Case{3, 4}, Case{4, 4}, Case{31, 5},
                          Case{41, 5}, Case{5, 6}, Case{6, 7}}) {
        const auto document = transform::parse_document_ffd105(rec(c.tag, "FF FF 00 00"));
        ASSERT_TRUE(document) << c.tag;
        EXPECT_EQ(document->index(), c.index) << c.tag;
        // The first member of the JSON is the kind's body.
        EXPECT_EQ(json_of(*document).begin().value(), (json{{"code", c.tag}})) << c.tag;
    }
}

TEST(Ffd105Reader, BytesAfterTheOuterRecordAreNotRead) {
    // The trailing 1020 record and the 0xFF byte lie after the outer record, so totalSum never
    // appears.
    const auto tlv = rec(3, rec(1040, "05 00 00 00")) + rec(1020, "10 27") + Bytes{0xFF};
    EXPECT_EQ(read_ffd105_body(tlv), (json{{"code", 3}, {"fiscalDocumentNumber", 5}}));
}

TEST(Ffd105Reader, RecordRunningPastTheDocumentEndsIt) {
    // The last record claims 20 bytes while 5 remain.
    const auto value = txt(1048, "Shop") + rec(1040, "05 00 00 00") + cut(1021, 20, tlv::test::hex("41 42 43 44 45"));
    // The cut 1021 record stops the walk, but `user` and fiscalDocumentNumber, read before it,
    // stay.
    EXPECT_EQ(ffd105_body(3, value), (json{{"code", 3}, {"user", "Shop"}, {"fiscalDocumentNumber", 5}}));
}

// One fixture per kind, with repeated fields, unknown tags, tags of other kinds and a cut record.
std::vector<KindCase> ffd105_kind_cases() {
    // Quantity 1023 "03 E8 03" is a decimal-point count of 3 and then 1000 little-endian, giving
    // 1.0. Both 1079 0x64 and 1043 "64 00" read 100, and the unknown 9999 is dropped.
    const Bytes item = txt(1030, "Milk") + rec(1023, "03 E8 03") + rec(1079, "64") + rec(1043, "64 00") +
                       rec(1199, "01") + rec(9999, "01 02");
    // In registration the last 1048 wins, the padded INNs are trimmed, 1062 0x05 becomes
    // taxationTypes [0,2], and 1038 and 1101 are ignored. In reregistration the 1101 values 5, 2,
    // 9 settle into code 2 plus [5,9], and receiptCount survives the cut 1129 inside 1157. Open
    // shift keeps 1206 in arrival order, lets the later empty 1021 win, and ignores a three-byte
    // tail that is too short for a header.
    return {
        {"registration", 1,
         rec(1209, "02") + txt(1048, "Shop") + txt(1048, "Shop2") + txt(1018, "7701234567  ") + rec(1062, "05") +
             rec(1001, "00") + rec(1002, "01") + rec(1221, "01") + rec(1038, "07") + rec(1101, "02") +
             txt(9999, "abc") + rec(1077, "00 00 00 00 30 39") + txt(1017, "7704358518  ") + rec(1057, "00") +
             cut(1046, 20, tlv::test::hex("4F 66 64")),
         R"({"code":1,"documentFormatVersion":2,"user":"Shop2","userInn":"7701234567","taxationTypes":[0,2],
             "autoMode":false,"offlineMode":true,"printInMachineSign":true,"fiscalSign":12345,
             "ofdInn":"7704358518","paymentAgentTypes":[]})"},
        {"reregistration", 11,
         rec(1101, "05") + rec(1101, "02") + rec(1101, "09") +
             rec(1157, rec(1134, "07") + cut(1129, 10, tlv::test::hex("01 02"))) + rec(1040, "05 00 00 00") +
             rec(1189, "02") + rec(1108, "01") + rec(1206, "01"),
         R"({"code":11,"correctionReasonCode":2,"correctionReasonCodeEx":[5,9],
             "fiscalDriveSumReports":{"receiptCount":7},"fiscalDocumentNumber":5,"documentKktVersion":2,
             "internetSign":true})"},
        {"open shift", 2,
         rec(1206, "03") + rec(1206, "01") + rec(1050, "01") + rec(1038, "0A 00") + txt(1021, "Ivanov") +
             txt(1203, "123456789012") + txt(1188, "3.0") + txt(1021, "") + rec(1012, "00 10 5E 5F") +
             rec(1062, "01") + tlv::test::hex("01 02 03"),
         R"({"code":2,"operatorMessages":[3,1],"fiscalDriveExhaustionSign":true,"shiftNumber":10,"operator":"",
             "operatorInn":"123456789012","kktVersion":"3.0","dateTime":"2020-09-13T12:26:40"})"},
        {"state report", 21,
         txt(1021, "X") + txt(1203, "1") + txt(1009, " Addr ") + rec(1097, "03 00 00 00") +
             rec(1098, "00 00 00 00") + rec(1116, "0C") + rec(1158, rec(1129, rec(1136, "10 27 00"))) +
             rec(1157, Bytes{}) + rec(1002, "00") + rec(1038, "01 02 03") + rec(1213, "01"),
         R"({"code":21,"retailAddress":"Addr","notTransmittedDocumentsQuantity":3,
             "notTransmittedDocumentDateTime":"1970-01-01T00:00:00","notTransmittedDocumentNumber":12,
             "notTransmittedDocumentsSumReports":{"sellOper":{"cashSum":10000}},"fiscalDriveSumReports":{},
             "offlineMode":false,"shiftNumber":0})"},
        {"receipt", 3,
         rec(1020, "10 27") + rec(1055, "04") + rec(1055, "00") + rec(1057, "05") + txt(1073, "+7 1") +
             txt(1073, "+7 2") + rec(1059, item) + rec(1059, Bytes{}) + rec(1084, Bytes{}) +
             rec(1084, txt(1085, "n") + txt(1086, "v")) + txt(1227, "Buyer") + rec(1054, "01") +
             txt(1192, "prop") + rec(1001, "01") + rec(1174, Bytes{}) + rec(1102, "") + rec(1215, "01 00 00 00 00 00 00 01"),
         R"({"code":3,"totalSum":10000,"paymentAgentTypes":[0,2],"paymentAgentPhone":["+7 1","+7 2"],
             "items":[{"name":"Milk","quantity":1.0,"price":100,"sum":100,"nds":1},{}],
             "properties":[{},{"name":"n","value":"v"}],"buyer":"Buyer","operationType":1,"property":"prop",
             "nds18":0,"prepaidSum":72057594037927937})"},
        {"correction receipt", 41,
         rec(1173, "01") + rec(1174, txt(1179, "N1")) + rec(1174, rec(1178, "80 51 01 00")) + rec(1031, "") +
             rec(1012, "01 02 03") + rec(1055, "06") + txt(1075, "p") + txt(1074, "q") + txt(1171, "r"),
         R"({"code":41,"correctionType":1,"correctionBase":{"correctionDocumentDate":"1970-01-02T00:00:00"},
             "cashTotalSum":0,"dateTime":"1970-01-01T00:00:00","taxationType":1,"operatorPhoneToTransfer":["p"],
             "operatorToReceivePhone":["q"],"providerPhone":["r"]})"},
        {"close shift", 5,
         rec(1157, rec(1134, "07")) + rec(1194, rec(1134, "03")) + rec(1111, "05") + rec(1118, "04") +
             rec(1213, "10 00") + rec(1053, "01") + rec(1097, "00") + rec(1116, "01") + rec(1051, "00") +
             rec(1052, "01 00"),
         R"({"code":5,"fiscalDriveSumReports":{"receiptCount":7},"shiftSumReports":{"receiptCount":3},
             "documentsQuantity":5,"receiptsQuantity":4,"fdKeyResource":16,"ofdResponseTimeoutSign":true,
             "notTransmittedDocumentsQuantity":0,"fiscalDriveReplaceRequiredSign":false,
             "fiscalDriveMemoryExceededSign":true})"},
        {"close archive", 6,
         txt(1041, "9999078900001234") + rec(1038, "02") + txt(1048, "U") + rec(1213, "01") + rec(1050, "01") +
             txt(1037, "0000000001012345    ") + txt(1187, "Place") + rec(1077, "00 00 30 39"),
         R"({"code":6,"fiscalDriveNumber":"9999078900001234","shiftNumber":2,"user":"U",
             "kktRegId":"0000000001012345","retailPlace":"Place","fiscalSign":0})"},
    };
}

// More points from the fixtures. The state report ignores 1021 and 1203, reads an all-zero 1098 as
// the epoch and yields {} for an empty 1157. The receipt clears taxationType with a later 1055 of
// 0 and turns empty 1059 and 1084 records into {} entries. In the correction receipt the second
// 1174 replaces the first as a whole, and 1178 0x00015180 is 86400 seconds. In close archive a
// four-byte 1077 reads 0.
TEST(Ffd105Reader, EachKindFromAHandBuiltFixture) {
    for (const auto& c : ffd105_kind_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ffd105_body(c.outer, c.value), json::parse(c.expected));
    }
}

// The tag table: each tag sets its field in exactly the kinds listed, and is passed over elsewhere.
std::vector<TagRow> ffd105_tag_table() {
    // Sample values by shape. Sums are 0x2710 = 10000, and time is four little-endian bytes.
    // Nested rows use an empty value, which the test expects to set the field anyway, as an empty
    // object or list.
    const char* text = "41";
    const char* flag = "01";
    const char* integer = "05";
    const char* sum = "10 27";
    const char* time = "00 10 5E 5F";
    const char* nested = "";
    // 1055 takes 0x04 because a 0 value clears taxationType and would leave the key absent.
    return {
        {1001, "autoMode", flag, kRegistration},
        {1002, "offlineMode", flag, {1, 11, 21}},
        {1005, "operatorTransferAddress", text, kReceipts},
        {1008, "buyerPhoneOrEmail", text, kReceipts},
        {1009, "retailAddress", text, kAll},
        {1012, "dateTime", time, kAll},
        {1013, "kktNumber", text, kRegistration},
        {1016, "operatorTransferInn", text, kReceipts},
        {1017, "ofdInn", text, kRegistration},
        {1018, "userInn", text, kAll},
        {1020, "totalSum", sum, kReceipts},
        {1021, "operator", text, {1, 11, 2, 3, 4, 31, 41, 5, 6}},
        {1026, "operatorTransferName", text, kReceipts},
        {1031, "cashTotalSum", sum, kReceipts},
        {1036, "machineNumber", text, kinds({kRegistration, kReceipts})},
        {1037, "kktRegId", text, kAll},
        {1038, "shiftNumber", integer, {2, 21, 3, 4, 31, 41, 5, 6}},
        {1040, "fiscalDocumentNumber", integer, kAll},
        {1041, "fiscalDriveNumber", text, kAll},
        {1042, "requestNumber", integer, kReceipts},
        {1044, "paymentAgentOperation", text, kReceipts},
        {1046, "ofdName", text, kRegistration},
        {1048, "user", text, kAll},
        {1050, "fiscalDriveExhaustionSign", flag, {2, 5}},
        {1051, "fiscalDriveReplaceRequiredSign", flag, {2, 5}},
        {1052, "fiscalDriveMemoryExceededSign", flag, {2, 5}},
        {1053, "ofdResponseTimeoutSign", flag, {2, 5}},
        {1054, "operationType", integer, kReceipts},
        {1055, "taxationType", "04", kReceipts},
        {1056, "encryptionSign", flag, kRegistration},
        {1057, "paymentAgentTypes", integer, kinds({kRegistration, kReceipts})},
        {1059, "items", nested, kReceipts},
        {1060, "fnsSiteUrl", text, kinds({kRegistration, kReceipts})},
        {1062, "taxationTypes", integer, kRegistration},
        {1073, "paymentAgentPhone", text, kReceipts},
        {1074, "operatorToReceivePhone", text, kReceipts},
        {1075, "operatorPhoneToTransfer", text, kReceipts},
        {1077, "fiscalSign", "00 00 00 00 30 39", kAll},
        {1081, "ecashTotalSum", sum, kReceipts},
        {1084, "properties", nested, kReceipts},
        {1097, "notTransmittedDocumentsQuantity", integer, {21, 5}},
        {1098, "notTransmittedDocumentDateTime", time, {21, 5}},
        {1101, "correctionReasonCodeEx", integer, {11}},
        {1102, "nds18", sum, kReceipts},
        {1103, "nds10", sum, kReceipts},
        {1104, "nds0", sum, kReceipts},
        {1105, "ndsNo", sum, kReceipts},
        {1106, "nds18118", sum, kReceipts},
        {1107, "nds10110", sum, kReceipts},
        {1108, "internetSign", flag, kinds({kRegistration, kReceipts})},
        {1109, "serviceSign", flag, kRegistration},
        {1110, "bsoSign", flag, kRegistration},
        {1111, "documentsQuantity", integer, {5}},
        {1116, "notTransmittedDocumentNumber", integer, {21}},
        {1117, "sellerEmail", text, kinds({kRegistration, kReceipts})},
        {1118, "receiptsQuantity", integer, {5}},
        {1126, "lotterySign", flag, kRegistration},
        {1157, "fiscalDriveSumReports", nested, {11, 21, 5, 6}},
        {1158, "notTransmittedDocumentsSumReports", nested, {21}},
        {1171, "providerPhone", text, kReceipts},
        {1173, "correctionType", integer, {31, 41}},
        {1174, "correctionBase", nested, {31, 41}},
        {1187, "retailPlace", text, kAll},
        {1188, "kktVersion", text, {1, 11, 2}},
        {1189, "documentKktVersion", integer, {1, 11, 2}},
        {1190, "documentFdVersion", integer, kRegistration},
        {1192, "property", text, kReceipts},
        {1193, "gamblingSign", flag, kRegistration},
        {1194, "shiftSumReports", nested, {5}},
        {1203, "operatorInn", text, {1, 11, 2, 3, 4, 31, 41, 5, 6}},
        {1206, "operatorMessages", integer, {2, 5}},
        {1207, "exciseDutyProductSign", flag, kRegistration},
        {1209, "documentFormatVersion", integer, kAll},
        {1213, "fdKeyResource", integer, {1, 11, 5}},
        {1215, "prepaidSum", sum, kReceipts},
        {1216, "creditSum", sum, kReceipts},
        {1217, "provisionSum", sum, kReceipts},
        {1221, "printInMachineSign", flag, kRegistration},
        {1227, "buyer", text, kReceipts},
        {1228, "buyerInn", text, kReceipts},
    };
}

TEST(Ffd105Reader, EveryTagSetsItsFieldInItsKindsOnly) {
    // Every tag is tried under every outer type in a document that holds only that record.
    for (const auto& row : ffd105_tag_table()) {
        for (const auto outer : kAll) {
            SCOPED_TRACE(std::to_string(row.tag) + " in " + std::to_string(outer));
            const auto got = ffd105_body(outer, rec(row.tag, row.value));
            EXPECT_EQ(got.contains(row.key), row.kinds.contains(outer));
            // Nothing else is set: code, the field, and for 1101 the reason code it settles into.
            const std::size_t extra = row.tag == 1101 && row.kinds.contains(outer) ? 1 : 0;
            // The size counts `code` plus the field; 1101 under type 11 also sets
            // correctionReasonCode, hence the extra member.
            EXPECT_EQ(got.size(), 1 + (row.kinds.contains(outer) ? 1 : 0) + extra);
        }
    }
}

// Unknown 65535 and the tags of nested records (item 1023 and 1030, property 1085, sum reports
// 1129 and 1134, correction base 1178) are dropped at the top level of every kind.
TEST(Ffd105Reader, TagsOfNoTableAreSkippedEverywhere) {
    // Valid FFD tags that no FFD 1.05 kind reads, and tags of nested records at the top level.
    for (const std::uint16_t tag : {1000, 1023, 1030, 1085, 1129, 1134, 1162, 1178, 1205, 1256, 1290, 2107, 65535})
        for (const auto outer : kAll) EXPECT_EQ(ffd105_body(outer, rec(tag, "01")), (json{{"code", outer}})) << tag;
}

// Each case is read as a receipt (outer 3), and code 3 is added to the expected body. Worked
// numbers: "00 10 5E 5F" is 1600000000 seconds little-endian. Integers and times of three bytes
// read 0. A nine-byte sum drops its top byte, leaving 0x8000000000000001. 1055 gives the index of
// the lowest set bit (0x06 → 1, "00 01" = 0x0100 → 8). 1054 "01 00 00 80" reads unsigned as
// 0x80000001.
TEST(Ffd105Reader, ValueDecodings) {
    struct Case {
        const char* name;
        Bytes value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"1012 UnixTime in UTC", rec(1012, "00 10 5E 5F"), R"({"dateTime":"2020-09-13T12:26:40"})"},
        {"1012 of three bytes reads 0", rec(1012, "01 02 03"), R"({"dateTime":"1970-01-01T00:00:00"})"},
        {"1020 three bytes", rec(1020, "10 27 00"), R"({"totalSum":10000})"},
        {"1020 empty", rec(1020, ""), R"({"totalSum":0})"},
        {"1020 nine bytes keeps the low 64 bits", rec(1020, "01 00 00 00 00 00 00 80 FF"),
         R"({"totalSum":9223372036854775809})"},
        {"1077 six bytes", rec(1077, "00 00 00 00 30 39"), R"({"fiscalSign":12345})"},
        {"1077 four bytes", rec(1077, "30 39 00 00"), R"({"fiscalSign":0})"},
        {"1055 0x04", rec(1055, "04"), R"({"taxationType":2})"},
        {"1055 0x06", rec(1055, "06"), R"({"taxationType":1})"},
        {"1055 0 clears", rec(1055, "04") + rec(1055, "00"), R"({})"},
        {"1055 two bytes", rec(1055, "00 01"), R"({"taxationType":8})"},
        {"1057 0x05", rec(1057, "05"), R"({"paymentAgentTypes":[0,2]})"},
        {"1057 0", rec(1057, "00"), R"({"paymentAgentTypes":[]})"},
        {"1054 four bytes", rec(1054, "01 00 00 80"), R"({"operationType":2147483649})"},
        {"1042 three bytes reads 0", rec(1042, "01 02 03"), R"({"requestNumber":0})"},
        {"1108 two bytes", rec(1108, "00 01"), R"({"internetSign":true})"},
        {"text trimmed, IBM866", rec(1048, "20 8C A0 A3 A0 A7 A8 AD 20 FF"), R"({"user":"Магазин"})"},
        {"text keeps NUL", rec(1048, "00 41 00"), "{\"user\":\"\\u0000A\\u0000\"}"},
        {"empty text is present", rec(1048, ""), R"({"user":""})"},
        {"last single field wins", txt(1048, "a") + txt(1048, "b"), R"({"user":"b"})"},
        {"phone lists collect", txt(1171, "1") + txt(1171, "2") + txt(1171, "3"), R"({"providerPhone":["1","2","3"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto expected = json::parse(c.expected);
        expected["code"] = 3;
        EXPECT_EQ(ffd105_body(3, c.value), expected);
    }
}

TEST(Ffd105Reader, ReasonCodesOfAReregistration) {
    // A single 1101 still produces correctionReasonCodeEx as an empty list; without 1101, as in
    // the next line, both fields stay out.
    EXPECT_EQ(ffd105_body(11, rec(1101, "03")), json::parse(R"({"code":11,"correctionReasonCode":3,"correctionReasonCodeEx":[]})"));
    EXPECT_EQ(ffd105_body(11, rec(1040, "01")), json::parse(R"({"code":11,"fiscalDocumentNumber":1})"));
    // Values, not bits: two bytes and a four-byte value, sorted.
    EXPECT_EQ(ffd105_body(11, rec(1101, "00 01") + rec(1101, "07 00 00 00") + rec(1101, "07")),
              json::parse(R"({"code":11,"correctionReasonCode":7,"correctionReasonCodeEx":[7,256]})"));
}

// The cut 1079 claims 9 bytes but carries 2, so the item keeps only its name and gets no price.
TEST(Ffd105Reader, CutRecordInsideAnItemEndsOnlyTheItem) {
    const Bytes item = txt(1030, "Bread") + cut(1079, 9, tlv::test::hex("01 02"));
    // The item's own length covers the cut record, so the receipt goes on after it.
    const auto got = ffd105_body(3, rec(1059, item) + rec(1040, "09"));
    EXPECT_EQ(got, json::parse(R"({"code":3,"items":[{"name":"Bread"}],"fiscalDocumentNumber":9})"));
}

// The cut 1178 leaves correctionBase with only its number. The 1084 ends in three bytes too short
// for a header, so the property keeps its name without a value. 1040, after both nested records,
// is still read.
TEST(Ffd105Reader, CutNestedRecordsKeepWhatWasReadBefore) {
    const auto got = ffd105_body(31, rec(1174, txt(1179, "N") + cut(1178, 4, tlv::test::hex("01"))) +
                                         rec(1084, txt(1085, "k") + tlv::test::hex("86 04 05")) + rec(1040, "02"));
    EXPECT_EQ(got, json::parse(R"({"code":31,"correctionBase":{"correctionDocumentNumber":"N"},
                                   "properties":[{"name":"k"}],"fiscalDocumentNumber":2})"));
}

TEST(Ffd105Reader, KindWalksLeaveTheCursorAfterTheValue) {
    const Bytes value = rec(1040, "01") + cut(1048, 30, tlv::test::hex("41"));
    const Bytes bytes = value + tlv::test::hex("AA BB");
    tlv::BufReader reader(bytes);
    ffd2::OpenShift report;
    // The walk gets the value's length, not the buffer's, so the 30 bytes claimed by the cut 1048
    // cannot reach "AA BB".
    transform::read_open_shift_ffd105(reader, report, value.size());
    // The cursor stops at the value's end even though the last record was cut.
    EXPECT_EQ(reader.position(), value.size());
    EXPECT_EQ(report.fiscalDocumentNumber, 1u);
    EXPECT_FALSE(report.user);
}

}  // namespace
