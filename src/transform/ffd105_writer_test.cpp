/*
 * Checks the FFD 1.05 writers against stored golden dumps. Fixture builders fill whole documents
 * of each kind. Each test passes one through its writer and compares the result with
 * EXPECT_GOLDEN, and direct assertions pin the begin and finish parameters the header promises.
 * The registration builders are templates, so one field set feeds both the registration and the
 * reregistration writer. The product-code table drives write_item_ffd105 on its own, one code per
 * item, and the last test covers put_fixed_text.
 */
#include "transform/ffd105_writer.hpp"

#include <gtest/gtest.h>

#include "tlv/test_hex.hpp"
#include "transform/writer_test_support.hpp"

namespace {

namespace ffd2 = docs_parser::ffd2;
using namespace transform::test;
using tlv::test::hex;
using tlv::test::to_hex;

// Sets the same fields on either report type, so the two registration writers are compared on
// equal input. documentFormatVersion 2 keeps the writers on the path that writes 1209 and the tags
// that version 3 leaves out.
template <class Report>
Report ffd105_registration() {
    Report r;
    r.documentFormatVersion = 2;
    r.user = "ООО «Ромашка»";
    r.userInn = "7701234567";
    r.taxationTypes = Codes{0, 3};
    r.kktRegId = "0000000001012345";
    r.offlineMode = false;
    r.printInMachineSign = false;
    r.encryptionSign = true;
    r.autoMode = false;
    r.serviceSign = true;
    r.internetSign = true;
    r.machineNumber = "A-1";
    r.exciseDutyProductSign = true;
    r.gamblingSign = false;
    r.lotterySign = true;
    r.paymentAgentTypes = Codes{1, 3};
    r.kktNumber = "0491234567";
    r.operator_ = "Иванов И.И.";
    r.operatorInn = "123456789012";
    r.retailAddress = "г. Москва, ул. Ленина, 1";
    r.retailPlace = "Магазин";
    r.fnsSiteUrl = "www.nalog.gov.ru";
    r.sellerEmail = "";
    r.ofdInn = "7704358518";
    r.ofdName = "ОФД «Первый»";
    r.kktVersion = "3.0.1";
    r.documentKktVersion = 2;
    return r;
}

// A sparse fixture: offline mode and bsoSign on, a nonempty seller email, and no operator or
// address fields. The golden shows which records the writer still emits when most fields are
// absent.
template <class Report>
Report ffd105_offline_registration() {
    Report r;
    r.documentFormatVersion = 2;
    r.offlineMode = true;
    r.ofdInn = "7704358518";
    r.ofdName = "ОФД";
    r.bsoSign = true;
    r.sellerEmail = "a@b.ru";
    return r;
}

TEST(Ffd105Writer, RegistrationReport) {
    EXPECT_GOLDEN(transform::write_registration_report_ffd105(ffd105_registration<ffd2::FiscalReport>()), Reg105);
}

TEST(Ffd105Writer, RegistrationReportOfflineWritesZeroOperatorInnAndNoOperatorName) {
    const auto doc = transform::write_registration_report_ffd105(ffd105_offline_registration<ffd2::FiscalReport>());
    EXPECT_GOLDEN(doc, Reg105Offline);
}

// Sets ofdInn and several sign flags on a version 3 report, so the golden shows what version 3
// drops as well as the missing 1209.
TEST(Ffd105Writer, RegistrationReportOfVersion3LeavesOutTheNewerTags) {
    ffd2::FiscalReport r;
    r.documentFormatVersion = 3;
    r.user = "ИП";
    r.printInMachineSign = true;
    r.exciseDutyProductSign = true;
    r.gamblingSign = true;
    r.lotterySign = true;
    r.ofdInn = "7704358518";
    r.ofdName = "ОФД";
    r.kktVersion = "1";
    EXPECT_GOLDEN(transform::write_registration_report_ffd105(r), Reg105V3);
}

// With every field absent no TLV is written, but finish keeps its fixed layout of 34 bytes. It
// holds 12 spaces for userInn and 20 for kktRegId, then one zero byte each for the taxation mask
// and the operating modes.
TEST(Ffd105Writer, EmptyRegistrationReport) {
    const auto doc = transform::write_registration_report_ffd105({});
    EXPECT_GOLDEN(doc, Reg105Empty);
    EXPECT_TRUE(doc.tlv.empty());
    std::vector<std::uint8_t> finish(32, ' ');
    finish.insert(finish.end(), {0x00, 0x00});
    EXPECT_EQ(doc.finish, finish);
}

// correctionReasonCode 4 is not 1, so begin is 02 and finish is the 34 registration bytes plus the
// code: 35 bytes ending in 04.
TEST(Ffd105Writer, ReregistrationReport) {
    auto r = ffd105_offline_registration<ffd2::FiscalReportCorrection>();
    r.correctionReasonCode = 4;
    r.correctionReasonCodeEx = Codes{2, 4};
    const auto doc = transform::write_reregistration_report_ffd105(r);
    EXPECT_GOLDEN(doc, Rereg105);
    EXPECT_EQ(doc.begin, hex("02"));
    // ASSERT rather than EXPECT, so back() is never reached on a shorter vector.
    ASSERT_EQ(doc.finish.size(), 35u);
    EXPECT_EQ(doc.finish.back(), 0x04);

    ffd2::FiscalReportCorrection replace;
    replace.documentFormatVersion = 2;
    replace.operator_ = "Петров";
    // Code 1 marks a drive replacement, so the code is not appended and finish stays at 34 bytes.
    replace.correctionReasonCode = 1;
    replace.correctionReasonCodeEx = Codes{1};
    const auto replaced = transform::write_reregistration_report_ffd105(replace);
    EXPECT_GOLDEN(replaced, Rereg105Replace);
    EXPECT_EQ(replaced.finish.size(), 34u);

    // An absent code is written as 00, which still adds the 35th byte.
    const auto no_code = transform::write_reregistration_report_ffd105({});
    EXPECT_GOLDEN(no_code, Rereg105NoCode);
    EXPECT_EQ(no_code.finish.size(), 35u);
}

// Runs four writers in one test. The close shift uses version 3, so its golden has no 1209.
TEST(Ffd105Writer, ShiftAndStateReports) {
    ffd2::OpenShift open;
    open.documentFormatVersion = 2;
    open.operator_ = "Иванов";
    open.operatorInn = "1234567890";
    open.kktVersion = "3.0.1";
    open.documentKktVersion = 2;
    open.shiftNumber = 5;
    EXPECT_GOLDEN(transform::write_open_shift_ffd105(open), OpenShift105);

    ffd2::CurrentStateReport state;
    state.documentFormatVersion = 2;
    state.shiftNumber = 7;
    state.offlineMode = true;
    EXPECT_GOLDEN(transform::write_state_report_ffd105(state), State105);

    ffd2::CloseShift close;
    close.documentFormatVersion = 3;
    close.operator_ = "Иванов";
    close.operatorInn = "123456789012";
    close.shiftNumber = 7;
    EXPECT_GOLDEN(transform::write_close_shift_ffd105(close), CloseShift105);

    ffd2::CloseArchive archive;
    archive.documentFormatVersion = 2;
    archive.user = "ООО";
    archive.operator_ = "Иванов";
    archive.operatorInn = "123";
    archive.retailAddress = "Адрес";
    archive.retailPlace = "Место";
    archive.shiftNumber = 10;
    archive.kktRegId = "0000000001012345";
    EXPECT_GOLDEN(transform::write_close_fs_ffd105(archive), CloseFs105);
}

// Fills every item field, including productCodeRaw and mark, which the writer skips, so the golden
// shows they are not written. Some phone lists hold an empty entry next to a real one.
ffd2::Item ffd105_full_item() {
    ffd2::Item it;
    it.paymentType = 4;
    it.productType = 1;
    it.paymentAgentTypes = Codes{6};
    ffd2::AgentData a;
    a.agentPhone = Strings{"+79000000001", ""};
    a.agentOperation = "Перевод";
    a.paymentAgentPhone = Strings{"+79000000002", ""};
    a.paymentProviderPhone = Strings{"+79000000003"};
    a.paymentProviderName = "Оператор";
    a.paymentProviderAddress = "Адрес оператора";
    a.paymentProviderInn = "1234567890";
    it.paymentAgentData = a;
    ffd2::ProviderData p;
    p.providerPhone = Strings{"+79000000004", ""};
    p.providerName = "Поставщик";
    it.providerData = p;
    it.providerInn = "123456789012";
    it.name = "Товар «Лучший»";
    it.unit = "шт";
    it.productCode = ffd2::ProductCode{0x450D, "4600000000007", std::nullopt};
    it.productCodeRaw = "not written";
    it.originCountryCode = "643";
    it.customsNumber = "10702070/010120/0000001";
    it.price = 10000;
    it.unitNds = 1667;
    it.quantity = 1.5;
    it.excise = 0;
    it.nds = 1;
    it.ndsSum = 2500;
    it.sum = 15000;
    it.property = "p";
    it.mark = true;
    return it;
}

// A minimal goods row with an empty AgentData and a product code that carries both a GTIN and a
// serial.
ffd2::Item ffd105_small_item() {
    ffd2::Item it;
    it.name = "Пакет";
    it.price = 345;
    it.quantity = 1.0;
    it.sum = 345;
    it.nds = 6;
    it.paymentAgentData = ffd2::AgentData{};
    it.productCode = ffd2::ProductCode{0x444D, "04600000000007", "ABC"};
    return it;
}

// Text and Barcode rows sit between the two goods rows, so the golden records how non-goods rows
// are handled alongside item 1059s.
ffd2::Receipt ffd105_receipt() {
    ffd2::Receipt r;
    r.documentFormatVersion = 2;
    r.user = "ООО «Ромашка»";
    r.buyer = "Петров";
    r.buyerInn = "500100732259";
    r.operationType = 1;
    r.taxationType = 1;
    r.retailAddress = "Адрес";
    r.retailPlace = "Место";
    r.operator_ = "Иванов";
    r.operatorInn = "123456789012";
    r.machineNumber = "A-1";
    r.buyerPhoneOrEmail = "+79001234567";
    r.items = std::vector<ffd2::Row>{ffd2::Text{"Спасибо"}, ffd105_full_item(), ffd2::Barcode{"QR", "123"},
                                     ffd105_small_item()};
    // The amounts agree with each other. Cash 10000 plus electronic 2345 is 12345, and cash
    // received 20000 minus change 7655 is also 12345.
    r.totalSum = 12345;
    r.cashTotalSum = 10000;
    r.ecashTotalSum = 2345;
    r.prepaidSum = 0;
    r.creditSum = 0;
    r.provisionSum = 0;
    r.nds18 = 1;
    r.nds10 = 2;
    r.nds0 = 3;
    r.ndsNo = 4;
    r.nds18118 = 5;
    r.nds10110 = 6;
    r.internetSign = true;
    r.sellerEmail = "shop@example.com";
    r.paymentAgentTypes = Codes{2};
    r.operatorPhoneToTransfer = Strings{"+79000000005", ""};
    r.paymentAgentOperation = "Операция";
    r.paymentAgentPhone = Strings{"+79000000006"};
    r.operatorToReceivePhone = Strings{""};
    r.operatorTransferName = "Перевод";
    r.operatorTransferAddress = "Адрес перевода";
    r.operatorTransferInn = "7701234567";
    r.providerPhone = Strings{"+79000000007", ""};
    r.fnsSiteUrl = "www.nalog.gov.ru";
    r.property = "prop";
    // One property has a value and one has none, covering both branches of the property writer.
    r.properties = std::vector<ffd2::Property>{{"n1", "v1"}, {"n2", std::nullopt}};
    r.requestNumber = 5;
    r.cashReceived = 20000;
    r.cashBack = 7655;
    return r;
}

TEST(Ffd105Writer, Receipt) {
    const auto doc = transform::write_receipt_ffd105(ffd105_receipt(), true, false);
    EXPECT_GOLDEN(doc, Receipt105);
    // finish is operationType 1, then 12345 = 0x3039 written little-endian in 5 bytes.
    EXPECT_EQ(doc.finish, hex("01 39 30 00 00 00"));
}

// Address off and place on, the opposite of the Receipt test, so comparing the two goldens
// isolates 1009 and 1187.
TEST(Ffd105Writer, ReceiptSwitchesDecideAddressAndPlace) {
    EXPECT_GOLDEN(transform::write_receipt_ffd105(ffd105_receipt(), false, true), Receipt105Switches);
}

TEST(Ffd105Writer, CorrectionReceipt) {
    ffd2::ReceiptCorrection r;
    r.documentFormatVersion = 2;
    r.user = "ООО";
    r.operationType = 1;
    r.taxationType = 0;
    r.retailAddress = "Адрес";
    r.operator_ = "Иванов";
    r.correctionType = 1;
    r.correctionBase = ffd2::CorrectionBase{"2023-01-01T12:00:00", "15"};
    ffd2::Item it;
    it.name = "Товар";
    it.price = 100;
    it.quantity = 2.0;
    it.sum = 200;
    r.items = std::vector<ffd2::Row>{it};
    r.totalSum = 200;
    r.cashTotalSum = 200;
    r.internetSign = false;
    EXPECT_GOLDEN(transform::write_correction_receipt_ffd105(r, true, true), Correction105);

    // Without a date the basis still holds 1178, as zero; the total keeps its low 40 bits.
    ffd2::ReceiptCorrection no_date;
    no_date.operationType = 3;
    // 0x123456789A01 needs 48 bits. Only the low 40 bits, 0x3456789A01, reach finish, written as
    // 01 9A 78 56 34.
    no_date.totalSum = 0x123456789A01;
    no_date.correctionBase = ffd2::CorrectionBase{std::nullopt, "16"};
    EXPECT_GOLDEN(transform::write_correction_receipt_ffd105(no_date, true, true), Correction105NoDate);
}

// Each case gives the writer an item whose only field is the product code, so the output is
// exactly one 1059 wrapping the code record.
TEST(Ffd105Writer, ProductCodes) {
    struct Case {
        const char* name;
        ffd2::ProductCode code;
        const char* expected;
    };
    const Case cases[] = {
        {"ean13", {0x450D, "4600000000007", std::nullopt}, kProductCode105_ean13},
        {"ean13 not a number", {0x450D, "46000x", std::nullopt}, kProductCode105_ean13_not_a_number},
        {"ean8 with plus", {0x4508, "+123", std::nullopt}, kProductCode105_ean8_plus},
        {"itf14 without gtin", {0x490E, std::nullopt, std::nullopt}, kProductCode105_itf14_absent},
        {"base64", {0, "AQID", std::nullopt}, kProductCode105_base64},
        {"bad base64", {0, "AQI", std::nullopt}, kProductCode105_base64_bad},
        {"type 2", {2, "123", "SN"}, kProductCode105_type2},
        {"fur", {0x5246, std::nullopt, "RU-401301-AAA0277031"}, kProductCode105_fur},
        {"egais", {0xC514, std::nullopt, "E"}, kProductCode105_egais},
        {"type 5", {5, "4600000000007", "S1"}, kProductCode105_type5},
        {"type 5408", {5408, "abc", "S2"}, kProductCode105_type5408},
        {"other", {0x1234, "1", "Ж"}, kProductCode105_other},
    };
    for (const auto& c : cases) {
        ffd2::Item it;
        it.productCode = c.code;
        tlv::TlvBuffer b;
        transform::write_item_ffd105(it, b);
        const auto expected = hex(c.expected);
        // One STLV 1059 holding only the product code.
        ASSERT_EQ(b.len(), 4 + expected.size()) << c.name;
        // Skips the 2-byte tag and 2-byte length of the enclosing STLV before comparing.
        EXPECT_EQ(to_hex(b.bytes().subspan(4)), to_hex(expected)) << c.name;
    }
    // Pins two table entries directly. A non-numeric GTIN yields a 6-byte record where the numeric
    // one yields 12.
    EXPECT_EQ(std::string(kProductCode105_ean13), "8A 04 08 00 45 0D 04 2F 05 5D B0 07");
    EXPECT_EQ(std::string(kProductCode105_ean13_not_a_number), "8A 04 02 00 45 0D");
}

// Each call writes exactly its width, 3 + 3 + 4 = 10 bytes. Absent text becomes all spaces, short
// text is padded with trailing spaces, and "12345" is cut to its first four bytes.
TEST(Ffd105Writer, PutFixedText) {
    tlv::BufWriter w;
    transform::put_fixed_text(w, std::nullopt, 3);
    transform::put_fixed_text(w, "Ав", 3);
    transform::put_fixed_text(w, "12345", 4);
    EXPECT_EQ(to_hex(w.bytes()), "20 20 20 80 A2 20 31 32 33 34");
}

}  // namespace
