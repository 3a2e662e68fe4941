/*
 * Unit tests for the item readers and the product code decoder. They are built from hand-made TLV
 * bytes (rec, txt and cut from the shared test helpers) and checked field by field or through the
 * JSON of the result. Each item helper reads a whole buffer and also checks that the cursor
 * reached its end. The product code cases run as one table. The item tests cover quantities, every
 * mapped tag, whole replacement of nested records, records that run past their level, and the
 * cursor after a row.
 */
#include <gtest/gtest.h>

#include "transform/items_ffd105.hpp"
#include "transform/items_ffd12.hpp"
#include "transform/product_code.hpp"
#include "transform/reader_test_tlv.hpp"

namespace {

namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;
using namespace transform::test;
using nlohmann::json;
using tlv::test::hex;

// Reads the whole buffer as one row and fails if the cursor did not reach the end, so every test
// also checks that the row's bytes were consumed.
ffd2::Item item105(const Bytes& value) {
    tlv::BufReader reader(value);
    ffd2::Item item;
    transform::read_item_ffd105(reader, item, value.size());
    EXPECT_EQ(reader.remaining(), 0u);
    return item;
}

// Same as item105, for FFD 1.2, where the reader returns the item instead of filling one.
ffd4::Item item12(const Bytes& value) {
    tlv::BufReader reader(value);
    auto item = transform::read_item_ffd12(reader, value.size());
    EXPECT_EQ(reader.remaining(), 0u);
    return item;
}

// ---- product codes -------------------------------------------------------------------------

struct CodeCase {
    const char* name;
    const char* value;  // hex
    // Absent when the bytes must not decode.
    std::optional<ffd2::ProductCode> expected;
};

// Builds the expected code in field order: type, GTIN, serial number.
ffd2::ProductCode code(std::uint16_t type, std::optional<std::string> gtin, std::optional<std::string> serial) {
    return ffd2::ProductCode{type, std::move(gtin), std::move(serial)};
}

TEST(ProductCode, TypeTable) {
    // The expected values follow from the table. "45 08 00 00 00 00 00 2A" has type 0x4508 (17672)
    // and number 42, padded to eight digits. Each short case sits one byte under its row's
    // min_length: EAN-13 needs eight bytes in all, so seven give nothing.
    const std::vector<CodeCase> cases = {
        {"EAN-13, padded to 13 digits", "45 0D 00 00 01 02 03 04", code(17677, "0000016909060", std::nullopt)},
        {"EAN-13, later bytes unused", "45 0D 00 00 01 02 03 04 41 42", code(17677, "0000016909060", std::nullopt)},
        {"EAN-8, padded to 8 digits", "45 08 00 00 00 00 00 2A", code(17672, "00000042", std::nullopt)},
        {"EAN-8 wider than 8 digits is kept whole", "45 08 00 00 3B 9A CA 00", code(17672, "1000000000", std::nullopt)},
        {"ITF-14, padded to 14 digits", "49 0E 00 00 00 00 00 07", code(18702, "00000000000007", std::nullopt)},
        {"GTIN with serial", "44 4D 04 62 3A 4B 9D 11 41 42 43", code(17485, "04819931340049", "ABC")},
        {"GTIN without serial", "44 4D 04 62 3A 4B 9D 11", code(17485, "04819931340049", std::nullopt)},
        {"GTIN type 2, serial trimmed", "00 02 00 00 00 00 00 01 20 58 20", code(2, "00000000000001", "X")},
        {"GTIN type 5, empty serial", "00 05 00 00 00 00 00 01 20", code(5, "00000000000001", "")},
        {"GTIN type 0x1520, 48 bits", "15 20 FF FF FF FF FF FF", code(5408, "281474976710655", std::nullopt)},
        {"fur mark", "52 46 52 55 2D 31", code(21062, std::nullopt, "RU-1")},
        {"EGAIS 2.0", "C5 14 41", code(50452, std::nullopt, "A")},
        {"EGAIS 3.0, IBM866 text", "C5 1E 80 81", code(50462, std::nullopt, "АБ")},
        {"unrecognised code as Base64", "00 00 01 02 03", code(0, "AQID", std::nullopt)},
        {"only the type", "45 0D", std::nullopt},
        {"empty", "", std::nullopt},
        {"one byte", "45", std::nullopt},
        {"unknown type", "12 34 00 00 00 00 00 01", std::nullopt},
        {"EAN-13 one byte short", "45 0D 00 00 01 02 03", std::nullopt},
        {"GTIN one byte short", "44 4D 04 62 3A 4B 9D", std::nullopt},
        {"fur mark without text", "52 46", std::nullopt},
        {"unrecognised without bytes", "00 00", std::nullopt},
    };
    for (const auto& c : cases) {
        // All cases share one assertion, so the trace tags any failure with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transform::parse_product_code(hex(c.value)), c.expected);
    }
}

TEST(ProductCode, Base64) {
    EXPECT_EQ(transform::encode_base64(Bytes{}), "");
    // One byte needs two padding signs and two bytes need one.
    EXPECT_EQ(transform::encode_base64(hex("01")), "AQ==");
    EXPECT_EQ(transform::encode_base64(hex("01 02")), "AQI=");
    // FB FF BF yields the last two symbols of the alphabet, + and /, with no padding, since three
    // bytes fill four symbols.
    EXPECT_EQ(transform::encode_base64(hex("FB FF BF")), "+/+/");
    EXPECT_EQ(transform::encode_base64(hex("45 0D 00 00 01 02 03 04")), "RQ0AAAECAwQ=");
}

// Checks both fields that one 1162 sets: the decoded code and the raw value as Base64.
TEST(ItemFfd105, ProductCodeKeepsTheRawValue) {
    auto item = item105(rec(1162, "45 0D 00 00 01 02 03 04"));
    EXPECT_EQ(item.productCode, code(17677, "0000016909060", std::nullopt));
    EXPECT_EQ(item.productCodeRaw, "RQ0AAAECAwQ=");
    // An undecodable code drops an earlier one; the raw value is still there.
    item = item105(rec(1162, "45 0D 00 00 01 02 03 04") + rec(1162, "12 34"));
    EXPECT_FALSE(item.productCode);
    EXPECT_EQ(item.productCodeRaw, "EjQ=");
}

// ---- FFD 1.05 items ------------------------------------------------------------------------

TEST(ItemFfd105, Quantity) {
    struct Case {
        const char* value;
        double expected;
    };
    // In these cases the first byte is the count of decimal places and the rest is an unsigned
    // little-endian number. "03 39 30" is 0x3039 = 12345 over 10^3, giving 12.345, and "FF 01" is
    // 1 over 10^255. A scale with no digits, or no bytes at all, still sets quantity, to zero.
    for (const auto& c : {Case{"03 E8 03", 1.0}, Case{"02 05", 0.05}, Case{"00 07", 7.0}, Case{"03", 0.0},
                          Case{"", 0.0}, Case{"03 39 30", 12.345}, Case{"FF 01", 1e-255}}) {
        const auto item = item105(rec(1023, c.value));
        ASSERT_TRUE(item.quantity) << c.value;
        EXPECT_DOUBLE_EQ(*item.quantity, c.expected) << c.value;
    }
    // Without a 1023 record the quantity stays absent.
    EXPECT_FALSE(item105(txt(1030, "x")).quantity);
}

TEST(ItemFfd105, EveryField) {
    // Covers each tag the reader maps, plus an unknown 9999 that must leave no trace. The 1222
    // value 06 has bits 1 and 2 set and reads back as [1,2], and the padded name comes back
    // trimmed.
    const Bytes value = rec(1023, "00 02") + txt(1030, " Milk ") + rec(1043, "C8") + rec(1079, "64") +
                        txt(1191, "p") + txt(1197, "kg") + rec(1198, "01") + rec(1199, "02") + rec(1200, "03") +
                        rec(1212, "01") + rec(1214, "04") + rec(1222, "06") + txt(1226, "7701") +
                        rec(1229, "05") + txt(1230, "643") + txt(1231, "N/1") + rec(9999, "01") +
                        rec(1223, txt(1005, "a") + txt(1016, "b") + txt(1026, "c") + txt(1044, "d") +
                                      txt(1073, "1") + txt(1074, "2") + txt(1075, "3") + txt(1075, "4")) +
                        rec(1224, txt(1171, "5") + txt(1225, "e"));
    EXPECT_EQ(json_of(item105(value)), json::parse(R"({"quantity":2.0,"name":"Milk","sum":200,"price":100,
        "property":"p","unit":"kg","unitNds":1,"nds":2,"ndsSum":3,"productType":1,"paymentType":4,
        "paymentAgentTypes":[1,2],"providerInn":"7701","excise":5,"originCountryCode":"643","customsNumber":"N/1",
        "paymentAgentData":{"paymentProviderAddress":"a","paymentProviderInn":"b","paymentProviderName":"c",
                            "agentOperation":"d","paymentAgentPhone":["1"],"paymentProviderPhone":["2"],
                            "agentPhone":["3","4"]},
        "providerData":{"providerPhone":["5"],"providerName":"e"}})"));
}

TEST(ItemFfd105, NestedRecordsAreReplacedWhole) {
    // The second 1223 replaces the first whole, so its address and phone are gone. The 1222 value
    // 00 has no bits set, so it gives an empty list instead of keeping the earlier [0].
    const auto item = item105(rec(1223, txt(1005, "a") + txt(1075, "1")) + rec(1223, txt(1026, "c")) +
                              rec(1224, txt(1225, "only name")) + rec(1222, "01") + rec(1222, "00"));
    EXPECT_EQ(json_of(item), json::parse(R"({"paymentAgentData":{"paymentProviderName":"c"},
        "providerData":{"providerName":"only name"},"paymentAgentTypes":[]})"));
}

TEST(ItemFfd105, CutRecordsEndTheirLevelOnly) {
    // Inside the agent data: the cut phone ends the agent data, the item goes on.
    auto item = item105(rec(1223, txt(1075, "1") + cut(1075, 8, hex("32"))) + txt(1030, "n"));
    EXPECT_EQ(json_of(item), json::parse(R"({"paymentAgentData":{"agentPhone":["1"]},"name":"n"})"));
    // Inside the item: the rest of the item is passed over.
    item = item105(txt(1030, "n") + cut(1043, 3, hex("01 02")));
    EXPECT_EQ(json_of(item), json::parse(R"({"name":"n"})"));
    // Fewer than four bytes left.
    item = item105(txt(1030, "n") + hex("01 02 03"));
    EXPECT_EQ(json_of(item), json::parse(R"({"name":"n"})"));
}

TEST(ItemFfd105, CursorEndsAfterTheItemWhateverTheWalkRead) {
    // The cut record declares 200 bytes while only one follows, so the walk stops inside the row.
    // The check is that the cursor still sits at the row's end, before the next record.
    const Bytes value = txt(1030, "n") + cut(1043, 200, hex("01"));
    const Bytes bytes = value + txt(1040, "next");
    tlv::BufReader reader(bytes);
    ffd2::Item item;
    transform::read_item_ffd105(reader, item, value.size());
    EXPECT_EQ(reader.position(), value.size());
    // A length past the end takes what is left.
    tlv::BufReader short_reader(value);
    ffd2::Item other;
    // Asking for 1000 bytes from a shorter reader reads what is there and yields the same item as
    // the exact length.
    transform::read_item_ffd105(short_reader, other, 1000);
    EXPECT_TRUE(short_reader.empty());
    EXPECT_EQ(other, item);
}

// ---- FFD 1.2 items -------------------------------------------------------------------------

TEST(ItemFfd12, Quantity) {
    struct Case {
        const char* value;
        double expected;
    };
    // The layout is the same as for FFD 1.05 quantities: "02 E8 03" is 1000 over 10^2. The last
    // case has nine FF bytes after the scale and expects 2^64 - 1.
    for (const auto& c : {Case{"02 E8 03", 10.0}, Case{"", 0.0}, Case{"02", 0.0}, Case{"03 39 30", 12.345},
                          Case{"00 05", 5.0}, Case{"00 FF FF FF FF FF FF FF FF FF", 18446744073709551615.0}}) {
        const auto item = item12(rec(1023, c.value));
        ASSERT_TRUE(item.quantity) << c.value;
        EXPECT_DOUBLE_EQ(*item.quantity, c.expected) << c.value;
    }
}

TEST(ItemFfd12, EveryField) {
    // Also includes records this reader must skip: the FFD 1.05 product code 1162, the unit 1197
    // and the fraction's text 1292, none of which appear in the expected JSON. The trailing empty
    // 1260 adds an empty element.
    const Bytes value =
        rec(1023, "00 02") + txt(1030, "Milk") + rec(1043, "C8") + rec(1079, "64") + txt(1191, "p") +
        rec(1198, "01") + rec(1199, "02") + rec(1200, "03") + rec(1212, "21") + rec(1214, "04") + rec(1222, "06") +
        txt(1226, "7701") + rec(1229, "05") + txt(1230, "643") + txt(1231, "N/1") + rec(2102, "00") +
        rec(2106, "05 01 00 00") + rec(2108, "29") + txt(2115, "sum") + rec(1162, "45 0D 00 00 01 02 03 04") +
        rec(1197, "41") + rec(1291, rec(1293, "01") + rec(1294, "03") + txt(1292, "1/3")) +
        rec(1163, txt(1300, "u") + txt(1301, "e8") + txt(1302, "e13") + txt(1303, "i") + txt(1304, "g") +
                      txt(1305, "gm") + txt(1306, "k") + txt(1307, "f") + txt(1308, "e2") + txt(1309, "e3") +
                      txt(1320, "1") + txt(1321, "2") + txt(1322, "3") + txt(1323, "4") + txt(1324, "5") +
                      txt(1325, "6")) +
        rec(1223, txt(1073, "1") + txt(1073, "2")) + rec(1224, txt(1171, "5")) +
        rec(1260, txt(1262, "b") + txt(1263, "01.02.2022") + txt(1264, "n") + txt(1265, "v")) + rec(1260, Bytes{});
    // The values follow from the bytes: 1212 value 21 reads as 33, 2108 value 29 reads as 41, and
    // only the first byte, 5, of the four-byte 2106 is kept. The day-first 1263 date comes back
    // year first.
    EXPECT_EQ(json_of(item12(value)), json::parse(R"({"quantity":2.0,"name":"Milk","sum":200,"price":100,
        "property":"p","unitNds":1,"nds":2,"ndsSum":3,"productType":33,"paymentType":4,"paymentAgentTypes":[1,2],
        "providerInn":"7701","excise":5,"originCountryCode":"643","customsNumber":"N/1","markingCodeMode":0,
        "checkMarkingCodeResult":5,"measure":41,"markingCodeChecksum":"sum",
        "fractionQuantity":{"numerator":1,"denominator":3},
        "productCode":{"unknown":"u","ean8":"e8","ean13":"e13","itf14":"i","gs1":"g","gs1m":"gm","kmk":"k",
                       "fur":"f","egais2":"e2","egais3":"e3","f1":"1","f2":"2","f3":"3","f4":"4","f5":"5","f6":"6"},
        "paymentAgentData":{"paymentAgentPhone":["1","2"]},"providerData":{"providerPhone":["5"]},
        "specificProperty":[{"executiveBody":"b","documentDate":"2022-02-01","documentNumber":"n","value":"v"},{}]})"));
}

TEST(ItemFfd12, EmptyItemAndCompoundFieldsReplacedWhole) {
    // No records at all give an item with every field absent.
    EXPECT_EQ(item12(Bytes{}), ffd4::Item{});
    const auto item = item12(rec(1163, txt(1302, "4600000000000") + txt(1300, "x")) + rec(1163, txt(1301, "y")) +
                             rec(1291, Bytes{}) + rec(1224, Bytes{}));
    // The second 1163 keeps only its ean8. The empty 1291 and 1224 records still set their fields,
    // as empty objects.
    EXPECT_EQ(json_of(item), json::parse(R"({"productCode":{"ean8":"y"},"fractionQuantity":{},"providerData":{}})"));
}

TEST(ItemFfd12, CutRecordsEndTheirLevelOnly) {
    // The cut denominator ends only the fraction, so the name after it is still read, and the cut
    // 1043 at the end drops only the sum.
    auto item = item12(rec(1291, rec(1293, "01") + cut(1294, 2, hex("03"))) + txt(1030, "n") +
                       cut(1043, 5, hex("01 02")));
    EXPECT_EQ(json_of(item), json::parse(R"({"fractionQuantity":{"numerator":1},"name":"n"})"));
}

TEST(SpecificPropertyFfd12, DocumentDate) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Only day.month.year with a real calendar day parses. The ISO form, an impossible day 31 in
    // the second month and empty text all leave the date absent.
    for (const auto& c : {Case{"01.02.2022", "2022-02-01"}, Case{"2022-02-01", std::nullopt},
                          Case{"31.02.2022", std::nullopt}, Case{"", std::nullopt}}) {
        const Bytes value = txt(1263, c.text);
        tlv::BufReader reader(value);
        EXPECT_EQ(transform::read_specific_property_ffd12(reader, value.size()).documentDate, c.expected) << c.text;
    }
    // A bad date clears an earlier one.
    const Bytes value = txt(1263, "01.02.2022") + txt(1263, "x");
    tlv::BufReader reader(value);
    // A later 1263 that does not parse clears the earlier good date, which leaves the whole
    // property empty.
    EXPECT_EQ(transform::read_specific_property_ffd12(reader, value.size()), ffd4::SpecificProperty{});
}

}  // namespace
