// The reply bodies of documents, archive summaries, serial ports and correction counters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docs_parser/ffd2/document.hpp"
#include "rest_api/kkt_routes/replies.hpp"

namespace rest_api::kkt_routes::detail_replies_test {

// The flat error body that both document replies give for no document: code 202 and the reason
// text from replies.hpp.
constexpr std::string_view kNoDocument = R"({"status":"error","code":202,"reason":"Ошибка чтения ФД из ФН"})";

// A fixed port list passed to write_serial_ports_reply in place of the default SystemPortList, so
// the sort is checked on known input.
class Ports final : public platform::serial_ports::PortList {
 public:
  explicit Ports(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> list() const override { return names_; }

 private:
  std::vector<std::string> names_;
};

// Each case feeds names out of order. Byte order puts "COM10" before "COM3", and "/dev/ttyS1"
// before "/dev/ttyUSB0" because 'S' is less than 'U'.
TEST(KktSerialPortsReply, ListsThePortsInByteOrder) {
  struct Case {
    std::vector<std::string> ports;
    std::string_view body;
  };
  const Case cases[] = {
      {{"COM3", "COM10"}, R"({"status":"ok","response":["COM10","COM3"]})"},
      {{}, R"({"status":"ok","response":[]})"},
      {{"/dev/ttyUSB0", "/dev/ttyS1"}, R"({"status":"ok","response":["/dev/ttyS1","/dev/ttyUSB0"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_serial_ports_reply(Ports(c.ports)), c.body);
}

// The fiscal and archive writers must produce exactly the same error text for an absent document.
TEST(KktDocumentReplies, NoDocumentIsTheSameFlatError) {
  EXPECT_EQ(write_fiscal_document_reply(std::nullopt), kNoDocument);
  EXPECT_EQ(write_archive_document_reply(std::nullopt), kNoDocument);
}

// Builds an FFD 1.05 shift closing with nested correction counters and serializes it in the tagged
// form. It then strips the {"closeShift": prefix and the last brace, and expects the reply's
// response to be exactly that body.
TEST(KktDocumentReplies, AFiscalDocumentIsItsKindsObjectWithoutTheKindKey) {
  namespace d2 = docs_parser::ffd2;
  d2::CloseShift report;
  report.code = 5;
  report.fiscalDocumentNumber = 12;
  report.shiftNumber = 3;
  d2::FiscalDriveSumReport counters;
  d2::OperationCorrectionSumReport sell_correction;
  sell_correction.selfCorrectionCount = 1;
  sell_correction.cashSum = 500;
  d2::CorrectionSumReport corrections;
  corrections.sellCorrection = sell_correction;
  counters.receiptCorrection = corrections;
  report.fiscalDriveSumReports = counters;
  const d2::Document document(report);
  std::string tagged;
  document.serialize(tagged);
  // {"closeShift":<body>} around what the reply puts under "response".
  const std::string prefix = R"({"closeShift":)";
  // rfind with position 0 can match only at the start, so this is a starts-with check.
  ASSERT_EQ(tagged.rfind(prefix, 0), 0u) << tagged;
  // The length is the total minus the prefix minus one, which drops the wrapper's closing brace.
  const auto body = tagged.substr(prefix.size(), tagged.size() - prefix.size() - 1);
  const auto reply = write_fiscal_document_reply(kkt_commands::FiscalDocument(document));
  EXPECT_EQ(reply, R"({"status":"ok","response":)" + body + "}");
  // The response opens with "code", which confirms the kind key is gone and the code alone tells
  // the kind.
  EXPECT_EQ(reply.rfind(R"({"status":"ok","response":{"code":5,)", 0), 0u) << reply;
  // Only the counter fields that were set appear, selfCorrectionCount before cashSum.
  EXPECT_NE(reply.find(R"("sellCorrection":{"selfCorrectionCount":1,"cashSum":500})"), std::string::npos) << reply;
}

// Covers the three counter states: absent writes null, present but empty writes {}, and otherwise
// only the set fields appear.
TEST(KktDocumentReplies, CorrectionCountersMember) {
  struct Case {
    std::optional<docs_parser::ffd2::OperationCorrectionSumReport> counters;
    std::string_view json;
  };
  docs_parser::ffd2::OperationCorrectionSumReport some;
  some.orderCorrectionCount = 2;
  some.totalSum = 700;
  const Case cases[] = {
      {std::nullopt, R"({"k":null})"},
      {docs_parser::ffd2::OperationCorrectionSumReport{}, R"({"k":{}})"},
      {some, R"({"k":{"orderCorrectionCount":2,"totalSum":700}})"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The member needs an enclosing object, so each case opens one, writes "k" into it and closes
    // it.
    docs_parser::json_write::ObjectWriter object(out);
    write_correction_counters(object, "k", c.counters);
    object.close();
    EXPECT_EQ(out, c.json);
  }
}

TEST(KktDocumentReplies, ArchiveSummariesOfEveryKind) {
  using transform::FsArchiveDocument;
  using transform::FsArchiveKind;
  // The operator's fiscal sign is 36 'a' characters, a long text value expected verbatim in the
  // body.
  const transform::OfdConfirmation confirmation{"05.03.24 14:09", std::string(36, 'a'), 7};
  // base fills the members every summary shares; head is their expected text after "code".
  const auto base = [](FsArchiveKind kind, std::uint32_t code) {
    FsArchiveDocument d;
    d.kind = kind;
    d.code = code;
    d.dateTime = "05.03.24 14:07";
    d.fiscalDocumentNumber = 7;
    d.fiscalSign = 3141592653u;
    return d;
  };
  const std::string head = R"("dateTime":"05.03.24 14:07","fiscalDocumentNumber":7,"fiscalSign":3141592653)";

  auto registration = base(FsArchiveKind::FiscalReport, 1);
  registration.userInn = "7707083893";
  registration.kktRegId = "0000000001012345";
  registration.taxationTypes = std::vector<std::uint32_t>{0, 2};
  registration.encryptionSign = true;
  registration.offlineMode = false;
  registration.autoMode = false;
  registration.serviceSign = true;
  registration.bsoSign = false;
  registration.internetSign = false;
  registration.exciseDutyProductSign = true;
  registration.gamblingSign = false;
  registration.lotterySign = false;
  registration.printInMachineSign = true;
  registration.ofdInn = "7704358518";
  // The expected registration members follow the drive's flag order: encryptionSign right after
  // taxationTypes, and printInMachineSign after lotterySign.
  const std::string registration_members =
      R"("userInn":"7707083893","kktRegId":"0000000001012345","taxationTypes":[0,2],"encryptionSign":true,)"
      R"("offlineMode":false,"autoMode":false,"serviceSign":true,"bsoSign":false,"internetSign":false,)"
      R"("exciseDutyProductSign":true,"gamblingSign":false,"lotterySign":false,"printInMachineSign":true,)"
      R"("ofdInn":"7704358518")";

  // The re-registration copies every registration field and adds both correction reason members,
  // which land after ofdInn.
  auto reregistration = registration;
  reregistration.kind = FsArchiveKind::FiscalReportCorrection;
  reregistration.code = 11;
  reregistration.correctionReasonCode = 4;
  reregistration.correctionReasonCodes = std::vector<std::uint32_t>{2, 5};

  auto open_shift = base(FsArchiveKind::OpenShift, 2);
  open_shift.shiftNumber = 3;
  auto state = base(FsArchiveKind::CurrentStateReport, 21);
  state.notTransmittedDocumentsQuantity = 4;
  state.notTransmittedDocumentDateTime = "04.03.24";
  auto correction_receipt = base(FsArchiveKind::Receipt, 31);
  correction_receipt.operationType = 1;
  // 1099511627775 is 2^40 - 1, too large for 32 bits, so the expected body checks that totalSum is
  // written in full.
  correction_receipt.totalSum = 1099511627775ull;
  auto confirmed_receipt = base(FsArchiveKind::Receipt, 3);
  confirmed_receipt.operationType = 2;
  confirmed_receipt.totalSum = 150;
  // Only this case carries a confirmation, which must appear between fiscalSign and operationType.
  confirmed_receipt.operatorConfirmation = confirmation;
  auto close_shift = base(FsArchiveKind::CloseShift, 5);
  close_shift.shiftNumber = 3;
  auto close_archive = base(FsArchiveKind::CloseArchive, 6);
  close_archive.userInn = "7707083893";
  close_archive.kktRegId = "0000000001012345";
  // A default summary has no field set, so its response is {}.
  FsArchiveDocument empty;
  transform::OfdConfirmation partial;
  // A confirmation holding only its document number writes just that member.
  partial.fiscalDocumentNumber = 9;
  auto partly_confirmed = base(FsArchiveKind::OpenShift, 2);
  partly_confirmed.operatorConfirmation = partial;

  struct Case {
    std::string_view name;
    FsArchiveDocument document;
    std::string response;
  };
  const Case cases[] = {
      {"registration", registration, R"({"code":1,)" + head + "," + registration_members + "}"},
      {"re-registration", reregistration,
       R"({"code":11,)" + head + "," + registration_members +
           R"(,"correctionReasonCode":4,"correctionReasonCodes":[2,5]})"},
      {"shift opening", open_shift, R"({"code":2,)" + head + R"(,"shiftNumber":3})"},
      {"state report", state,
       R"({"code":21,)" + head + R"(,"notTransmittedDocumentsQuantity":4,"notTransmittedDocumentDateTime":"04.03.24"})"},
      {"correction receipt keeps the receipt form", correction_receipt,
       R"({"code":31,)" + head + R"(,"operationType":1,"totalSum":1099511627775})"},
      {"confirmed receipt", confirmed_receipt,
       R"({"code":3,)" + head +
           R"(,"operatorConfirmation":{"ofdDateTime":"05.03.24 14:09","ofdFiscalSign":")" + std::string(36, 'a') +
           R"(","fiscalDocumentNumber":7},"operationType":2,"totalSum":150})"},
      {"shift closing", close_shift, R"({"code":5,)" + head + R"(,"shiftNumber":3})"},
      {"drive closing", close_archive,
       R"({"code":6,)" + head + R"(,"userInn":"7707083893","kktRegId":"0000000001012345"})"},
      {"nothing present", empty, "{}"},
      {"a confirmation with one member", partly_confirmed,
       R"({"code":2,)" + head + R"(,"operatorConfirmation":{"fiscalDocumentNumber":9}})"},
  };
  // Each case carries a name, so a failure message shows which kind broke.
  for (const auto& c : cases) {
    EXPECT_EQ(write_archive_document_reply(c.document), R"({"status":"ok","response":)" + c.response + "}") << c.name;
  }
}

// Checks that empty data gives {}, and that fields filled in a scrambled order come out in the
// writer's fixed order.
TEST(KktRegistrationParameters, PresentFieldsInTheirOrderListsOnlyWhenFilled) {
  transform::RegistrationData data;
  EXPECT_EQ([&] {
    std::string out;
    write_registration_parameters(out, data);
    return out;
  }(), "{}");
  data.fiscalReportsLeft = 29;
  data.code = 1;
  // The operator name contains quotes, which the expected output shows escaped as \".
  data.operator_ = "Иванов \"старший\"";
  // paymentAgentTypes is non-empty, so it appears; taxationTypes stays empty and is left out.
  data.paymentAgentTypes = {1, 6};
  data.userInn = "7707083893";
  data.offlineMode = false;
  data.printInMachineSign = true;
  std::string out;
  write_registration_parameters(out, data);
  EXPECT_EQ(out,
            R"({"code":1,"userInn":"7707083893","offlineMode":false,"printInMachineSign":true,)"
            R"("paymentAgentTypes":[1,6],"operator":"Иванов \"старший\"","fiscalReportsLeft":29})");
}

}  // namespace rest_api::kkt_routes::detail_replies_test
