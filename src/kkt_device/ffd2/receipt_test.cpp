// FFD 1.05 receipts through the emulated register. Expected bytes are written out by hand from the
// TLV layout (tag and length little-endian, texts in IBM866, sums in the fewest bytes).

#include "kkt_device/ffd2/receipt.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kkt_device/ffd4/receipt_test_support.hpp"

namespace kkt_device::ffd2 {
namespace {

namespace ffd2_docs = docs_parser::ffd2;
using namespace kkt_device::testing;

// A valid receipt with a text row before one item. Its address and place equal the registered
// ones, and its buyer e-mail is non-empty, so the registration's sender e-mail is added.
ffd2_docs::Receipt receipt() {
  ffd2_docs::Item tea;
  tea.name = "Tea";
  tea.price = 150;
  tea.quantity = 1.0;
  tea.sum = 150;
  tea.paymentType = 4;
  tea.productType = 1;
  tea.nds = 6;
  ffd2_docs::Receipt r;
  r.user = "Shop";
  r.operationType = 1;
  r.taxationType = 0;
  r.operator_ = "Ivanov";
  r.operatorInn = "500100732259";
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.buyerPhoneOrEmail = "x@y.ru";
  r.items = std::vector<ffd2_docs::Row>{ffd2_docs::Text{"Welcome"}, tea};
  r.totalSum = 150;
  r.cashTotalSum = 150;
  r.ecashTotalSum = 0;
  r.prepaidSum = 0;
  r.creditSum = 0;
  r.provisionSum = 0;
  r.ndsNo = 150;
  r.fnsSiteUrl = "www.nalog.gov.ru";
  return r;
}

transform::RegistrationData receipt_registration() {
  transform::RegistrationData r;
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.machineNumber = "M1";
  r.sellerEmail = "shop@x.ru";
  r.internetSign = false;
  r.autoMode = false;
  r.taxationTypes = {0};
  return r;
}

// True when needle occurs as one contiguous run of bytes in haystack.
bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::ranges::search(haystack, needle).begin() != haystack.end();
}

const Bytes kAddress = hex("F1 03 06 00 4D 6F 73 63 6F 77");  // 1009 "Moscow"
const Bytes kPlace = hex("A3 04 05 00 53 74 6F 72 65");       // 1187 "Store"

class Ffd2Receipt : public ::testing::Test {
 protected:
  // A register in fiscal state, format version 2, holding receipt_registration().
  TestDevice kkt{fiscal_state(2, receipt_registration())};
  std::vector<bool> notified;

  void SetUp() override {
    kkt.device.set_document_listener([this](bool ffd12) { notified.push_back(ffd12); });
  }
};

TEST_F(Ffd2Receipt, RegistersTheReceiptCompletedFromTheRegistrationAndCompletesTheOneReadBack) {
  auto request = receipt();
  request.documentFormatVersion = 4;  // whatever the request says, the document is FFD 1.05
  request.internetSign = true;        // the registration's flag decides
  // Cash taken, change and the 20 % switch are expected back in the read-back receipt, filled in
  // by complete_receipt from the request.
  request.cashReceived = 200;
  request.cashBack = 50;
  request.applyNds20 = true;

  auto result = run_sync(make_receipt(kkt.device, request, false));
  ASSERT_TRUE(result) << result.error();

  // The preparation makes the status and parameter reads, then come another status read and the
  // start, data and finish of the document.
  EXPECT_EQ(commands_through_finish(kkt),
            (std::vector<std::uint16_t>{kStatus, kParamRead, kStatus, kStartReceipt, kData, kFinishReceipt}));
  // The receipt start carries an empty payload.
  EXPECT_EQ(kkt.payloads_of(kStartReceipt), std::vector<Bytes>{Bytes{}});
  // Address and place equal the registered ones: not written.
  EXPECT_EQ(data_sent(kkt),
            hex("B9 04 01 00 02"                                        // 1209: 2
                "18 04 04 00 53 68 6F 70"                               // 1048 "Shop"
                "1F 04 01 00 01"                                        // 1055: bit 0
                "FD 03 06 00 49 76 61 6E 6F 76"                         // 1021 "Ivanov"
                "B3 04 0C 00 35 30 30 31 30 30 37 33 32 32 35 39"       // 1203
                "0C 04 02 00 4D 31"                                     // 1036 "M1", registered
                "F0 03 06 00 78 40 79 2E 72 75"                         // 1008 "x@y.ru"
                "23 04 26 00"                                           // 1059, 38 bytes
                "  BE 04 01 00 04  BC 04 01 00 01  06 04 03 00 54 65 61"
                "  37 04 01 00 96  FF 03 02 00 00 01  AF 04 01 00 06  13 04 01 00 96"
                "07 04 01 00 96  39 04 01 00 00  BF 04 01 00 00"        // 1031, 1081, 1215
                "C0 04 01 00 00  C1 04 01 00 00  51 04 01 00 96"        // 1216, 1217, 1105
                "5D 04 09 00 73 68 6F 70 40 78 2E 72 75"                // 1117 "shop@x.ru", registered
                "24 04 10 00 77 77 77 2E 6E 61 6C 6F 67 2E 67 6F 76 2E 72 75"));  // 1060
  EXPECT_EQ(kkt.payloads_of(kFinishReceipt), std::vector<Bytes>{hex("01 96 00 00 00 00")});

  EXPECT_EQ(result->document_number, kLastDocument + 1);
  // make_receipt sets no after-registration step, so there is no follow-up error.
  EXPECT_FALSE(result->follow_up_error);
  ASSERT_TRUE(result->document);
  const auto& r = std::get<ffd2_docs::Receipt>(*result->document);
  EXPECT_EQ(r.fiscalDocumentNumber, kLastDocument + 1);
  EXPECT_EQ(r.code, 3u);
  EXPECT_EQ(r.documentFormatVersion, 2u);
  EXPECT_EQ(r.totalSum, 150u);
  // Taken from the registration, since the request had no machine number.
  EXPECT_EQ(r.machineNumber, "M1");
  EXPECT_EQ(r.retailAddress, "Moscow") << "the drive has none: the request's";
  // The place, like the address, was not sent and comes from the request.
  EXPECT_EQ(r.retailPlace, "Store");
  // These three come from the request, as the drive returned none of them.
  EXPECT_EQ(r.cashReceived, 200u);
  EXPECT_EQ(r.cashBack, 50u);
  EXPECT_EQ(r.applyNds20, true);
  ASSERT_TRUE(r.items);
  ASSERT_EQ(r.items->size(), 2u) << "the request's rows, the text row among them";
  EXPECT_EQ((*r.items)[0], ffd2_docs::Row(ffd2_docs::Text{"Welcome"}));
  EXPECT_EQ(std::get<ffd2_docs::Item>((*r.items)[1]).name, "Tea");
  // Exactly one notification, with the flag false.
  EXPECT_EQ(notified, std::vector<bool>{false});
}

TEST_F(Ffd2Receipt, AddressAndPlaceAreWrittenOnlyWhereTheyDifferFromTheRegisteredOnes) {
  struct Case {
    const char* name;
    std::optional<std::string> registered_address;  // place "Store" always registered
    bool with_registration;
    std::optional<std::string> address;
    std::optional<std::string> place;
    bool address_written;
    bool place_written;
  };
  // Each row gives the registered address, whether registration data exist, the request's address
  // and place, and which of them should be written. For example, "none registered" writes the
  // address because nothing is registered for it, while the place equals the registered "Store"
  // and is left out.
  const Case cases[] = {
      {"equal texts", "Moscow", true, "Moscow", "Store", false, false},
      {"longer address", "Moscow", true, "Moscow ", "Store", true, false},
      {"letter case", "Moscow", true, "moscow", "store", true, true},
      {"absent in the request", "Moscow", true, std::nullopt, std::nullopt, false, false},
      {"none registered", std::nullopt, true, "Moscow", "Store", true, false},
      {"no registration data", "Moscow", false, "Elsewhere", "Other", false, false},
  };
  for (const auto& c : cases) {
    auto reg = receipt_registration();
    reg.retailAddress = c.registered_address;
    // Without registration data address_flags returns both flags false, so even differing texts
    // are not written.
    TestDevice device(fiscal_state(2, c.with_registration ? std::optional(reg) : std::nullopt));
    auto request = receipt();
    request.retailAddress = c.address;
    request.retailPlace = c.place;
    auto result = run_sync(make_receipt(device.device, request, false));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    const auto body = data_sent(device);
    // Presence is judged by the two tag bytes of 1009 and 1187 anywhere in the body.
    const bool address = std::ranges::search(body, hex("F1 03")).begin() != body.end();
    const bool place = std::ranges::search(body, hex("A3 04")).begin() != body.end();
    EXPECT_EQ(address, c.address_written) << c.name;
    EXPECT_EQ(place, c.place_written) << c.name;
    if (c.address_written) {
      // Builds the expected record: tag, a two-byte little-endian length whose high byte is zero
      // for these short ASCII texts, then the request's text as given.
      Bytes record = hex("F1 03");
      record.push_back(static_cast<std::uint8_t>(c.address->size()));
      record.push_back(0);
      record.insert(record.end(), c.address->begin(), c.address->end());
      EXPECT_TRUE(contains(body, record)) << c.name << ": the request's own text";
    }
  }
  // None registered and none in the request: refused, with the required address.
  auto reg = receipt_registration();
  // With neither a registered nor a requested address the flag asks for a write but there is no
  // text, and validation refuses the receipt.
  reg.retailAddress.reset();
  TestDevice device(fiscal_state(2, reg));
  auto request = receipt();
  request.retailAddress.reset();
  auto result = run_sync(make_receipt(device.device, request, false));
  ASSERT_FALSE(result);
  const auto* refused = result.error().get<validation::ValidationError>();
  ASSERT_NE(refused, nullptr) << result.error();
  // The refusal's details name the missing settlement address.
  EXPECT_NE(refused->details.find("Адрес расчетов"), std::string::npos) << refused->details;
}

TEST_F(Ffd2Receipt, ARefusedReceiptSendsNothingOfTheDocument) {
  struct Case {
    const char* name;
    std::uint8_t phase;
    bool shift_open;
    bool valid;
    std::optional<std::string> state_text;
  };
  // Each refusal by drive state gives its own state text. The faulty request in a closed drive
  // shows that the validation error takes precedence over the state.
  const Case cases[] = {
      {"shift closed", 3, false, true, std::string(state_text::kReceipt)},
      {"not fiscalised", 1, true, true, std::string(state_text::kNotFiscalised)},
      {"closed drive", 7, true, true, std::string(state_text::kClosed)},
      {"faulty request in a closed drive", 7, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto state = fiscal_state(2, receipt_registration());
    state.fs.life_phase = c.phase;
    state.fs.shift_open = c.shift_open;
    TestDevice device(state);
    auto request = receipt();
    // Without the tax service site the request fails validation.
    if (!c.valid) request.fnsSiteUrl.reset();
    auto result = run_sync(make_receipt(device.device, request, false));
    ASSERT_FALSE(result) << c.name;
    if (c.state_text) {
      EXPECT_EQ(result.error(), DeviceError::invalid_state(*c.state_text)) << c.name;
    } else {
      EXPECT_NE(result.error().get<validation::ValidationError>(), nullptr) << c.name << ": " << result.error();
    }
    // Every refusal stops after the preparation's two reads, before the start of the document.
    EXPECT_EQ(device.commands(), (std::vector<std::uint16_t>{kStatus, kParamRead})) << c.name;
  }
}

TEST_F(Ffd2Receipt, AReceiptReadBackInTheOtherVersionIsRegisteredButNotReturned) {
  TestDevice device(fiscal_state(4, receipt_registration()));  // the drive adds its own 1209 = 4 first
  auto result = run_sync(make_receipt(device.device, receipt(), false));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, kLastDocument + 1);
  // The document is registered and numbered, but it is read back in FFD 1.2 form, so no FFD 1.05
  // document is returned.
  EXPECT_FALSE(result->document);
  EXPECT_FALSE(result->follow_up_error);
}

TEST(Ffd2ReceiptCompletion, TakesFromTheRequestOnlyWhatTheDriveDidNotKeep) {
  ffd2_docs::Receipt read;
  read.user = "Drive";
  read.cashBack = 1;
  read.items = std::vector<ffd2_docs::Row>{ffd2_docs::Text{"parsed"}};
  ffd2_docs::Receipt request;
  request.user = "Request";
  request.retailPlace = "Store";
  request.cashReceived = 10;
  request.cashBack = 5;
  ffd2_docs::Document document = read;
  complete_receipt(document, request);
  const auto& r = std::get<ffd2_docs::Receipt>(document);
  // Fields the drive returned stay as they are: the user and the change are the drive's.
  EXPECT_EQ(r.user, "Drive");
  // Absent in the read-back receipt, so taken from the request.
  EXPECT_EQ(r.retailPlace, "Store");
  EXPECT_EQ(r.cashReceived, 10u);
  EXPECT_EQ(r.cashBack, 1u);
  EXPECT_FALSE(r.items) << "the request had none";
  // Copied from the request, which never set it.
  EXPECT_FALSE(r.applyNds20);

  ffd2_docs::Document other = ffd2_docs::OpenShift{};
  // Any kind other than Receipt passes through unchanged.
  complete_receipt(other, request);
  EXPECT_EQ(other, ffd2_docs::Document(ffd2_docs::OpenShift{}));
}

}  // namespace
}  // namespace kkt_device::ffd2
