/*
 * Tests the counter readers of both formats. Each case builds a nested TLV block, reads it and
 * compares the JSON of the result with an expected object. The cases cover empty, repeated, cut,
 * unknown and odd-length records, each with the fields it must produce. The last test checks that
 * every reader leaves the cursor just after its block even when a record inside claims more bytes.
 */
#include <gtest/gtest.h>

#include "transform/counters_ffd105.hpp"
#include "transform/counters_ffd12.hpp"
#include "transform/reader_test_tlv.hpp"

namespace {

namespace ffd2 = docs_parser::ffd2;
using namespace transform::test;
using nlohmann::json;
using tlv::test::hex;

// Reads the whole value as one counter block into an empty record and expects the cursor to end
// exactly with it.
json block105(const Bytes& value) {
    tlv::BufReader reader(value);
    ffd2::FiscalDriveSumReport report;
    transform::read_sum_report_ffd105(reader, report, value.size());
    EXPECT_TRUE(reader.empty());
    return json_of(report);
}

// Same for FFD 1.2, whose reader returns the record instead of filling one.
json block12(const Bytes& value) {
    tlv::BufReader reader(value);
    const auto report = transform::read_sum_report_ffd12(reader, value.size());
    EXPECT_TRUE(reader.empty());
    return json_of(report);
}

struct BlockCase {
    const char* name;
    Bytes value;
    const char* expected;
};

TEST(CountersFfd105, Blocks) {
    // Values are little-endian, so 10 27 00 is 10000. A three-byte count reads 0, and a nested
    // block with no records still shows as an empty object. 1102 in a sale block and 1135 in a
    // correction block are not taken. 1145 inside 1129 is unknown there, leaving sellOper empty.
    // In the cut cases the records before the cut one survive, and in the first the 1134 after the
    // enclosing 1129 is read too.
    const std::vector<BlockCase> cases = {
        {"empty block", Bytes{}, "{}"},
        {"count only", rec(1134, "07"), R"({"receiptCount":7})"},
        {"sale cash", rec(1129, rec(1136, "10 27 00")), R"({"sellOper":{"cashSum":10000}})"},
        {"second sale block replaces the first", rec(1129, rec(1136, "01") + rec(1135, "02")) + rec(1129, rec(1138, "03")),
         R"({"sellOper":{"ecashSum":3}})"},
        {"four kinds", rec(1129, rec(1135, "01")) + rec(1130, rec(1135, "02")) + rec(1131, rec(1135, "03")) +
                           rec(1132, rec(1135, "04")),
         R"({"sellOper":{"receiptCount":1},"sellReturnOper":{"receiptCount":2},"buyOper":{"receiptCount":3},
             "buyReturnOper":{"receiptCount":4}})"},
        {"every sum of a kind",
         rec(1129, rec(1135, "01 00") + rec(1136, "01") + rec(1138, "02") + rec(1139, "03") + rec(1140, "04") +
                       rec(1141, "05") + rec(1142, "06") + rec(1143, "07") + rec(1183, "08") + rec(1201, "09") +
                       rec(1218, "0A") + rec(1219, "0B") + rec(1220, "0C") + rec(1102, "0D")),
         R"({"sellOper":{"receiptCount":1,"cashSum":1,"ecashSum":2,"tax18Sum":3,"tax10Sum":4,"tax18118Sum":5,
             "tax10110Sum":6,"tax0Sum":7,"taxFreeSum":8,"totalSum":9,"prepaidSum":10,"creditSum":11,
             "provisionSum":12}})"},
        {"corrections",
         rec(1133, rec(1144, "02") + rec(1145, rec(1149, "01")) +
                       rec(1146, rec(1148, "03") + rec(1136, "01") + rec(1138, "02") + rec(1151, "03") +
                                     rec(1152, "04") + rec(1153, "05") + rec(1154, "06") + rec(1155, "07") +
                                     rec(1184, "08") + rec(1201, "09") + rec(1218, "0A") + rec(1219, "0B") +
                                     rec(1220, "0C") + rec(1135, "0D"))),
         R"({"receiptCorrection":{"receiptCorrectionCount":2,"sellCorrection":{"orderCorrectionCount":1},
             "buyCorrection":{"selfCorrectionCount":3,"cashSum":1,"ecashSum":2,"tax18CorrectionSum":3,
             "tax10CorrectionSum":4,"tax18118CorrectionSum":5,"tax10110CorrectionSum":6,"tax0CorrectionSum":7,
             "taxFreeCorrectionSum":8,"totalSum":9,"prepaidSum":10,"creditSum":11,"provisionSum":12}}})"},
        {"empty nested blocks are present", rec(1130, Bytes{}) + rec(1133, Bytes{}),
         R"({"sellReturnOper":{},"receiptCorrection":{}})"},
        {"count of three bytes reads 0", rec(1134, "01 02 03"), R"({"receiptCount":0})"},
        {"cut record ends the nested block only",
         rec(1129, rec(1136, "05") + cut(1138, 9, hex("01"))) + rec(1134, "02"),
         R"({"sellOper":{"cashSum":5},"receiptCount":2})"},
        {"cut record ends the block", rec(1134, "02") + cut(1129, 9, rec(1136, "01")), R"({"receiptCount":2})"},
        {"unknown tags passed over", rec(1000, "01") + rec(1129, rec(1145, "01")) + rec(1134, "01"),
         R"({"sellOper":{},"receiptCount":1})"},
    };
    // SCOPED_TRACE puts the case name into any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block105(c.value), json::parse(c.expected));
    }
}

TEST(CountersFfd12, Blocks) {
    // The FFD 1.2 cash sum of four bytes also reads 10000. 1151 is no operation-sum tag and is
    // dropped. In the correction block, 1139 and 1148 are dropped while the empty 1145 still gives
    // an empty sellOper.
    const std::vector<BlockCase> cases = {
        {"empty block", Bytes{}, "{}"},
        {"count only", rec(1134, "0C"), R"({"receiptCount":12})"},
        {"sale", rec(1129, rec(1136, "10 27 00 00") + rec(1135, "03")), R"({"sellOper":{"cashSum":10000,"receiptCount":3}})"},
        {"second sale block replaces the first", rec(1129, rec(1136, "01")) + rec(1129, rec(1201, "02")),
         R"({"sellOper":{"totalSum":2}})"},
        {"every sum of a kind",
         rec(1132, rec(1135, "01") + rec(1136, "01") + rec(1138, "02") + rec(1139, "03") + rec(1140, "04") +
                       rec(1141, "05") + rec(1142, "06") + rec(1143, "07") + rec(1183, "08") + rec(1201, "09") +
                       rec(1218, "0A") + rec(1219, "0B") + rec(1220, "0C") + rec(1151, "0D")),
         R"({"buyReturnOper":{"receiptCount":1,"cashSum":1,"ecashSum":2,"nds20":3,"nds10":4,"nds20120":5,
             "nds10110":6,"nds0":7,"ndsNo":8,"totalSum":9,"prepaidSum":10,"creditSum":11,"provisionSum":12}})"},
        {"sale return correction is 1232", rec(1133, rec(1232, rec(1201, "64"))),
         R"({"receiptCorrection":{"sellReturnOper":{"totalSum":100}}})"},
        {"purchase correction is 1146", rec(1133, rec(1146, rec(1201, "64"))),
         R"({"receiptCorrection":{"buyOper":{"totalSum":100}}})"},
        {"every correction counter",
         rec(1133, rec(1144, "04") + rec(1145, Bytes{}) +
                       rec(1233, rec(1135, "01") + rec(1136, "02") + rec(1138, "03") + rec(1201, "04") +
                                     rec(1218, "05") + rec(1219, "06") + rec(1220, "07") + rec(1139, "08") +
                                     rec(1148, "09"))),
         R"({"receiptCorrection":{"receiptCount":4,"sellOper":{},"buyReturnOper":{"receiptCount":1,"cashSum":2,
             "ecashSum":3,"totalSum":4,"prepaidSum":5,"creditSum":6,"provisionSum":7}}})"},
        {"cut record ends the nested block only", rec(1133, rec(1144, "01") + cut(1145, 40, hex("01 02"))) +
                                                      rec(1134, "05"),
         R"({"receiptCorrection":{"receiptCount":1},"receiptCount":5})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block12(c.value), json::parse(c.expected));
    }
}

TEST(CountersFfd12, NotTransmittedDocumentsAreCorrectionCounters) {
    // The value has the layout of block 1158: a count 1144 and per-kind correction blocks, here a
    // sale with one receipt.
    const Bytes value = rec(1144, "02") + rec(1145, rec(1135, "01"));
    tlv::BufReader reader(value);
    EXPECT_EQ(json_of(transform::read_correction_sum_ffd12(reader, value.size())),
              json::parse(R"({"receiptCount":2,"sellOper":{"receiptCount":1}})"));
}

TEST(Counters, CursorEndsAfterTheBlock) {
    // The last record claims 100 bytes but its block ends after one, and four bytes follow the
    // block. Each reader must stop at the block's end, not at the claimed end or the end of the
    // buffer.
    const Bytes value = rec(1134, "01") + cut(1129, 100, hex("01"));
    const Bytes bytes = value + hex("AA BB CC DD");
    {
        tlv::BufReader reader(bytes);
        ffd2::FiscalDriveSumReport report;
        transform::read_sum_report_ffd105(reader, report, value.size());
        EXPECT_EQ(reader.position(), value.size());
    }
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has one element type.
    for (auto read : {+[](tlv::BufReader& r, std::size_t n) { (void)transform::read_sum_report_ffd12(r, n); },
                      +[](tlv::BufReader& r, std::size_t n) { (void)transform::read_operation_sum_ffd12(r, n); },
                      +[](tlv::BufReader& r, std::size_t n) { (void)transform::read_correction_sum_ffd12(r, n); },
                      +[](tlv::BufReader& r, std::size_t n) {
                          (void)transform::read_operation_correction_sum_ffd12(r, n);
                      }}) {
        tlv::BufReader reader(bytes);
        read(reader, value.size());
        EXPECT_EQ(reader.position(), value.size());
    }
}

}  // namespace
