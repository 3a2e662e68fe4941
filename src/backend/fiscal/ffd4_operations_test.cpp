// The FFD 1.2 operations' own steps through the emulated register and a real database: the shift's
// marking flags in the closing report and their reset, the marking-key update recorded in the
// opening report, the non-fiscal steps around a shift, and the receipt forms chosen by the
// marking entries. Step rows are set by the tests as the service's parts would fill them.

#include "backend/fiscal/ffd4_operations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/marking/shift_state.hpp"
#include "util/log_capture.hpp"

namespace backend::fiscal::ffd4_operations_testing {

using namespace backend::fiscal::testing;
using util::log::LogCapture;

using Flags = std::optional<marking::MarkingShiftState>;

// The test helper returns each row's four columns joined by "|", as the expected "0|1|1|1" values
// show.
constexpr char kFlagsOfDrive1[] =
    "SELECT tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1 FROM marking_shift_state WHERE fiscal_drive_id = 1";

void store_flags(FiscalBackend& tb, const Flags& flags) {
  // No flags means no row at all, which is the "no row" case.
  if (!flags) return;
  // std::to_string of a bool yields "0" or "1", matching the integer columns.
  tb.exec("INSERT INTO marking_shift_state (fiscal_drive_id, tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1) "
          "VALUES (1, " +
          std::to_string(flags->tag2112_bit1) + ", " + std::to_string(flags->tag2112_bit2) + ", " +
          std::to_string(flags->tag2113_bit0) + ", " + std::to_string(flags->tag2113_bit1) + ");");
}

// The member `kind` of a success reply's document.
nlohmann::json answered(const std::string& reply, std::string_view kind) {
  // The reply is parsed without exceptions. An unparsable reply or one without "response" gives
  // null, so member() then returns nullopt.
  const auto parsed = nlohmann::json::parse(reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("response")) return nlohmann::json();
  return parsed["response"].value(std::string(kind), nlohmann::json());
}

std::optional<int> member(const nlohmann::json& object, const char* key) {
  // An absent member reads as nullopt, which is how the tests check that a tag was omitted.
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  return object[key].get<int>();
}

TEST(ShiftMarkingSigns, TheFlagsGiveTheBitsOfTheTwoTags) {
  struct Case {
    Flags flags;
    ShiftMarkingSigns signs;
  };
  // Worked case: (true, false, false, true) gives 2112 = 2 + 0 = 2 and 2113 = 0 + 2 = 2. An
  // all-false state gives both absent, like no state at all.
  const Case cases[] = {
      {std::nullopt, {}},
      {marking::MarkingShiftState{}, {}},
      {marking::MarkingShiftState{false, true, true, true}, {4, 3}},
      {marking::MarkingShiftState{true, true, false, false}, {6, std::nullopt}},
      {marking::MarkingShiftState{true, false, false, true}, {2, 2}},
      {marking::MarkingShiftState{false, false, true, false}, {std::nullopt, 1}},
  };
  // Relies on the defaulted operator== of ShiftMarkingSigns, which compares both optionals.
  for (const auto& c : cases) EXPECT_EQ(shift_marking_signs(c.flags), c.signs);
}

// The flags reach the drive as tags 2112 and 2113 (the read-back carries what the drive got) and
// are cleared once the shift is closed.
TEST(Ffd12CloseShift, TheShiftsFlagsGoToTheDriveAndAreClearedAfterwards) {
  struct Case {
    std::string name;
    Flags flags;
    std::optional<int> tag2112, tag2113;
  };
  const std::vector<Case> cases = {
      {"(0, 1, 1, 1)", marking::MarkingShiftState{false, true, true, true}, 4, 3},
      {"(1, 1, 0, 0)", marking::MarkingShiftState{true, true, false, false}, 6, std::nullopt},
      {"all 0", marking::MarkingShiftState{}, std::nullopt, std::nullopt},
      {"no row", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh backend is built for each case so that flags rows and drive state do not carry over.
    FiscalBackend tb(register_state(4, true));
    store_flags(tb, c.flags);
    auto closing = shift_report<d4::CloseShift>();
    // These values of 1 are replaced by the shift's own flags, so in the "all 0" and "no row"
    // cases the reply carries neither member.
    closing.invalidMarkingCodeSigns = 1;  // the client's values never reach the drive
    closing.invalidRequestOrNotificationSigns = 1;
    const auto reply = tb.write4(body_of(d4::Document(closing)));
    ASSERT_EQ(reply, ok_reply(tb.stored_data()));
    const auto report = answered(reply, "closeShift");
    // The closing adds exactly one fiscal document to the drive.
    EXPECT_EQ(member(report, "fiscalDocumentNumber"), kLastDocument + 1);
    EXPECT_EQ(member(report, "invalidMarkingCodeSigns"), c.tag2112);
    EXPECT_EQ(member(report, "invalidRequestOrNotificationSigns"), c.tag2113);
    EXPECT_FALSE(tb.kkt.state().fs.shift_open);
    // An existing row is reset to zeros rather than deleted, and no row is created when there was
    // none.
    EXPECT_EQ(tb.rows(kFlagsOfDrive1), c.flags ? std::vector<std::string>{"0|0|0|0"} : std::vector<std::string>{});
  }
}

TEST(Ffd12CloseShift, ARefusedClosingKeepsTheFlagsForTheNextAttempt) {
  // With the shift already closed, the register refuses the closing.
  FiscalBackend tb(register_state(4, /*shift_open=*/false));
  store_flags(tb, marking::MarkingShiftState{false, true, true, true});
  const auto reply = tb.write4(body_of(d4::Document(shift_report<d4::CloseShift>())));
  EXPECT_NE(reply.find("\"status\":\"error\""), std::string::npos) << reply;
  EXPECT_EQ(tb.last_document(), kLastDocument);
  // The refusal leaves the stored flags exactly as they were inserted.
  EXPECT_EQ(tb.rows(kFlagsOfDrive1), std::vector<std::string>{"0|1|1|1"});
}

TEST(Ffd12CloseShift, UnreadableFlagsLeaveTheShiftOpen) {
  FiscalBackend tb(register_state(4, true));
  // Dropping the table makes the flags read fail after the end-of-shift documents, before any
  // register command.
  tb.exec("DROP TABLE marking_shift_state;");
  const auto reply = tb.write4(body_of(d4::Document(shift_report<d4::CloseShift>())));
  // The reply must start with error code 1 and the database reason; rfind at position 0 checks for
  // a prefix.
  EXPECT_EQ(reply.rfind(R"({"status":"error","code":1,"reason":"Ошибка БД")", 0), 0u) << reply;
  // The shift is still open and no document was added, which shows the register was never asked.
  EXPECT_TRUE(tb.kkt.state().fs.shift_open);
  EXPECT_EQ(tb.last_document(), kLastDocument);
}

TEST(Ffd12RegistrationReport, ClearsTheFlagsOfTheCurrentDrive) {
  kkt_emulator::State fresh;
  // A fresh drive has no documents yet, so the registration report becomes document 1.
  fresh.fs_docs.ffd_current = 4;  // a new drive that works in FFD 1.2
  FiscalBackend tb(fresh);
  store_flags(tb, marking::MarkingShiftState{true, true, true, true});
  const auto reply = tb.write4(body_of(d4::Document(registration_report<d4::FiscalReport>())));
  EXPECT_EQ(reply, ok_reply(tb.stored_data()));
  EXPECT_EQ(tb.last_document(), 1u);
  // Flags stored for drive 1 are zeroed by the registration report even though all four bits were
  // set.
  EXPECT_EQ(tb.rows(kFlagsOfDrive1), std::vector<std::string>{"0|0|0|0"});
}

// ---------------------------------------------------------------------------------------------
// Step rows.

Result<void> fail_with(std::string_view text) { return std::unexpected(Error::business2(std::string(text))); }

TEST(FiscalShiftSteps, AFailingShiftEndStepLeavesTheShiftOpenWithoutARegisterCommand) {
  // Both the FFD 1.05 and FFD 1.2 closings must stop at the failing step in the same way.
  for (const std::uint8_t ffd : {2, 4}) {
    SCOPED_TRACE(ffd);
    FiscalBackend tb(register_state(ffd, true));
    std::vector<bool> printed_flags;
    StepRows rows;
    // The step records the print flag it got and always fails with a business error.
    rows.close_shift_documents = [&](Backend, bool print) -> boost::asio::awaitable<Result<void>> {
      printed_flags.push_back(print);
      co_return fail_with("Смена должна быть открыта.");
    };
    tb.backend.steps = std::make_shared<const StepRows>(rows);
    const auto commands_before = tb.kkt.commands().size();
    // The second argument true asks for printing, which is why the step must have seen exactly one
    // true.
    const auto reply = ffd == 2 ? tb.write2(body_of(d2::Document(shift_report<d2::CloseShift>())), true)
                                : tb.write4(body_of(d4::Document(shift_report<d4::CloseShift>())), true);
    EXPECT_EQ(reply, error_reply(1, "Смена должна быть открыта."));
    EXPECT_EQ(printed_flags, std::vector<bool>{true});
    const auto commands = tb.kkt.commands();
    // Only commands issued after the step ran are counted, and none may be the start of a shift
    // closing.
    EXPECT_EQ(std::count(commands.begin() + static_cast<std::ptrdiff_t>(commands_before), commands.end(),
                         kt::kStartShiftClosing),
              0);
    EXPECT_TRUE(tb.kkt.state().fs.shift_open);
    EXPECT_EQ(tb.last_document(), kLastDocument);
  }
}

TEST(FiscalShiftSteps, TheShiftEndStepRunsBeforeTheDriveClosesTheShift) {
  FiscalBackend tb(register_state(4, true));
  std::vector<bool> shift_open_then;
  StepRows rows;
  // The step records whether the drive's shift was still open at the moment it ran.
  rows.close_shift_documents = [&](Backend, bool) -> boost::asio::awaitable<Result<void>> {
    shift_open_then.push_back(tb.kkt.state().fs.shift_open);
    co_return Result<void>{};
  };
  tb.backend.steps = std::make_shared<const StepRows>(rows);
  const auto reply = tb.write4(body_of(d4::Document(shift_report<d4::CloseShift>())));
  EXPECT_EQ(reply, ok_reply(tb.stored_data()));
  // One entry, and it was true, so the step ran once and before the drive closed the shift.
  EXPECT_EQ(shift_open_then, std::vector<bool>{true});
  EXPECT_FALSE(tb.kkt.state().fs.shift_open);
}

TEST(FiscalShiftSteps, AFailingOpeningCashFixationIsOneWarning) {
  for (const std::uint8_t ffd : {2, 4}) {
    SCOPED_TRACE(ffd);
    // The shift starts closed so that the opening is accepted and the fixation step is reached.
    FiscalBackend tb(register_state(ffd, false));
    int fixations = 0;
    StepRows rows;
    rows.open_shift_cash = [&](Backend) -> boost::asio::awaitable<Result<void>> {
      ++fixations;
      co_return fail_with("Смена должна быть открыта.");
    };
    tb.backend.steps = std::make_shared<const StepRows>(rows);
    LogCapture log(util::log::Level::info);
    const auto reply = ffd == 2 ? tb.write2(body_of(d2::Document(shift_report<d2::OpenShift>())))
                                : tb.write4(body_of(d4::Document(shift_report<d4::OpenShift>())));
    // The failed fixation does not change the success reply.
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    EXPECT_EQ(fixations, 1);
    // The failure appears as exactly one warning line carrying the step's text.
    EXPECT_EQ(log.lines("warning"), std::vector<std::string>{"warning [backend::fiscal] Смена должна быть открыта."});
    EXPECT_TRUE(tb.kkt.state().fs.shift_open);
  }
}

TEST(FiscalShiftSteps, ARefusedOpeningStoresNoCashFixation) {
  // The shift is already open, so the register refuses the opening.
  FiscalBackend tb(register_state(4, /*shift_open=*/true));
  int fixations = 0;
  StepRows rows;
  rows.open_shift_cash = [&](Backend) -> boost::asio::awaitable<Result<void>> {
    ++fixations;
    co_return Result<void>{};
  };
  tb.backend.steps = std::make_shared<const StepRows>(rows);
  const auto reply = tb.write4(body_of(d4::Document(shift_report<d4::OpenShift>())));
  EXPECT_NE(reply.find("\"status\":\"error\""), std::string::npos) << reply;
  // A refused opening never reaches the cash fixation step.
  EXPECT_EQ(fixations, 0);
}

TEST(Ffd12OpenShift, TheKeyUpdateIsRecordedInTheOpeningReport) {
  struct Case {
    std::string name;
    std::function<Result<marking::KeyUpdateResult>()> update;  // empty: no key update step
    std::string fields;                                         // as the reply's openShift ends
    bool warned;
  };
  const std::vector<Case> cases = {
      {"no key update step", nullptr, "", false},
      {"nothing to update",
       [] { return Result<marking::KeyUpdateResult>(marking::KeyUpdateResult{0, "Адрес сервера обновления ключей не известен"}); },
       R"(,"updateMarkingKeysResult":"Адрес сервера обновления ключей не известен","updateMarkingKeysStatus":0)", false},
      {"a failed update",
       [] { return Result<marking::KeyUpdateResult>(std::unexpected(Error::marking("Сервер ключей недоступен"))); },
       R"(,"updateMarkingKeysResult":"При обновлении ключей проверки кодов маркировки произошла ошибка",)"
       R"("updateMarkingKeysError":"Сервер ключей недоступен")",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalBackend tb(register_state(4, false));
    // Without an update function the steps stay unset, which covers update_marking_keys being
    // absent.
    if (c.update) {
      StepRows rows;
      rows.update_marking_keys = [&](Backend) -> boost::asio::awaitable<Result<marking::KeyUpdateResult>> {
        co_return c.update();
      };
      tb.backend.steps = std::make_shared<const StepRows>(rows);
    }
    LogCapture log(util::log::Level::info);
    const auto reply = tb.write4(body_of(d4::Document(shift_report<d4::OpenShift>())));
    ASSERT_EQ(reply, ok_reply(tb.stored_data()));
    const auto& stored = tb.stored_data();
    // The updateMarkingKeys fields must be the last members of the stored openShift, followed by
    // the two closing braces.
    EXPECT_TRUE(stored.ends_with(c.fields + "}}")) << stored;
    // With no key update step, no updateMarkingKeys member appears anywhere in the stored data.
    EXPECT_EQ(stored.find("updateMarkingKeys") == std::string::npos, c.fields.empty()) << stored;
    EXPECT_TRUE(tb.kkt.state().fs.shift_open);
    if (c.warned) {
      EXPECT_EQ(log.lines("warning"), std::vector<std::string>{"warning [backend::fiscal] Ошибка при обновлении ключей "
                                                                "проверки кодов маркировки: Сервер ключей недоступен"});
      // A failed update also writes one info line, and it must contain the error's debug string
      // naming MarkingError.
      ASSERT_EQ(log.lines("info [backend::fiscal]").size(), 1u) << log.text();
      EXPECT_NE(log.lines("info [backend::fiscal]")[0].find("MarkingError"), std::string::npos) << log.text();
    } else {
      EXPECT_TRUE(log.lines("warning").empty()) << log.text();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Receipt forms.

// How many 0xB7 kind 1 requests (a marked item's code) the register received.
int marked_codes_sent(const FiscalBackend& tb) {
  int count = 0;
  // Empty payloads are skipped; only payloads whose first byte is 1 count as a sent item code.
  for (const auto& payload : tb.kkt.payloads_of(kt::kMarkingData)) count += !payload.empty() && payload[0] == 1;
  return count;
}

TEST(Ffd12Receipts, TheMarkingEntriesChooseTheForm) {
  const kkt_device::ffd4::ItemMarkingData milk_code{{0x30, 0x31, 0x32}, "P1", 1, 1, 15};
  struct Case {
    std::string name;
    bool correction;
    std::optional<kkt_device::ffd4::ItemMarkingEntries> entries;  // absent: no marking step
    int codes_sent;
  };
  // One entry is returned per row, and only present entries cause a code to be sent. Three empty
  // entries therefore send none, and one filled entry among three rows sends one.
  const std::vector<Case> cases = {
      {"no marking step", false, std::nullopt, 0},
      {"no entry present", false, kkt_device::ffd4::ItemMarkingEntries(3), 0},
      {"one entry over three rows", false, kkt_device::ffd4::ItemMarkingEntries{std::nullopt, milk_code, std::nullopt}, 1},
      {"a correction with one entry", true, kkt_device::ffd4::ItemMarkingEntries{std::nullopt, milk_code, std::nullopt},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalBackend tb(register_state(4, true));
    std::vector<std::size_t> rows_seen;
    if (c.entries) {
      StepRows rows;
      // The step gets every row, including the text row, so it must see 3 rows.
      rows.marking_entries = [&](const Backend&, std::vector<d4::Row>& items) {
        rows_seen.push_back(items.size());
        return *c.entries;
      };
      tb.backend.steps = std::make_shared<const StepRows>(rows);
    }
    const std::vector<d4::Row> items{d4::Text{"Welcome"}, kt::goods("Milk", 100), kt::goods("Bread", 150)};
    const auto body = c.correction
                          ? body_of(d4::Document(sale<d4::ReceiptCorrection, d4::Row>(1, 250, 250, items)))
                          : body_of(d4::Document(sale<d4::Receipt, d4::Row>(1, 250, 250, items)));
    std::string patched = body;
    // The correction body gets correctionType 0 and a correctionBase with a document number before
    // it is sent.
    if (c.correction) {
      auto json = nlohmann::json::parse(body);
      json["document"]["receiptCorrection"]["correctionType"] = 0;
      json["document"]["receiptCorrection"]["correctionBase"] = {{"documentNumber", "PR-1"}};
      patched = json.dump();
    }
    const auto reply = tb.write4(patched);
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    EXPECT_EQ(marked_codes_sent(tb), c.codes_sent);
    // The marking step runs once per receipt when it is set, and never when it is not.
    EXPECT_EQ(rows_seen, c.entries ? std::vector<std::size_t>{3} : std::vector<std::size_t>{});
    // The 250 of cash is booked into the drawer in every case, whichever form the marking entries
    // chose.
    EXPECT_EQ(tb.cash(), 250);
  }
}

}  // namespace backend::fiscal::ffd4_operations_testing
