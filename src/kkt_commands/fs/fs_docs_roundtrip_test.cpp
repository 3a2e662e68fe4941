// Every document kind of both FFD versions registered in the emulated drive and read back: the
// document holds what was sent (as TLV carries it: texts trimmed and in IBM866's repertoire,
// date-times in UTC) and the records the drive adds.

#include <gtest/gtest.h>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/test_register.hpp"
#include "transform/ffd105_writer.hpp"
#include "transform/ffd12_writer.hpp"
#include "util/time.hpp"

namespace kkt_commands::fs::fs_docs {
namespace {

namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;
using testing::Bytes;
using testing::hex;
using testing::TestRegister;
using transform::DocumentTlv;

constexpr std::string_view kDriveNumber = "9999078900012345";

// Unwraps the read-back: the outer variant holds the FFD version's Document, and that holds the
// record kind. A wrong kind makes std::get throw, which fails the test. The presence check is an
// EXPECT, not an ASSERT, because gtest's ASSERT macros only compile in functions returning void.
template <class Record, class Document>
const Record& record_of(const DocumentRegistration& registration) {
    EXPECT_TRUE(registration.document);
    return std::get<Record>(std::get<Document>(*registration.document));
}

// The records every document gets from the drive: its type, number, date, fiscal sign and the
// drive's number.
template <class Record>
void expect_drive_records(const Record& r, const TestRegister& kkt, std::uint32_t number, std::uint32_t type) {
    // at() throws when the emulated archive has no document under this number, so a wrong number
    // fails here rather than comparing against a default. The stored date-time is formatted in
    // UTC, so the read-back must carry the drive's date in UTC with whole seconds.
    const auto stored = kkt.state().archive.documents.at(number);
    EXPECT_EQ(r.code, type);
    EXPECT_EQ(r.fiscalDocumentNumber, number);
    EXPECT_EQ(r.fiscalDriveNumber, kDriveNumber);
    // The emulated drive's fiscal sign is recomputed here. The multiplication binds tighter than
    // the XOR and wraps modulo 2^32 in unsigned 32-bit arithmetic, so larger numbers never
    // overflow into a wider type.
    EXPECT_EQ(r.fiscalSign, number * 2654435761u ^ 0x5A5A1234u);
    EXPECT_EQ(r.dateTime, util::time::format_utc(stored.date_time, "%Y-%m-%dT%H:%M:%S"));
}

// Requires a plain success with no follow-up error. A finish saved only by the status check, or a
// failed read-back, would set follow_up_error, and that also fails the test. The streamed messages
// are evaluated only when the expectation fails, so error() and the optional's value are never
// touched on the passing path. A failed send returns an empty registration, which record_of then
// reports.
DocumentRegistration registered(std::expected<DocumentRegistration, KktCommandError> result) {
    EXPECT_TRUE(result) << result.error().debug_string();
    if (!result) return {};
    EXPECT_FALSE(result->follow_up_error) << result->follow_up_error->debug_string();
    return std::move(*result);
}

// ---------------------------------------------------------------------------------------------
// FFD 1.05

ffd2::FiscalReport ffd105_registration() {
    // The user name carries guillemets so the read-back can show them replaced by plain quotes.
    // Two taxation types check that a list survives the round trip in order.
    ffd2::FiscalReport r;
    r.documentFormatVersion = 2;
    r.user = "ООО «Ромашка»";
    r.userInn = "7700000000";
    r.taxationTypes = std::vector<std::uint32_t>{0, 3};
    r.kktRegId = "0000000001012345";
    r.offlineMode = false;
    r.autoMode = true;
    r.internetSign = true;
    r.retailAddress = "г. Москва, ул. Тверская, 1";
    r.retailPlace = "Магазин";
    r.ofdInn = "7704358518";
    r.ofdName = "ОФД";
    r.kktVersion = "3.5.30";
    r.documentKktVersion = 2;
    return r;
}

// Each test gets a fresh emulated register, so document numbers start at 1 and each test registers
// the drive itself before any shift document.
class Ffd105Documents : public ::testing::Test {
protected:
    TestRegister kkt;

    // ffd12 false selects the FFD 1.05 start and finish codes 0x02/0x03.
    DocumentRegistration send_registration_report() {
        const auto d = transform::write_registration_report_ffd105(ffd105_registration());
        return registered(send_registration(kkt.link(), d.begin, d.tlv, d.finish, false));
    }
    DocumentRegistration open_shift() {
        ffd2::OpenShift report;
        report.documentFormatVersion = 2;
        report.operator_ = "Иванов И.И.";
        report.operatorInn = "500100732259";
        const auto d = transform::write_open_shift_ffd105(report);
        return registered(send_open_shift(kkt.link(), d.begin, d.tlv, d.finish));
    }
};

TEST_F(Ffd105Documents, RegistrationReport) {
    const auto registration = send_registration_report();
    EXPECT_EQ(registration.document_number, 1u);
    // Index 0 is the status read every send_document begins with. On a fresh drive no document is
    // open, so no cancel is sent and the start is the second command. The log holds the command
    // code in the high byte.
    EXPECT_EQ(kkt.commands().at(1), 0x0202);
    // Exactly one start was sent, with the single begin byte 0x00.
    EXPECT_EQ(kkt.payloads_of(0x0202), std::vector<Bytes>{{0x00}});
    EXPECT_EQ(kkt.payloads_of(0x0302).at(0).size(), 34u);
    const auto& r = record_of<ffd2::FiscalReport, ffd2::Document>(registration);
    expect_drive_records(r, kkt, 1, 1);
    EXPECT_EQ(r.documentFormatVersion, 2u);
    // Guillemets lie outside the text repertoire the TLV carries, so they come back as straight
    // quotes.
    EXPECT_EQ(r.user, "ООО \"Ромашка\"");
    EXPECT_EQ(r.userInn, "7700000000");
    EXPECT_EQ(r.kktRegId, "0000000001012345");
    EXPECT_EQ(r.taxationTypes, (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(r.offlineMode, false);
    EXPECT_EQ(r.autoMode, true);
    EXPECT_EQ(r.internetSign, true);
    // These flags are never set in ffd105_registration, and they must read back as false.
    EXPECT_EQ(r.encryptionSign, false);
    EXPECT_EQ(r.serviceSign, false);
    EXPECT_EQ(r.bsoSign, false);
    EXPECT_EQ(r.retailAddress, "г. Москва, ул. Тверская, 1");
    EXPECT_EQ(r.retailPlace, "Магазин");
    EXPECT_EQ(r.ofdInn, "7704358518");
    EXPECT_EQ(r.ofdName, "ОФД");
    EXPECT_EQ(r.kktVersion, "3.5.30");
    EXPECT_EQ(kkt.state().fs.life_phase, 3);
}

TEST_F(Ffd105Documents, ShiftOpeningAndClosing) {
    send_registration_report();
    const auto opening = open_shift();
    EXPECT_EQ(opening.document_number, 2u);
    const auto& o = record_of<ffd2::OpenShift, ffd2::Document>(opening);
    // The shift opening is the second document, so its number is 2 and its type is 2.
    expect_drive_records(o, kkt, 2, 2);
    EXPECT_EQ(o.shiftNumber, 1u);
    EXPECT_EQ(o.operator_, "Иванов И.И.");
    EXPECT_EQ(o.operatorInn, "500100732259");

    ffd2::CloseShift report;
    report.documentFormatVersion = 2;
    report.operator_ = "Петров";
    const auto d = transform::write_close_shift_ffd105(report);
    const auto closing = registered(send_close_shift(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& c = record_of<ffd2::CloseShift, ffd2::Document>(closing);
    // The shift closing is document 3 with type 5. shift_open must be cleared by it.
    expect_drive_records(c, kkt, 3, 5);
    EXPECT_EQ(c.shiftNumber, 1u);
    EXPECT_EQ(c.operator_, "Петров");
    EXPECT_FALSE(kkt.state().fs.shift_open);
    const auto commands = kkt.commands();
    // The start codes 0x11 and 0x14 are only looked for somewhere in the log, because status reads
    // and possible cancels come before each start.
    EXPECT_NE(std::ranges::find(commands, 0x1102), commands.end());
    EXPECT_NE(std::ranges::find(commands, 0x1402), commands.end());
}

TEST_F(Ffd105Documents, ReceiptAndCorrectionReceipt) {
    send_registration_report();
    open_shift();

    ffd2::Receipt receipt;
    receipt.documentFormatVersion = 2;
    receipt.operationType = 1;
    receipt.taxationType = 0;
    receipt.operator_ = "Кассир";
    receipt.retailAddress = "г. Москва";
    ffd2::Item item;
    item.name = "Хлеб «Бородинский»";
    item.price = 5000;
    // A quantity of 2.5 at price 5000 makes the 12500 given as the item sum and the totals.
    item.quantity = 2.5;
    item.sum = 12500;
    item.nds = 1;
    item.paymentType = 4;
    item.productType = 1;
    receipt.items = std::vector<ffd2::Row>{item};
    receipt.totalSum = 12500;
    receipt.cashTotalSum = 12500;
    auto d = transform::write_receipt_ffd105(receipt, true, false);
    const auto sale = registered(send_receipt(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& r = record_of<ffd2::Receipt, ffd2::Document>(sale);
    expect_drive_records(r, kkt, 3, 3);
    EXPECT_EQ(r.shiftNumber, 1u);
    // The first receipt of the shift gets request number 1. The correction below continues the
    // same count with 2.
    EXPECT_EQ(r.requestNumber, 1u);
    EXPECT_EQ(r.operationType, 1u);
    EXPECT_EQ(r.totalSum, 12500u);
    EXPECT_EQ(r.cashTotalSum, 12500u);
    EXPECT_EQ(r.operator_, "Кассир");
    EXPECT_EQ(r.retailAddress, "г. Москва");
    ASSERT_TRUE(r.items);
    ASSERT_EQ(r.items->size(), 1u);
    const auto& read_item = std::get<ffd2::Item>(r.items->front());
    // The guillemets in the item name are converted the same way as in the user name.
    EXPECT_EQ(read_item.name, "Хлеб \"Бородинский\"");
    EXPECT_EQ(read_item.price, 5000u);
    EXPECT_EQ(read_item.quantity, 2.5);
    EXPECT_EQ(read_item.sum, 12500u);

    ffd2::ReceiptCorrection correction;
    correction.documentFormatVersion = 2;
    correction.operationType = 2;
    correction.correctionType = 0;
    // The correction date is taken as Moscow time, three hours ahead of UTC. Midnight on 1 March
    // 2024 therefore reads back on 29 February, since 2024 is a leap year.
    correction.correctionBase = ffd2::CorrectionBase{"2024-03-01T00:00:00", "12"};
    correction.totalSum = 100;
    correction.cashTotalSum = 100;
    d = transform::write_correction_receipt_ffd105(correction, false, false);
    const auto corrected = registered(send_correction_receipt(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& c = record_of<ffd2::ReceiptCorrection, ffd2::Document>(corrected);
    expect_drive_records(c, kkt, 4, 31);
    EXPECT_EQ(c.requestNumber, 2u);
    EXPECT_EQ(c.operationType, 2u);
    EXPECT_EQ(c.totalSum, 100u);
    EXPECT_EQ(c.correctionType, 0u);
    ASSERT_TRUE(c.correctionBase);
    EXPECT_EQ(c.correctionBase->correctionDocumentDate, "2024-02-29T21:00:00");  // Moscow midnight in UTC
    EXPECT_EQ(c.correctionBase->correctionDocumentNumber, "12");
    // A single 0x17 start with an empty payload: the sale receipt went through a different start,
    // and the correction's begin carries nothing.
    EXPECT_EQ(kkt.payloads_of(0x1702), std::vector<Bytes>{Bytes{}});
    // The last 0x16 finish is the correction's. Its first byte matches operationType 2, and the
    // following bytes carry the total 100 (0x64) little-endian.
    EXPECT_EQ(kkt.payloads_of(0x1602).back(), hex("02 64 00 00 00 00"));
}

TEST_F(Ffd105Documents, StateReport) {
    send_registration_report();
    open_shift();
    ffd2::CurrentStateReport report;
    report.documentFormatVersion = 2;
    const auto d = transform::write_state_report_ffd105(report);
    const auto registration = registered(send_state_report(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& r = record_of<ffd2::CurrentStateReport, ffd2::Document>(registration);
    expect_drive_records(r, kkt, 3, 21);
    EXPECT_EQ(r.shiftNumber, 1u);
    // Two earlier documents, the registration and the shift opening, are expected as not yet
    // transmitted, and the first of them is number 1.
    EXPECT_EQ(r.notTransmittedDocumentsQuantity, 2u);
    EXPECT_EQ(r.notTransmittedDocumentNumber, 1u);
}

TEST_F(Ffd105Documents, ReregistrationAndClosingOfTheDrive) {
    send_registration_report();
    auto base = ffd105_registration();
    ffd2::FiscalReportCorrection report;
    report.documentFormatVersion = 2;
    report.user = base.user;
    report.userInn = base.userInn;
    report.kktRegId = base.kktRegId;
    report.taxationTypes = std::vector<std::uint32_t>{1};
    report.offlineMode = true;
    report.correctionReasonCode = 4;
    auto d = transform::write_reregistration_report_ffd105(report);
    // The report on changed registration goes through the same 0x02 start as the registration
    // itself.
    const auto changed = registered(send_reregistration(kkt.link(), d.begin, d.tlv, d.finish, false));
    const auto& r = record_of<ffd2::FiscalReportCorrection, ffd2::Document>(changed);
    expect_drive_records(r, kkt, 2, 11);
    EXPECT_EQ(r.correctionReasonCode, 4u);
    EXPECT_EQ(r.taxationTypes, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(r.offlineMode, true);
    // Only the begin byte tells the two reports apart: 0x00 for the registration, 0x02 for this
    // one.
    EXPECT_EQ(kkt.payloads_of(0x0202).back(), Bytes{0x02});

    ffd2::CloseArchive closing;
    closing.documentFormatVersion = 2;
    closing.kktRegId = "0000000001012345";
    closing.user = "ООО «Ромашка»";
    d = transform::write_close_fs_ffd105(closing);
    const auto closed = registered(send_close_fs(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& c = record_of<ffd2::CloseArchive, ffd2::Document>(closed);
    // Closing the drive is document 3 with type 6. The emulated drive's life phase must then read
    // 7, and the 0x04 start carries an empty begin.
    expect_drive_records(c, kkt, 3, 6);
    EXPECT_EQ(c.kktRegId, "0000000001012345");
    EXPECT_EQ(c.user, "ООО \"Ромашка\"");
    EXPECT_EQ(kkt.state().fs.life_phase, 7);
    EXPECT_EQ(kkt.payloads_of(0x0402), std::vector<Bytes>{Bytes{}});
}

// ---------------------------------------------------------------------------------------------
// FFD 1.2

ffd4::FiscalReport ffd12_registration() {
    // documentFormatVersion is left unset here, yet the read-back is expected to carry 4.
    ffd4::FiscalReport r;
    r.user = "ИП Сидоров";
    r.userInn = "500100732259";
    r.taxationTypes = std::vector<std::uint32_t>{1};
    r.kktRegId = "0000000002054321";
    r.offlineMode = false;
    r.encryptionSign = true;
    r.internetSign = true;
    r.markingSign = true;
    r.exciseDutyProductSign = true;
    r.ofdInn = "7704358518";
    r.ofdName = "ОФД";
    r.retailAddress = "г. Казань";
    r.additionalProperty = "доп";
    return r;
}

// Price 8990 times quantity 2 gives the sum 17980. Two such items make the 35960 used by the
// item-by-item receipt.
ffd4::Item ffd12_item() {
    ffd4::Item item;
    item.name = "Молоко";
    item.price = 8990;
    item.quantity = 2;
    item.sum = 17980;
    item.nds = 1;
    item.paymentType = 4;
    item.productType = 1;
    item.measure = 0;
    return item;
}

class Ffd12Documents : public ::testing::Test {
protected:
    TestRegister kkt;

    // ffd12 true switches the registration to the 0xA2/0xA3 codes.
    DocumentRegistration send_registration_report() {
        const auto d = transform::write_registration_report_ffd12(ffd12_registration());
        return registered(send_registration(kkt.link(), d.begin, d.tlv, d.finish, true));
    }
    DocumentRegistration open_shift() {
        ffd4::OpenShift report;
        report.operator_ = "Иванов";
        const auto d = transform::write_open_shift_ffd12(report);
        return registered(send_open_shift(kkt.link(), d.begin, d.tlv, d.finish));
    }
};

TEST_F(Ffd12Documents, RegistrationReport) {
    const auto registration = send_registration_report();
    EXPECT_EQ(kkt.commands().at(1), 0xA202);
    EXPECT_EQ(kkt.payloads_of(0xA202), std::vector<Bytes>{hex("00 04")});
    EXPECT_EQ(kkt.payloads_of(0xA302).at(0).size(), 47u);
    const auto& r = record_of<ffd4::FiscalReport, ffd4::Document>(registration);
    expect_drive_records(r, kkt, 1, 1);
    EXPECT_EQ(r.documentFormatVersion, 4u);
    EXPECT_EQ(r.user, "ИП Сидоров");
    EXPECT_EQ(r.userInn, "500100732259");
    EXPECT_EQ(r.kktRegId, "0000000002054321");
    EXPECT_EQ(r.taxationTypes, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(r.offlineMode, false);
    EXPECT_EQ(r.encryptionSign, true);
    EXPECT_EQ(r.internetSign, true);
    EXPECT_EQ(r.markingSign, true);
    EXPECT_EQ(r.exciseDutyProductSign, true);
    // signsOfUsage is never set in ffd12_registration. The read-back must still hold 5, 6 and 8 in
    // this order.
    EXPECT_EQ(r.signsOfUsage, (std::vector<std::uint32_t>{5, 6, 8}));
    EXPECT_EQ(r.ofdInn, "7704358518");
    EXPECT_EQ(r.retailAddress, "г. Казань");
    EXPECT_EQ(r.additionalProperty, "доп");
}

TEST_F(Ffd12Documents, ShiftOpeningStateReportAndShiftClosing) {
    send_registration_report();
    const auto opening = open_shift();
    const auto& o = record_of<ffd4::OpenShift, ffd4::Document>(opening);
    expect_drive_records(o, kkt, 2, 2);
    EXPECT_EQ(o.documentFormatVersion, 4u);
    EXPECT_EQ(o.shiftNumber, 1u);
    EXPECT_EQ(o.operator_, "Иванов");

    ffd4::CurrentStateReport state_report;
    state_report.additionalProperty = "отчёт";
    auto d = transform::write_state_report_ffd12(state_report);
    const auto reported = registered(send_state_report(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& s = record_of<ffd4::CurrentStateReport, ffd4::Document>(reported);
    // The state report comes between the shift opening and the closing, so it takes number 3 and
    // the closing takes 4.
    expect_drive_records(s, kkt, 3, 21);
    // The registration and the shift opening are the two documents still counted as not
    // transmitted.
    EXPECT_EQ(s.notTransmittedDocumentsQuantity, 2u);
    EXPECT_EQ(s.additionalProperty, "отчёт");

    ffd4::CloseShift closing;
    closing.operator_ = "Иванов";
    d = transform::write_close_shift_ffd12(closing);
    const auto closed = registered(send_close_shift(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& c = record_of<ffd4::CloseShift, ffd4::Document>(closed);
    expect_drive_records(c, kkt, 4, 5);
    EXPECT_EQ(c.shiftNumber, 1u);
    EXPECT_EQ(c.documentFormatVersion, 4u);
}

TEST_F(Ffd12Documents, ReceiptAndCorrectionReceipt) {
    send_registration_report();
    open_shift();
    ffd4::Receipt receipt;
    receipt.operationType = 1;
    receipt.taxationType = 1;
    receipt.buyer = ffd4::Buyer{.buyer = "Покупатель", .buyerInn = "7700000000"};
    receipt.items = std::vector<ffd4::Row>{ffd12_item()};
    receipt.totalSum = 17980;
    receipt.ecashTotalSum = 17980;
    auto d = transform::write_receipt_ffd12(receipt);
    const auto sale = registered(send_receipt(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& r = record_of<ffd4::Receipt, ffd4::Document>(sale);
    expect_drive_records(r, kkt, 3, 3);
    EXPECT_EQ(r.documentFormatVersion, 4u);
    EXPECT_EQ(r.shiftNumber, 1u);
    EXPECT_EQ(r.requestNumber, 1u);
    EXPECT_EQ(r.operationType, 1u);
    EXPECT_EQ(r.totalSum, 17980u);
    EXPECT_EQ(r.ecashTotalSum, 17980u);
    ASSERT_TRUE(r.buyer);
    EXPECT_EQ(r.buyer->buyer, "Покупатель");
    ASSERT_TRUE(r.items && r.items->size() == 1);
    const auto& item = std::get<ffd4::Item>(r.items->front());
    EXPECT_EQ(item.name, "Молоко");
    EXPECT_EQ(item.sum, 17980u);
    EXPECT_EQ(item.quantity, 2.0);

    ffd4::ReceiptCorrection correction;
    correction.operationType = 1;
    correction.correctionType = 1;
    correction.correctionBase = ffd4::CorrectionBase{"2024-03-01T12:00:00", "7"};
    correction.totalSum = 500;
    d = transform::write_correction_receipt_ffd12(correction);
    const auto corrected = registered(send_correction_receipt(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& c = record_of<ffd4::ReceiptCorrection, ffd4::Document>(corrected);
    expect_drive_records(c, kkt, 4, 31);
    EXPECT_EQ(c.totalSum, 500u);
    EXPECT_EQ(c.correctionType, 1u);
    ASSERT_TRUE(c.correctionBase);
    // The same three-hour Moscow offset applies to FFD 1.2: 12:00 local reads back as 09:00 UTC.
    EXPECT_EQ(c.correctionBase->correctionDate, "2024-03-01T09:00:00");
    EXPECT_EQ(c.correctionBase->documentNumber, "7");
}

TEST_F(Ffd12Documents, AReceiptAssembledItemByItem) {
    send_registration_report();
    open_shift();
    ffd4::Receipt receipt;
    receipt.operationType = 1;
    receipt.taxationType = 1;
    receipt.totalSum = 35960;
    receipt.cashTotalSum = 35960;
    const auto d = transform::write_receipt_ffd12(receipt);  // no items: the rest of the receipt

    // Blocks sent by the registration and shift opening are counted first, so the check at the end
    // sees only this receipt's blocks.
    const auto earlier_blocks = kkt.payloads_of(0x0702).size();
    // The number the begin returns is dropped. finish_receipt therefore reads the status itself
    // before sending the finish.
    ASSERT_TRUE(begin_receipt(kkt.link()));
    ASSERT_TRUE(send_item(kkt.link(), ffd12_item()));
    auto second = ffd12_item();
    second.name = std::string(1500, 'x');  // longer than a whole-document block: still one block
    ASSERT_TRUE(send_item(kkt.link(), second));
    // The receipt written without items supplies the remaining records. They fit within one
    // default-size block here, which the block count below relies on.
    ASSERT_TRUE(send_document_data(kkt.link(), d.tlv));
    auto finished = finish_receipt(kkt.link(), d.finish);
    const auto sale = registered(std::move(finished));
    const auto& r = record_of<ffd4::Receipt, ffd4::Document>(sale);
    expect_drive_records(r, kkt, 3, 3);
    EXPECT_EQ(r.totalSum, 35960u);
    EXPECT_EQ(r.cashTotalSum, 35960u);
    ASSERT_TRUE(r.items);
    // Both items come back in sending order, so the long name is at index 1.
    ASSERT_EQ(r.items->size(), 2u);
    EXPECT_EQ(std::get<ffd4::Item>(r.items->at(1)).name->size(), 1500u);
    const auto blocks = kkt.payloads_of(0x0702);
    // Three blocks: one per item and one for the remaining records. The 1500-byte item was not cut
    // at kDocumentBlockSize.
    ASSERT_EQ(blocks.size(), earlier_blocks + 3);
    // The second new block is the long item's. It must exceed 1500 bytes, since it holds the whole
    // STLV with its name.
    EXPECT_GT(blocks[earlier_blocks + 1].size(), 1500u);
}

TEST_F(Ffd12Documents, ReregistrationAndClosingOfTheDrive) {
    send_registration_report();
    ffd4::FiscalReportCorrection report;
    const auto base = ffd12_registration();
    report.userInn = base.userInn;
    report.kktRegId = base.kktRegId;
    report.taxationTypes = base.taxationTypes;
    report.offlineMode = true;
    // FFD 1.2 carries a list of reason codes, where 1.05 had a single code. The order 2, 4 must
    // survive the round trip.
    report.correctionReasonCodes = std::vector<std::uint32_t>{2, 4};
    auto d = transform::write_reregistration_report_ffd12(report);
    const auto changed = registered(send_reregistration(kkt.link(), d.begin, d.tlv, d.finish, true));
    const auto& r = record_of<ffd4::FiscalReportCorrection, ffd4::Document>(changed);
    expect_drive_records(r, kkt, 2, 11);
    EXPECT_EQ(r.correctionReasonCodes, (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(r.offlineMode, true);
    // ofdInn is left unset in this report and is expected back as twelve zeros.
    EXPECT_EQ(r.ofdInn, "000000000000");
    // The last FFD 1.2 start payload is the reregistration's 02 04, against 00 04 for the
    // registration.
    EXPECT_EQ(kkt.payloads_of(0xA202).back(), hex("02 04"));

    ffd4::CloseArchive closing;
    closing.kktRegId = base.kktRegId;
    d = transform::write_close_fs_ffd12(closing);
    const auto closed = registered(send_close_fs(kkt.link(), d.begin, d.tlv, d.finish));
    const auto& c = record_of<ffd4::CloseArchive, ffd4::Document>(closed);
    // After the registration and its change, closing the drive is document 3 with type 6.
    expect_drive_records(c, kkt, 3, 6);
    EXPECT_EQ(c.kktRegId, "0000000002054321");
    EXPECT_EQ(c.documentFormatVersion, 4u);
}

}  // namespace
}  // namespace kkt_commands::fs::fs_docs
