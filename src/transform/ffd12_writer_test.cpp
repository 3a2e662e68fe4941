/*
 * Exercises the FFD 1.2 writers end to end. Fixture builders fill a registration report, goods
 * items and a receipt, either with every field or with a sparse set of edge cases. Each test
 * passes the writer's output to EXPECT_GOLDEN under a named golden, then pins a few bytes by hand:
 * the begin parameters, the tail of the finish parameters, and tags that must not appear at the
 * top level of the TLV. has_top_level_tag finds those tags by walking the tag-length-value
 * records. The last two tests call the STLV helpers directly into a TlvBuffer and compare raw
 * bytes.
 */
#include "transform/ffd12_writer.hpp"

#include <gtest/gtest.h>

#include "tlv/buf_reader.hpp"
#include "tlv/test_hex.hpp"
#include "transform/writer_test_support.hpp"

namespace {

namespace ffd4 = docs_parser::ffd4;
using namespace transform::test;
using tlv::test::hex;
using tlv::test::to_hex;

// No FFD 1.2 document holds a version record, whatever documentFormatVersion says.
bool has_top_level_tag(const std::vector<std::uint8_t>& tlv, std::uint16_t tag) {
    // Walks records only at the top level. Each record is a 2-byte tag and a 2-byte length, and a
    // nested STLV's contents are skipped as a whole, so a tag inside a nested structure does not
    // count.
    tlv::BufReader r(tlv);
    // Fewer than 4 bytes left cannot hold a header, so the walk ends there. This guard is what
    // keeps the two value() calls below from failing.
    while (r.remaining() >= 4) {
        const auto t = r.read_u16().value();
        const auto len = r.read_u16().value();
        if (t == tag) return true;
        // A length that runs past the end stops the walk with false instead of reading beyond the
        // buffer.
        if (!r.skip(len)) return false;
    }
    return false;
}

// Template over the report type; the RegistrationReport test builds its golden from it with
// FiscalReport.
template <class Report>
Report ffd12_registration() {
    Report r;
    // Version 4 is set, yet the test below expects no 1209 record.
    r.documentFormatVersion = 4;
    r.user = "ООО «Ромашка»";
    r.userInn = "7701234567";
    r.taxationTypes = Codes{0, 5};
    // kktRegId has 16 characters and userInn 10, shorter than the 20 and 12 bytes the finish
    // parameters give them, so the golden also covers filling them out to width.
    r.kktRegId = "0000000001012345";
    r.offlineMode = false;
    r.encryptionSign = true;
    r.autoMode = true;
    r.machineNumber = "A-1";
    r.printInMachineSign = true;
    r.bsoSign = false;
    r.internetSign = true;
    r.exciseDutyProductSign = true;
    r.markingSign = true;
    r.serviceSign = false;
    r.gamblingSign = false;
    r.lotterySign = true;
    r.lombardSign = false;
    r.insuranceSign = true;
    r.kktNumber = "0491234567";
    r.operator_ = "Иванов";
    r.operatorInn = "123456789012";
    r.retailAddress = "Адрес";
    r.retailPlace = "Место";
    r.fnsSiteUrl = "www.nalog.gov.ru";
    r.sellerEmail = "shop@example.com";
    r.ofdInn = "7704358518";
    r.ofdName = "ОФД";
    r.kktVersion = "3.0.1";
    r.documentKktVersion = 4;
    r.additionalProperty = "доп";
    // A Base64 value that decodes to at least one byte, so the additional data tag is written next
    // to the text tag from additionalProperty.
    r.additionalData = "AQI=";
    r.disableMarkingEncryption = true;
    return r;
}

// Sparse fixture: offline mode, an empty seller email and additional property, and additional data
// that is not Base64. This exercises both additional requisites being left out.
template <class Report>
Report ffd12_offline_registration() {
    Report r;
    // offlineMode outranks the ofdInn set below, so the finish parameters end in twelve '0'
    // characters instead of the operator's number.
    r.offlineMode = true;
    r.ofdName = "ОФД";
    r.ofdInn = "7704358518";
    r.sellerEmail = "";
    r.additionalProperty = "";
    r.additionalData = "not base64";
    return r;
}

TEST(Ffd12Writer, RegistrationReport) {
    const auto doc = transform::write_registration_report_ffd12(ffd12_registration<ffd4::FiscalReport>());
    EXPECT_GOLDEN(doc, Reg12);
    EXPECT_EQ(doc.finish.size(), 47u);
    EXPECT_FALSE(has_top_level_tag(doc.tlv, 1209));
    EXPECT_FALSE(has_top_level_tag(doc.tlv, 1017));
}

TEST(Ffd12Writer, RegistrationReportOfflineAndWithoutOperatorInn) {
    const auto offline = transform::write_registration_report_ffd12(ffd12_offline_registration<ffd4::FiscalReport>());
    EXPECT_GOLDEN(offline, Reg12Offline);
    // The last 12 finish bytes are the offline filler, compared as the hex of twelve '0'
    // characters.
    EXPECT_EQ(to_hex(std::span(offline.finish).last(12)), to_hex(std::vector<std::uint8_t>(12, '0')));

    ffd4::FiscalReport no_inn;
    no_inn.offlineMode = false;
    // An empty additionalData decodes to no bytes, so no data tag is written. ofdInn is never set,
    // so the online finish has nothing to put in its last 12 bytes.
    no_inn.additionalData = "";
    const auto doc = transform::write_registration_report_ffd12(no_inn);
    EXPECT_GOLDEN(doc, Reg12NoOfdInn);
    // When ofdInn is absent and the report is not offline, the last 12 bytes come out as spaces.
    EXPECT_EQ(to_hex(std::span(doc.finish).last(12)), to_hex(std::vector<std::uint8_t>(12, ' ')));
}

TEST(Ffd12Writer, ReregistrationReport) {
    auto r = ffd12_offline_registration<ffd4::FiscalReportCorrection>();
    // A code of 0 selects begin 01 04. The mask sets bits 0 and 3, 1 + 8 = 9, written as the
    // little-endian u32 09 00 00 00 after the 47 registration bytes.
    r.correctionReasonCodes = Codes{0, 3};
    const auto doc = transform::write_reregistration_report_ffd12(r);
    EXPECT_GOLDEN(doc, Rereg12);
    EXPECT_EQ(doc.begin, hex("01 04"));
    EXPECT_EQ(to_hex(std::span(doc.finish).last(4)), "09 00 00 00");

    ffd4::FiscalReportCorrection other;
    // Without 0 among the codes the begin switches to 02 04. The finish is still 47 + 4 = 51
    // bytes, although almost every field is absent.
    other.correctionReasonCodes = Codes{3};
    other.operator_ = "Петров";
    const auto changed = transform::write_reregistration_report_ffd12(other);
    EXPECT_GOLDEN(changed, Rereg12Other);
    EXPECT_EQ(changed.begin, hex("02 04"));
    EXPECT_EQ(changed.finish.size(), 51u);
    // Tag 1101 must not appear at the top level of this report.
    EXPECT_FALSE(has_top_level_tag(changed.tlv, 1101));
}

TEST(Ffd12Writer, ShiftStateAndClosingReports) {
    ffd4::OpenShift open;
    open.documentFormatVersion = 4;
    open.operator_ = "Иванов";
    open.operatorInn = "123456789012";
    open.kktVersion = "3.0.1";
    open.documentKktVersion = 4;
    open.additionalProperty = "";
    // Empty property and non-Base64 data, so OpenShift12 should hold neither additional requisite.
    open.additionalData = "!!";
    open.shiftNumber = 3;
    EXPECT_GOLDEN(transform::write_open_shift_ffd12(open), OpenShift12);

    ffd4::CurrentStateReport state;
    // State report with offline mode on and both additional requisites present.
    state.offlineMode = true;
    state.additionalProperty = "x";
    state.additionalData = "AQI=";
    state.shiftNumber = 3;
    EXPECT_GOLDEN(transform::write_state_report_ffd12(state), State12);

    ffd4::CloseShift close;
    close.operator_ = "Иванов";
    close.operatorInn = "123456789012";
    close.invalidMarkingCodeSigns = 3;
    close.invalidRequestOrNotificationSigns = 0;
    close.additionalProperty = "конец";
    close.additionalData = "/w==";
    close.shiftNumber = 3;
    EXPECT_GOLDEN(transform::write_close_shift_ffd12(close), CloseShift12);

    ffd4::CloseArchive archive;
    archive.user = "ООО";
    archive.operator_ = "Иванов";
    archive.operatorInn = "123";
    archive.retailAddress = "Адрес";
    archive.retailPlace = "Место";
    archive.additionalProperty = "a";
    archive.additionalData = "AA==";
    archive.shiftNumber = 9;
    archive.kktRegId = "0000000001012345";
    const auto doc = transform::write_close_fs_ffd12(archive);
    EXPECT_GOLDEN(doc, CloseFs12);
    // Tag 1038 must be absent at the top level of the closing report, although shiftNumber is
    // filled.
    EXPECT_FALSE(has_top_level_tag(doc.tlv, 1038));
}

// One industry requisite with all four fields filled. It is used both on the receipt and inside a
// goods item.
ffd4::SpecificProperty industry() { return {"001", "2020-01-05", "123", "знач"}; }

// A goods item filling every field. This includes agent and provider phone lists with empty
// entries, a product code with an empty ean13 next to filled codes, a fractional quantity, and the
// industry requisite that items write under 1260.
ffd4::Item ffd12_full_item() {
    ffd4::Item it;
    it.paymentType = 4;
    it.productType = 33;
    it.paymentAgentTypes = Codes{1};
    ffd4::AgentData a;
    a.agentPhone = Strings{"+79000000001", ""};
    a.agentOperation = "Перевод";
    a.paymentAgentPhone = Strings{"", "+79000000002"};
    a.paymentProviderPhone = Strings{"+79000000003"};
    a.paymentProviderName = "Оператор";
    a.paymentProviderAddress = "Адрес";
    a.paymentProviderInn = "1234567890";
    it.paymentAgentData = a;
    it.providerData = ffd4::ProviderData{Strings{"", "+79000000004"}, "Поставщик"};
    it.providerInn = "123456789012";
    it.name = "Молоко «Весёлое»";
    it.measure = 0;
    ffd4::ProductCode pc;
    pc.ean13 = "";
    pc.gs1m = "0104600000000007215abc";
    pc.f1 = "x";
    pc.f6 = "y";
    it.productCode = pc;
    it.markingCodeChecksum = "ABCD";
    it.markingCodeMode = 0;
    it.checkMarkingCodeResult = 15;
    it.originCountryCode = "643";
    it.customsNumber = "10702070/010120/0000001";
    it.price = 9999;
    it.unitNds = 1667;
    it.quantity = 0.25;
    it.fractionQuantity = ffd4::Fraction{"1/4", 1, std::nullopt};
    it.excise = 7;
    it.nds = 1;
    it.ndsSum = 417;
    it.sum = 2500;
    it.specificProperty = std::vector<ffd4::SpecificProperty>{industry()};
    it.property = "p";
    it.rawBarcodeBase64 = "AQID";
    it.planningProductStatus = 1;
    it.doNotParseBarcode = true;
    return it;
}

// A minimal item with only name, price, quantity and sum: 300 × 1000 = 300000.
ffd4::Item ffd12_small_item() {
    ffd4::Item it;
    it.name = "Пакет";
    it.price = 300;
    it.quantity = 1000.0;
    it.sum = 300000;
    return it;
}

ffd4::Receipt ffd12_receipt() {
    ffd4::Receipt r;
    r.code = 3;
    r.documentFormatVersion = 4;
    r.user = "ООО";
    r.operationType = 2;
    r.taxationType = 0;
    r.buyer = ffd4::Buyer{"Петров", "500100732259", "1980-02-29", "643", "21", "4500 123456", "Адрес"};
    r.operator_ = "Иванов";
    r.operatorInn = "123456789012";
    r.machineNumber = "A-1";
    r.retailAddress = "Адрес";
    r.retailPlace = "Место";
    r.buyerPhoneOrEmail = "b@example.com";
    // Non-goods rows sit between the two goods items, so the golden shows how text and barcode
    // rows are handled in order.
    r.items = std::vector<ffd4::Row>{ffd12_full_item(), ffd4::Text{"Спасибо"}, ffd4::Barcode{"QR", "1"},
                                     ffd12_small_item()};
    // 302500 is the item sums 2500 + 300000, and also cashTotalSum 2500 + ecashTotalSum 300000.
    // cashReceived 3000 less cashBack 500 gives the same cash total, 2500.
    r.totalSum = 302500;
    r.cashTotalSum = 2500;
    r.ecashTotalSum = 300000;
    r.prepaidSum = 0;
    r.creditSum = 0;
    r.provisionSum = 0;
    r.nds20 = 1;
    r.nds10 = 2;
    r.nds0 = 3;
    r.ndsNo = 4;
    r.nds20120 = 5;
    r.nds10110 = 6;
    r.internetSign = true;
    r.sellerEmail = "shop@example.com";
    r.checkMarkingCodeResult = std::vector<std::uint8_t>{1};
    r.fnsSiteUrl = "www.nalog.gov.ru";
    r.operation = ffd4::Operation{"2023-01-01T00:00:00", 1, "d"};
    r.receiptProperty = "rp";
    r.userProperty = ffd4::UserProperty{"n", "v"};
    // A second industry requisite with only executiveBody and a documentDate naming a day that
    // does not exist, so the golden records how an invalid date is written.
    ffd4::SpecificProperty bad_date;
    bad_date.executiveBody = "002";
    bad_date.documentDate = "2020-02-30";
    r.specificProperty = std::vector<ffd4::SpecificProperty>{industry(), bad_date};
    r.cashReceived = 3000;
    r.cashBack = 500;
    r.applyNds20 = true;
    return r;
}

TEST(Ffd12Writer, Receipt) {
    const auto doc = transform::write_receipt_ffd12(ffd12_receipt());
    EXPECT_GOLDEN(doc, Receipt12);
    // The header says FFD 1.2 never writes 1209; 1108 and 2107 must also stay off the top level.
    EXPECT_FALSE(has_top_level_tag(doc.tlv, 1108));
    EXPECT_FALSE(has_top_level_tag(doc.tlv, 2107));
    EXPECT_FALSE(has_top_level_tag(doc.tlv, 1209));
}

TEST(Ffd12Writer, CorrectionReceipt) {
    ffd4::ReceiptCorrection r;
    r.code = 31;
    r.operationType = 1;
    r.taxationType = 3;
    r.buyer = ffd4::Buyer{};
    // An otherwise empty buyer whose birthday is not a date.
    r.buyer->buyerBirthday = "bad";
    r.operator_ = "Иванов";
    r.correctionType = 0;
    // correctionBase carries only its second field here; the dated case below carries only the
    // first.
    r.correctionBase = ffd4::CorrectionBase{std::nullopt, "7"};
    r.retailAddress = "Адрес";
    ffd4::Item it;
    it.name = "Товар";
    it.price = 100;
    it.quantity = 2.0;
    it.sum = 200;
    r.items = std::vector<ffd4::Row>{it};
    r.totalSum = 200;
    r.ecashTotalSum = 200;
    r.sellerEmail = "";
    r.checkMarkingCodeResult = std::vector<std::uint8_t>{3, 5};
    // Operation with only its middle field set, so STLV 1270 should hold just that one.
    r.operation = ffd4::Operation{std::nullopt, 2, std::nullopt};
    EXPECT_GOLDEN(transform::write_correction_receipt_ffd12(r), Correction12);

    ffd4::ReceiptCorrection dated;
    dated.correctionBase = ffd4::CorrectionBase{"2023-01-01T12:00:00", std::nullopt};
    dated.operationType = 1;
    dated.totalSum = 1;
    EXPECT_GOLDEN(transform::write_correction_receipt_ffd12(dated), Correction12Date);
}

TEST(Ffd12Writer, IndustryRequisiteIsTheSameUnderBothTags) {
    tlv::TlvBuffer receipt_side, item_side, default_side;
    transform::write_industry_requisite_ffd12(industry(), true, 1261, receipt_side);
    transform::write_industry_requisite_ffd12(industry(), true, 1260, item_side);
    transform::write_industry_requisite_ffd12(industry(), false, 1260, default_side);
    ASSERT_EQ(receipt_side.len(), item_side.len());
    // 1261 is 0x04ED and 1260 is 0x04EC. The tag is written low byte first, hence ED 04 and EC 04.
    EXPECT_EQ(to_hex(receipt_side.bytes().first(2)), "ED 04");
    EXPECT_EQ(to_hex(item_side.bytes().first(2)), "EC 04");
    EXPECT_EQ(to_hex(receipt_side.bytes().subspan(2)), to_hex(item_side.bytes().subspan(2)));
    // With use_tag off, the 1260 passed in is ignored and 1261 is used, so the bytes match the
    // receipt side exactly.
    EXPECT_EQ(to_hex(default_side.bytes()), to_hex(receipt_side.bytes()));
}

TEST(Ffd12Writer, BuyerAlwaysWritesItsStlv) {
    tlv::TlvBuffer b;
    // An empty buyer still yields STLV 1256 (0x04E8): tag bytes E8 04 and a zero length 00 00.
    transform::write_buyer_ffd12({}, b);
    EXPECT_EQ(to_hex(b.bytes()), "E8 04 00 00");
}

}  // namespace
