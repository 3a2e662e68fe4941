// Code requests, result queries and confirmations: the validation of a request and the data it
// gives the drive (pure), then the requests against the register emulator (in-process) in
// offline mode and without a marking-system address, and against the fake marking system on
// loopback.

#include "backend/marking/codes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend/marking/test_support.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_commands/test_register.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/commands.hpp"
#include "util/base64.hpp"
#include "util/log_capture.hpp"

namespace backend::marking::detail_codes_test {

using namespace std::chrono_literals;
using fake_operator::ContainerKind;
using fake_operator::FakeServer;
using kkt_commands::testing::hex;
using kkt_device::testing::count_of;
using testing::Bytes;
using testing::kCheckCode;
using testing::kConfirmCode;
using testing::kFormRequest;
using testing::request_for;
using testing::Rig;
using State = ProcessingResult::State;

// Copies of the library's two message constants as strings, so EXPECT_EQ can compare them directly
// with marking_text results.
const std::string kPrevious(kPreviousNotConfirmed);
const std::string kNone(kNoRequest);
// Message expected when an online request finds no usable marking-system address. It is written
// out here, so any change to the library's wording makes these tests fail.
const std::string kNoAddress = "Укажите адрес ОИСМ в настройках ККТ.";

// Returns the MarkingError text. For any other error kind it returns a marker with the debug
// string, so a mismatch shows in the EXPECT_EQ output instead of dereferencing a null pointer.
std::string marking_text(const Error& error) {
  const auto* marking = error.get<Error::MarkingError>();
  return marking ? std::string(marking->text) : "not a MarkingError: " + error.debug_string();
}
// Reduces a validation result to one comparable string: "valid" on success, the ValidationError
// text on refusal, or a marker with the debug string for any other error kind.
std::string validation_text(const Result<codes::ValidRequest>& valid) {
  if (valid) return "valid";
  const auto* refused = valid.error().get<Error::ValidationError>();
  return refused ? refused->text : "not a ValidationError: " + valid.error().debug_string();
}

// Builds a reply fault whose answer carries `code` (0x02 by default). Tests inject it with
// inject_for to make the register refuse a check or a confirmation.
kkt_emulator::Fault drive_refuses(std::uint8_t code = 0x02) {
  return {kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0, code, {}}};
}

// ---------------------------------------------------------------------------------------------
// Validation and request data

TEST(CodeRequestValidation, MessagesInTheirOrderJoinedBySingleSpaces) {
  // An empty request with unreadable Base64. The Base64 message comes before the missing-code
  // message, so invalid Base64 is reported as its own fault and is never taken as a code.
  CheckRequest nothing;
  nothing.rawBarcodeBase64 = "not base64!";
  EXPECT_EQ(validation_text(codes::validate_request(nothing)),
            "Не указан уникальный идентификатор запроса. Код контрольной марки содержит не валидную строку Base64. "
            "Не указан код контрольной марки. Не указан планируемый статус товара.");

  // With status 0, the status is reported as an invalid value, not as missing. An empty
  // FractionQuantity gives one message for each absent part, numerator first.
  CheckRequest fraction = request_for("", "", 0);
  fraction.fractionQuantity = FractionQuantity{};
  EXPECT_EQ(validation_text(codes::validate_request(fraction)),
            "Не указан уникальный идентификатор запроса. Не указан код контрольной марки. Планируемый статус товара "
            "имеет недопустимое значение. Не указан числитель дробного количества маркированного товара. Не указан "
            "знаменатель дробного количества маркированного товара.");

  // Whatever messages a validation error carries in this case, it maps to reply code 30.
  const auto error = codes::validate_request(CheckRequest{}).error();
  EXPECT_EQ(error.to_reply().code, 30u);
}

TEST(CodeRequestValidation, PlannedStatuses) {
  // The accepted planned statuses are 1 to 4 and 255.
  for (const int status : {1, 2, 3, 4, 255}) {
    EXPECT_EQ(validation_text(codes::validate_request(request_for("u", "x", static_cast<std::uint8_t>(status)))),
              "valid")
        << status;
  }
  // The values on each side of the accepted set (0, 5 and 254) get the invalid-value message.
  for (const int status : {0, 5, 254}) {
    EXPECT_EQ(validation_text(codes::validate_request(request_for("u", "x", static_cast<std::uint8_t>(status)))),
              "Планируемый статус товара имеет недопустимое значение.")
        << status;
  }
}

TEST(CodeRequestValidation, WhereTheCodeBytesComeFrom) {
  struct Case {
    const char* what;
    std::optional<std::string> base64;
    std::optional<std::string> substituted;
    std::optional<Bytes> bin;
    std::string outcome;  // "valid" or the message
    Bytes code;
  };
  // Each case sets all three code sources and gives the expected outcome and bytes. For example,
  // "]01]]x]" becomes 1D 30 31 1D 1D 78 1D, because every ']' turns into 0x1D. A non-empty Base64
  // wins over the substituted text, an empty one falls through to the text, and binBarcode never
  // counts as a code on its own.
  const Case cases[] = {
      {"every ] is the group separator, a leading one too", std::nullopt, "]01]]x]", std::nullopt, "valid",
       hex("1D 30 31 1D 1D 78 1D")},
      {"other characters stay as they are", std::nullopt, "ä b", std::nullopt, "valid", hex("C3 A4 20 62")},
      {"Base64 first", util::base64::encode(std::string("\x1d" "01")), "zzz", std::nullopt, "valid",
       hex("1D 30 31")},
      {"an empty Base64 text gives way", "", "ab", std::nullopt, "valid", hex("61 62")},
      {"invalid Base64 is reported even with a text beside it", "@@@@", "ab", std::nullopt,
       "Код контрольной марки содержит не валидную строку Base64.", {}},
      {"binBarcode alone is no code", std::nullopt, std::nullopt, hex("30 31"), "Не указан код контрольной марки.",
       {}},
      {"an empty text is no code", std::nullopt, "", std::nullopt, "Не указан код контрольной марки.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // request_for is given an empty code text, so only the case's three fields decide where the
    // code bytes come from.
    CheckRequest request = request_for("u1", "", 1);
    request.rawBarcodeBase64 = c.base64;
    request.rawBarcodeWithSubstitution = c.substituted;
    request.binBarcode = c.bin;
    const auto valid = codes::validate_request(request);
    EXPECT_EQ(validation_text(valid), c.outcome);
    if (valid) {
      // A valid request keeps only the uid and the extracted code bytes.
      EXPECT_EQ(*valid, (codes::ValidRequest{"u1", c.code}));
    }
  }
}

TEST(CodeRequestData, QuantityMeasureAndFractionOnlyWhereTheStatusCountsThem) {
  using kkt_device::marking::Fraction;
  // The full request has quantity, measure and fraction all set. Each case changes only the status
  // and the measure, which shows what request_data drops.
  CheckRequest full = request_for("u", "x");
  full.quantity = 0.25;
  full.measure = 0;
  full.fractionQuantity = FractionQuantity{1, 4};
  struct Case {
    std::uint8_t status;
    std::optional<std::uint8_t> measure;
    CodeRequestData data;
  };
  // Statuses 1, 3 and 255 drop quantity, measure and fraction. Status 2 keeps all three. Status 4
  // keeps quantity and measure but drops the fraction. A missing measure stays missing under
  // status 2, and the fraction still appears only with status 2.
  const Case cases[] = {
      {1, 0, {.planned_status = 1, .processing_mode = 0}},
      {3, 0, {.planned_status = 3, .processing_mode = 0}},
      {255, 0, {.planned_status = 255, .processing_mode = 0}},
      {2, 0, {.quantity = 0.25, .fraction = Fraction{1, 4}, .planned_status = 2, .measure = 0, .processing_mode = 0}},
      {4, 1, {.quantity = 0.25, .planned_status = 4, .measure = 1, .processing_mode = 0}},
      {2, std::nullopt, {.quantity = 0.25, .planned_status = 2, .processing_mode = 0}},
  };
  for (const auto& c : cases) {
    CheckRequest request = full;
    request.planningProductStatus = c.status;
    request.measure = c.measure;
    EXPECT_EQ(codes::request_data(request), c.data) << int(c.status);
  }
  // An absent quantity counts as 1.
  CheckRequest plain = request_for("u", "x", 4);
  // Status 4 is one that counts quantity, so the default of 1.0 shows up in the data.
  EXPECT_EQ(codes::request_data(plain), (CodeRequestData{.quantity = 1.0, .planned_status = 4, .processing_mode = 0}));
}

// ---------------------------------------------------------------------------------------------
// Requests against the emulated drive, offline or without an address

TEST(CodeRequest, OfflineTheDriveChecksTheCodeAndTheWaitedAnswerIsNoResponse) {
  // Captures the log so the trace and debug lines written by the request can be checked.
  util::log::LogCapture log;
  FakeServer marking_system(ContainerKind::MarkingSystem);
  // The true argument makes an offline drive. The address still points at a live fake server, so
  // the zero connection count at the end shows that offline requests never reach it.
  auto state = testing::ffd12_drive(true);
  kkt_emulator::set_address_parameter(state, kkt_emulator::kIsmAddressParameter, "127.0.0.1", marking_system.port());
  Rig rig(std::move(state));
  ASSERT_TRUE(rig.open());

  // Waiting is permitted here. Offline, the waited processing part is noResponse for the uid, not
  // an error.
  const auto waited = rig.request(request_for("u1", testing::kEan13));
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_EQ(*waited, (CheckReply{true, true, ProcessingResult{.state = State::noResponse, .uid = "u1"}}));
  EXPECT_EQ(count_of(rig.commands(), kFormRequest), 0) << "an offline registration forms no request";
  // Although the address parameter is set, offline mode logs the address as null.
  EXPECT_TRUE(log.contains("trace [backend::marking] ism address: null"));
  // The drive's result 15 (0x0F) has both low bits set, which matches the two true flags in the
  // reply.
  EXPECT_TRUE(log.contains("debug [backend::marking] CheckMarkingCodeResponse { result: 15, fail_reason: 0 }"));
  // Confirming clears the current request. Without it, the next request would be refused with
  // kPrevious.
  ASSERT_TRUE(rig.confirm("u1", true));

  // Not waiting (the caller's choice or the request's): no marking-system part.
  CheckRequest not_waiting = request_for("u2", testing::kEan13);
  not_waiting.waitForResult = false;
  // Because the request asks not to wait, the reply has no processing part. The result query still
  // reports noResponse for u2.
  const auto answered = rig.request(not_waiting);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(*answered, (CheckReply{true, true, std::nullopt}));
  EXPECT_EQ(rig.result().value(), (ProcessingResult{.state = State::noResponse, .uid = "u2"}));
  ASSERT_TRUE(rig.confirm("u2", false));
  // The second argument false means the caller does not permit waiting. This also removes the
  // processing part, even though the request itself would wait.
  const auto unpermitted = rig.request(request_for("u3", testing::kEan13), false);
  ASSERT_TRUE(unpermitted) << unpermitted.error();
  EXPECT_EQ(unpermitted->processing, std::nullopt);

  EXPECT_EQ(marking_system.connections(), 0u);
}

TEST(CodeRequest, TheDrivesCheckCarriesTypeCodeAndForTypesTwoAndFourTheGroupPositions) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  struct Case {
    std::string code;
    std::uint8_t type;
    Bytes tail;  // after the code's bytes
  };
  // The type byte the drive receives for each code kind. Only types 2 and 4 add two bytes after
  // the code.
  const Case cases[] = {
      {testing::kEan13, 0, {}},
      {testing::kShortCode, 1, {}},
      {testing::kTail88Code, 2, hex("20 27")},
      {testing::kTail44Code, 4, hex("27 2E")},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string uid = "u" + std::to_string(++n);
    const auto requested = rig.request(request_for(uid, c.code));
    ASSERT_TRUE(requested) << requested.error();
    // Each uid is confirmed before the next case, because an unconfirmed request blocks the next
    // one.
    ASSERT_TRUE(rig.confirm(uid, false));
    const auto code = testing::bytes_of(c.code);
    // The expected check payload is the type, the code length in one byte, the code bytes and then
    // the tail. For kEan13 that is 0, its length, its bytes and nothing more.
    Bytes payload{c.type, static_cast<std::uint8_t>(code.size())};
    payload.insert(payload.end(), code.begin(), code.end());
    payload.insert(payload.end(), c.tail.begin(), c.tail.end());
    // Each iteration sends one check, so only the last kCheckCode payload is compared.
    EXPECT_EQ(rig.t.kkt.payloads_of(kCheckCode).back(), payload) << c.code;
  }
}

TEST(CodeRequest, TheDrivesResultAndReasonBits) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  // Bit 0 of the drive's result byte sets the first reply flag and bit 1 sets the second. The
  // processing part is absent because waiting is not permitted in these requests.
  const std::pair<std::uint8_t, CheckReply> cases[] = {
      {0x00, {false, false, std::nullopt}},
      {0x01, {true, false, std::nullopt}},
      {0x02, {false, true, std::nullopt}},
      {0x0F, {true, true, std::nullopt}},
  };
  int n = 0;
  for (const auto& [result, reply] : cases) {
    util::log::LogCapture log;
    const std::string uid = "u" + std::to_string(++n);
    // The result byte and the reason 7 are set before each request. The reason appears only in the
    // log line, never in the reply.
    rig.t.kkt.emulator.edit([result](kkt_emulator::State& s) {
      s.marking.check_result = result;
      s.marking.check_reason = 7;
    });
    const auto requested = rig.request(request_for(uid, testing::kEan13), false);
    ASSERT_TRUE(requested) << requested.error();
    EXPECT_EQ(*requested, reply) << int(result);
    // The log prints the result byte in decimal, so 0x0F appears as 15.
    EXPECT_TRUE(log.contains("debug [backend::marking] CheckMarkingCodeResponse { result: " + std::to_string(result) +
                             ", fail_reason: 7 }"));
    ASSERT_TRUE(rig.confirm(uid, false));
  }
}

TEST(CodeRequest, ASecondRequestWaitsForTheFirstsConfirmationAlsoWhenTheFirstFailed) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  // u1 stays current until it is confirmed, so u2 is refused with kPrevious.
  ASSERT_TRUE(rig.request(request_for("u1", testing::kEan13)));
  EXPECT_EQ(marking_text(rig.request(request_for("u2", testing::kEan13)).error()), kPrevious);
  ASSERT_TRUE(rig.confirm("u1", true));

  // A code the classifier does not know fails after its registration as the current request.
  rig.new_commands();
  const auto unknown = rig.request(request_for("u3", "not a code"));
  EXPECT_EQ(marking_text(unknown.error()), "Код контрольной марки не распознан.");
  // The classifier fails before the drive is asked, yet u3 is registered as current with a
  // noResponse result, so u4 is refused.
  EXPECT_EQ(count_of(rig.new_commands(), kCheckCode), 0);
  EXPECT_EQ(rig.result().value(), (ProcessingResult{.state = State::noResponse, .uid = "u3"}));
  EXPECT_EQ(marking_text(rig.request(request_for("u4", testing::kEan13)).error()), kPrevious);

  // Validation comes before the session: an invalid request does not touch it.
  EXPECT_NE(rig.request(request_for("", testing::kEan13)).error().get<Error::ValidationError>(), nullptr);
  EXPECT_EQ(rig.session().current_request()->uid, "u3");

  // The drive never saw that code; it takes the rejection all the same.
  rig.t.kkt.emulator.inject_for(kConfirmCode, {kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0, 0, {}}});
  ASSERT_TRUE(rig.confirm("u3", false));
  EXPECT_TRUE(rig.request(request_for("u4", testing::kEan13)));
}

TEST(CodeRequest, OnlineWithoutAUsableAddressFailsBeforeTheDrivesCheck) {
  struct Case {
    const char* what;
    std::optional<std::pair<std::string, std::uint32_t>> address;
  };
  // Three unusable addresses: no parameter at all, an empty host, and a port that does not fit 16
  // bits (65536 + 7777 = 73313).
  const Case cases[] = {
      {"no address", std::nullopt},
      {"no host", std::pair<std::string, std::uint32_t>{"", 7777}},
      {"a port above 65535", std::pair<std::string, std::uint32_t>{"127.0.0.1", 65536 + 7777}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The false argument makes an online drive, which needs the address before checking.
    auto state = testing::ffd12_drive(false);
    if (c.address) {
      kkt_emulator::set_address_parameter(state, kkt_emulator::kIsmAddressParameter, c.address->first,
                                          c.address->second);
    }
    Rig rig(std::move(state));
    ASSERT_TRUE(rig.open());
    // The request fails without any kCheckCode, but it is still registered as current with a
    // noResponse result.
    EXPECT_EQ(marking_text(rig.request(request_for("u1", testing::kEan13)).error()), kNoAddress);
    EXPECT_EQ(count_of(rig.commands(), kCheckCode), 0);
    EXPECT_EQ(rig.result().value(), (ProcessingResult{.state = State::noResponse, .uid = "u1"}));

    // Confirmed all the same, the code has neither request data nor a check result.
    rig.t.kkt.emulator.edit([](kkt_emulator::State& s) { s.marking.pending_code = Bytes{0x41}; });
    ASSERT_TRUE(rig.confirm("u1", true));
    const auto table = rig.session().checked_codes();
    ASSERT_EQ(table.size(), 1u);
    // The entry has no request data and no check result, only the confirmation byte 0x0F.
    EXPECT_EQ(table.begin()->second, (CheckedCode{std::nullopt, std::nullopt, 0x0F}));
  }
}

TEST(CodeRequest, ARegisterFailureOfTheDrivesCheckKeepsTheRequestCurrent) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  // The drive refuses the check with code 0x02. The error arrives as a DeviceError, not a
  // MarkingError, and the request stays current.
  rig.t.kkt.emulator.inject_for(kCheckCode, drive_refuses());
  const auto refused = rig.request(request_for("u1", testing::kEan13));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<kkt_device::DeviceError>(), nullptr) << refused.error();
  EXPECT_EQ(rig.result().value(), (ProcessingResult{.state = State::noResponse, .uid = "u1"}));
  EXPECT_EQ(marking_text(rig.request(request_for("u2", testing::kEan13)).error()), kPrevious);
}

TEST(CodeConfirmation, AnotherUidFailsBeforeTheDriveIsAsked) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  // With no request made yet, both confirmation and the result query report kNone.
  EXPECT_EQ(marking_text(rig.confirm("u1", true).error()), kNone);
  EXPECT_EQ(marking_text(rig.result().error()), kNone);
  ASSERT_TRUE(rig.request(request_for("u1", testing::kEan13)));
  rig.new_commands();
  // Uids are compared exactly, so a change of case or a trailing space counts as a different uid.
  EXPECT_EQ(marking_text(rig.confirm("U1", true).error()),
            "UID выполненного запроса КМ отличается от переданного для подтверждения.");
  EXPECT_EQ(marking_text(rig.confirm("u1 ", true).error()),
            "UID выполненного запроса КМ отличается от переданного для подтверждения.");
  // Neither mismatch sends kConfirmCode, and u1 stays current.
  EXPECT_EQ(count_of(rig.new_commands(), kConfirmCode), 0);
  EXPECT_EQ(rig.session().current_request()->uid, "u1");
}

TEST(CodeConfirmation, ARefusedConfirmationKeepsTheRequestUntilOneSucceeds) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  ASSERT_TRUE(rig.request(request_for("u1", testing::kEan13)));
  // A refused confirmation records nothing in the table and keeps the slot held. A later
  // successful retry of the same uid then frees it.
  rig.t.kkt.emulator.inject_for(kConfirmCode, drive_refuses());
  const auto refused = rig.confirm("u1", true);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<kkt_device::DeviceError>(), nullptr) << refused.error();
  EXPECT_TRUE(rig.session().checked_codes().empty());
  EXPECT_EQ(marking_text(rig.request(request_for("u2", testing::kEan13)).error()), kPrevious);

  ASSERT_TRUE(rig.confirm("u1", true));
  EXPECT_EQ(rig.session().checked_codes().size(), 1u);
  EXPECT_TRUE(rig.request(request_for("u2", testing::kEan13)));
}

TEST(CodeConfirmation, RejectLeavesTheTableAndTheLaterAcceptanceOfACodeWins) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  const auto code = testing::bytes_of(testing::kShortCode);
  // Accepting with status 1 records data holding only the status and the mode. The entry has no
  // check result, and its confirmation byte is 0x0F.
  ASSERT_TRUE(rig.request(request_for("u1", testing::kShortCode, 1)));
  ASSERT_TRUE(rig.confirm("u1", true));
  const auto first = rig.session().checked_codes();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.at(code),
            (CheckedCode{CodeRequestData{.planned_status = 1, .processing_mode = 0}, std::nullopt, 0x0F}));

  ASSERT_TRUE(rig.request(request_for("u2", testing::kShortCode, 3)));
  // Rejecting (false) leaves the table exactly as it was but still clears the current request.
  ASSERT_TRUE(rig.confirm("u2", false));
  EXPECT_EQ(rig.session().checked_codes(), first);
  EXPECT_EQ(rig.session().current_request(), std::nullopt);

  // A later acceptance of the same code with status 2 and quantity 3 replaces the entry's data.
  // The table still holds one entry, keyed by the code bytes.
  CheckRequest counted = request_for("u3", testing::kShortCode, 2);
  counted.quantity = 3;
  ASSERT_TRUE(rig.request(counted));
  ASSERT_TRUE(rig.confirm("u3", true));
  const auto later = rig.session().checked_codes();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later.at(code).request_data,
            (CodeRequestData{.quantity = 3.0, .planned_status = 2, .processing_mode = 0}));
}

TEST(ProcessingResultOfACheck, FieldsFromTheCheckResult) {
  struct Case {
    CheckResult result;
    ProcessingResult expected;
  };
  // The expected fields are state, uid, a flag, the result byte, an empty field and the processing
  // code. The flag is true only in the first case, where request_result is 0x02. A missing
  // processing_code reads as 0.
  const Case cases[] = {
      {CheckResult{.result_byte = 0x0F, .processing_code = 2, .request_result = 0x02},
       {State::done, "u1", true, 0x0F, std::nullopt, 2}},
      {CheckResult{.result_byte = 0x05, .request_result = 0x05}, {State::done, "u1", false, 0x05, std::nullopt, 0}},
      {CheckResult{.result_byte = 0x07}, {State::done, "u1", false, 0x07, std::nullopt, 0}},
  };
  for (const auto& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.open());
    // begin_request hands back the new request and its lock. The check result is written through
    // the request, and the result is queried only after the lock is released.
    auto begun = rig.session().begin_request("u1", {0x41});
    ASSERT_TRUE(begun);
    begun->first->check_result = c.result;
    begun->second.unlock();
    EXPECT_EQ(rig.result().value(), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Requests online, against the fake marking system

// A drive working online whose marking system is `fake`.
kkt_emulator::State online_drive(const FakeServer& fake) {
  // Online drive whose marking-system address is the fake server on loopback.
  auto state = testing::ffd12_drive(false);
  kkt_emulator::set_address_parameter(state, kkt_emulator::kIsmAddressParameter, "127.0.0.1", fake.port());
  return state;
}

// The fiscal-drive commands among `commands`, in order.
std::vector<std::uint16_t> drive_commands(const std::vector<std::uint16_t>& commands) {
  std::vector<std::uint16_t> out;
  for (const auto c : commands) {
    // Keeps a command when its low byte equals kFiscalDriveClass, whatever its high byte is.
    if ((c & 0xFF) == kkt_commands::kFiscalDriveClass) out.push_back(c);
  }
  return out;
}

// Polls the result query until it gives `state` (bounded).
bool result_becomes(Rig& rig, State state) {
  // eventually retries this poll within its own bound. Each miss sleeps 20 ms before the next try.
  return testing::eventually([&] {
    const auto result = rig.result();
    if (result && result->state == state) return true;
    std::this_thread::sleep_for(20ms);
    return false;
  });
}

TEST(OnlineCodeRequest, AWaitedRequestAnswersWithTheMarkingSystemsVerdict) {
  util::log::LogCapture log;
  FakeServer fake(ContainerKind::MarkingSystem);
  // The fake answers with records 2100 = 4, 2005 = 0x02 and 2105 = 1. They come back as code_type
  // 4, request_result 0x02 and processing code 1 in the reply and in the stored check result.
  fake.set_code_check_answer({.records = fake_operator::check_records({{2100, 4}, {2005, 0x02}, {2105, 1}})});
  Rig rig(online_drive(fake));
  ASSERT_TRUE(rig.open());
  rig.new_commands();

  const auto reply = rig.request(request_for("u1", testing::kShortCode));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (CheckReply{true, true, ProcessingResult{State::done, "u1", true, 0x0F, std::nullopt, 1}}));
  // The drive commands of a waited online request, in order. The FFD version is read both before
  // and after the exchange.
  EXPECT_EQ(drive_commands(rig.new_commands()),
            (std::vector<std::uint16_t>{testing::kFfdVersion, kCheckCode, kFormRequest, testing::fs_command(0x31),
                                        testing::kPassAnswer, testing::kFfdVersion}));
  EXPECT_TRUE(log.contains("trace [backend::marking] ism address: 127.0.0.1:" + std::to_string(fake.port())));

  const auto checks = fake.code_checks();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].code, testing::bytes_of(testing::kShortCode));
  EXPECT_EQ(checks[0].records, hex("D3 07 01 00 01 36 08 01 00 00")) << "planned status 1, processing mode 0";
  // The fake records every protocol violation it sees, and the request must cause none.
  EXPECT_TRUE(fake.violations().empty()) << fake.violations().front();

  // The confirmed code keeps what the request gathered.
  ASSERT_TRUE(rig.confirm("u1", true));
  const auto table = rig.session().checked_codes();
  ASSERT_EQ(table.size(), 1u);
  // The table is keyed by the code's bytes.
  const auto& entry = table.at(testing::bytes_of(testing::kShortCode));
  EXPECT_EQ(entry.request_data, (CodeRequestData{.planned_status = 1, .processing_mode = 0}));
  EXPECT_EQ(entry.check_result,
            (CheckResult{.result_byte = 0x0F, .code_type = 4, .processing_code = 1, .request_result = 0x02}));
  EXPECT_EQ(entry.confirmation, 0x0F);
}

TEST(OnlineCodeRequest, AFailedCheckIsNoFailureOfTheWaitedRequest) {
  util::log::LogCapture log;
  struct Case {
    const char* what;
    bool reachable;
    bool no_data;
  };
  // Two ways the marking system's check can fail: the server answers with no data, or nobody
  // listens at the address.
  for (const auto& c : {Case{"no data", true, true}, Case{"nobody listens", false, false}}) {
    SCOPED_TRACE(c.what);
    FakeServer fake(ContainerKind::MarkingSystem);
    fake.set_code_check_answer({.no_data = c.no_data});
    auto state = online_drive(fake);
    // Points the drive at a port where nothing listens.
    if (!c.reachable) {
      kkt_emulator::set_address_parameter(state, kkt_emulator::kIsmAddressParameter, "127.0.0.1",
                                          fake_operator::unused_port());
    }
    Rig rig(std::move(state));
    ASSERT_TRUE(rig.open());
    const auto reply = rig.request(request_for("u1", testing::kEan13));
    ASSERT_TRUE(reply) << reply.error();
    // Either failure still gives a successful reply, with a noResponse processing part.
    EXPECT_EQ(reply->processing, (ProcessingResult{.state = State::noResponse, .uid = "u1"}));
    ASSERT_TRUE(rig.confirm("u1", true));
    // The confirmed entry has no check result.
    EXPECT_EQ(rig.session().checked_codes().begin()->second.check_result, std::nullopt);
  }
}

TEST(OnlineCodeRequest, PollingWhileTheMarkingSystemIsSilentThenNoResponse) {
  util::log::LogCapture log;
  FakeServer fake(ContainerKind::MarkingSystem);
  fake.script(fake_operator::Behaviour::NeverAnswer);
  // The silent server never answers, so the check ends in noResponse only once the marking
  // system's time-out expires under these options.
  Rig rig(online_drive(fake), testing::quick_options(1h, 1500ms));
  ASSERT_TRUE(rig.open());

  // The caller does not permit waiting, so the reply returns at once while the check goes on.
  const auto reply = rig.request(request_for("u1", testing::kEan13), false);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (CheckReply{true, true, std::nullopt}));
  // The spawned check holds the slot's permit until the marking system's time-out.
  EXPECT_EQ(rig.result().value(), (ProcessingResult{.state = State::inProgress, .uid = "u1"}));
  EXPECT_EQ(rig.session().request_state().value().kind, RequestState::Kind::InProgress);
  // While the check is in progress, confirming is refused with its own message, and a new request
  // is refused with kPrevious.
  EXPECT_EQ(marking_text(rig.confirm("u1", true).error()), "Запрос КМ выполняется.");
  EXPECT_EQ(marking_text(rig.request(request_for("u2", testing::kEan13)).error()), kPrevious);

  // After the time-out the result is noResponse. The single connection shows the check did not
  // reconnect.
  ASSERT_TRUE(result_becomes(rig, State::noResponse));
  EXPECT_EQ(fake.connections(), 1u);
  ASSERT_TRUE(rig.confirm("u1", false));
}

TEST(OnlineCodeRequest, ASpawnedCheckCompletesAfterTheRequestReturned) {
  util::log::LogCapture log;
  for (const bool caller_permits : {false, true}) {
    // Covers both ways of not waiting: the request's own waitForResult flag with the caller
    // permitting waiting, and the caller forbidding it.
    SCOPED_TRACE(caller_permits ? "the request says not to wait" : "the caller does not let it wait");
    FakeServer fake(ContainerKind::MarkingSystem);
    // The 400 ms delay makes the answer arrive after the request has already returned.
    fake.script(fake_operator::Behaviour::DelayedAnswer, 400ms);
    Rig rig(online_drive(fake));
    ASSERT_TRUE(rig.open());
    CheckRequest request = request_for("u1", testing::kEan13);
    if (caller_permits) request.waitForResult = false;
    const auto reply = rig.request(request, caller_permits);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->processing, std::nullopt);

    ASSERT_TRUE(result_becomes(rig, State::done));
    // The spawned check stores a done result with the flag true, byte 0x0F and processing code 0,
    // and confirmation keeps it.
    EXPECT_EQ(rig.result().value(), (ProcessingResult{State::done, "u1", true, 0x0F, std::nullopt, 0}));
    ASSERT_TRUE(rig.confirm("u1", true));
    EXPECT_TRUE(rig.session().checked_codes().begin()->second.check_result);
  }
}

TEST(OnlineCodeRequest, ACheckWhoseRequestWasDroppedRunsToItsEndUnread) {
  util::log::LogCapture log;
  FakeServer fake(ContainerKind::MarkingSystem);
  fake.script(fake_operator::Behaviour::DelayedAnswer, 400ms);
  Rig rig(online_drive(fake));
  ASSERT_TRUE(rig.open());
  ASSERT_TRUE(rig.request(request_for("u1", testing::kEan13), false));
  // Waiting for the fake to receive the check makes sure the check is in flight before the request
  // is dropped.
  ASSERT_TRUE(fake.wait_for_requests(1, 10s)) << "the check waits for the marking system";
  // Opening again drops the current request, so the result query reports kNone.
  ASSERT_TRUE(rig.open());
  EXPECT_EQ(marking_text(rig.result().error()), kNone);
  // The check still runs until the connection closes, but its outcome is not stored: confirming
  // reports kNone and the table stays empty.
  ASSERT_TRUE(fake.wait_for_closed(1, 10s)) << "the check ended";
  EXPECT_EQ(marking_text(rig.confirm("u1", true).error()), kNone);
  EXPECT_TRUE(rig.session().checked_codes().empty());
}

}  // namespace backend::marking::detail_codes_test
