// FFD 1.05 correction receipts through the emulated register; expected bytes written out by hand.
// The tests run with TZ=Europe/Moscow: the correction date 2024-01-15T10:00:00 is 07:00 UTC.

#include "kkt_device/ffd2/correction.hpp"

#include <gtest/gtest.h>

#include "kkt_device/ffd4/receipt_test_support.hpp"

namespace kkt_device::ffd2 {
namespace {

namespace ffd2_docs = docs_parser::ffd2;
using namespace kkt_device::testing;

// A valid correction whose address equals the registered "Moscow" and whose place "Hall" differs
// from the registered "Store", so only the place is written.
ffd2_docs::ReceiptCorrection correction() {
  ffd2_docs::ReceiptCorrection c;
  c.user = "Shop";
  c.operationType = 1;
  c.taxationType = 0;
  c.operator_ = "Ivanov";
  c.retailAddress = "Moscow";
  c.retailPlace = "Hall";
  c.correctionType = 0;
  c.correctionBase = ffd2_docs::CorrectionBase{"2024-01-15T10:00:00", "12"};
  c.totalSum = 150;
  c.cashTotalSum = 150;
  c.ecashTotalSum = 0;
  c.prepaidSum = 0;
  c.creditSum = 0;
  c.provisionSum = 0;
  c.ndsNo = 150;
  return c;
}

// Registration data against which the request's address and place are compared, with address
// "Moscow" and place "Store".
transform::RegistrationData correction_registration() {
  transform::RegistrationData r;
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.autoMode = false;
  r.taxationTypes = {0};
  return r;
}

class Ffd2Correction : public ::testing::Test {
 protected:
  // An emulated register in fiscal state with format version 2 holding correction_registration();
  // each test in the fixture starts from it.
  TestDevice kkt{fiscal_state(2, correction_registration())};
  std::vector<bool> notified;

  void SetUp() override {
    // Collects the flag of each document notification, so a test can check that exactly one came
    // and what it said.
    kkt.device.set_document_listener([this](bool ffd12) { notified.push_back(ffd12); });
  }
};

TEST_F(Ffd2Correction, RegistersTheCorrectionWithThePlaceThatDiffersAndFillsTheCallersRecord) {
  auto request = correction();
  // A preset version 4 shows that registration overwrites it with 2 in the caller's own record.
  request.documentFormatVersion = 4;
  auto result = run_sync(make_correction_receipt(kkt.device, request, false));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(commands_through_finish(kkt),
            (std::vector<std::uint16_t>{kStatus, kParamRead, kStatus, kStartCorrection, kData, kFinishReceipt}));
  // The start of a correction carries an empty payload.
  EXPECT_EQ(kkt.payloads_of(kStartCorrection), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(data_sent(kkt),
            hex("B9 04 01 00 02"                             // 1209: 2
                "18 04 04 00 53 68 6F 70"                    // 1048 "Shop"
                "1F 04 01 00 01"                             // 1055
                "A3 04 04 00 48 61 6C 6C"                    // 1187 "Hall": differs from "Store"
                "FD 03 06 00 49 76 61 6E 6F 76"              // 1021 "Ivanov"
                "95 04 01 00 00"                             // 1173: 0
                "96 04 0E 00"                                // 1174, 14 bytes
                "  9A 04 04 00 F0 D7 A4 65"                  //   1178: 2024-01-15 07:00 UTC
                "  9B 04 02 00 31 32"                        //   1179 "12"
                "07 04 01 00 96  39 04 01 00 00  BF 04 01 00 00"
                "C0 04 01 00 00  C1 04 01 00 00  51 04 01 00 96"));
  EXPECT_EQ(kkt.payloads_of(kFinishReceipt), std::vector<Bytes>{hex("01 96 00 00 00 00")});
  EXPECT_EQ(request.documentFormatVersion, 2u) << "the caller's record is the one changed";

  // The new document's number is one past the emulator's last document.
  EXPECT_EQ(result->document_number, kLastDocument + 1);
  ASSERT_TRUE(result->document);
  const auto& r = std::get<ffd2_docs::ReceiptCorrection>(*result->document);
  EXPECT_EQ(r.code, 31u);
  EXPECT_EQ(r.fiscalDocumentNumber, kLastDocument + 1);
  EXPECT_EQ(r.totalSum, 150u);
  EXPECT_EQ(r.correctionType, 0u);
  EXPECT_EQ(r.retailAddress, "Moscow") << "not sent, taken from the request";
  EXPECT_EQ(r.retailPlace, "Hall");
  // Exactly one notification, with the flag false.
  EXPECT_EQ(notified, std::vector<bool>{false});
}

TEST_F(Ffd2Correction, AClosedShiftRefusesAValidCorrectionAndValidationComesFirst) {
  auto state = fiscal_state(2, correction_registration());
  // Only the shift is closed; the drive stays fiscal.
  state.fs.shift_open = false;
  TestDevice device(state);
  auto valid = correction();
  auto refused = run_sync(make_correction_receipt(device.device, valid, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), DeviceError::invalid_state(std::string(state_text::kCorrectionReceipt)));

  auto faulty = correction();
  // Without the correction base the record fails validation; print is set as well.
  faulty.correctionBase.reset();
  auto invalid = run_sync(make_correction_receipt(device.device, faulty, true));
  ASSERT_FALSE(invalid);
  EXPECT_NE(invalid.error().get<validation::ValidationError>(), nullptr) << invalid.error();
  // Each refused attempt stops after the status and parameter reads, so no document command
  // reaches the register.
  EXPECT_EQ(device.commands(), (std::vector<std::uint16_t>{kStatus, kParamRead, kStatus, kParamRead}));
}

TEST(Ffd2CorrectionCompletion, FillsOnlyWhatTheDriveGaveNot) {
  ffd2_docs::ReceiptCorrection read;
  read.user = "Drive";
  ffd2_docs::ReceiptCorrection request;
  request.user = "Request";
  request.retailAddress = "Moscow";
  ffd2_docs::Document document = read;
  complete_correction(document, request);
  const auto& r = std::get<ffd2_docs::ReceiptCorrection>(document);
  // The drive's user name is kept over the request's.
  EXPECT_EQ(r.user, "Drive");
  EXPECT_EQ(r.retailAddress, "Moscow");
  // The place is absent in both the read-back record and the request, so it stays absent.
  EXPECT_FALSE(r.retailPlace);
}

}  // namespace
}  // namespace kkt_device::ffd2
