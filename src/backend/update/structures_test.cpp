// The update state's rules: the offered release, the update information, postponing, recording
// an answer, the install reset, and the stored form byte for byte.

#include "backend/update/structures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace backend::update::detail_structures_test {

// The md5, version and note are derived from the id: rel("17") gives "md5-17", "v17" and "note
// 17", which the expected JSON texts below rely on.
UpdateStateRelease rel(std::string id, std::string critical = "false", std::string remind_later = "false") {
  return {id, "md5-" + id, "v" + id, "note " + id, std::move(critical), std::move(remind_later)};
}

// The current version defaults to "4.0.2", so the state differs from a fresh one even with no
// releases.
UpdateState with(std::vector<UpdateStateRelease> releases, std::string current = "4.0.2") {
  UpdateState state;
  state.current_version = std::move(current);
  state.releases = std::move(releases);
  return state;
}

// Goes through both update_info_of and write_json, so the cases below compare whole output texts.
std::string info_json(const UpdateState& state) {
  std::string out;
  write_json(out, update_info_of(state));
  return out;
}

TEST(UpdateStructures, StoredFormIsCompactWithEveryValueAString) {
  // The note holds a quote and a line break, which the stored form must escape as \" and \n.
  UpdateState state = with({{"42", "0cc175b9c0f1b6a831c399e269772661", "4.1.0", "Новое \"окно\"\nи печать", "true",
                             "false"}},
                           "4.0.2");
  state.last_transport_error = "Не удалось скачать последнее обновление (Ошибка при скачивании)";
  // The adjacent raw literals join into one compact line with the keys in schema order.
  EXPECT_EQ(write_state(state),
            R"j({"current_version":"4.0.2","last_transport_error":"Не удалось скачать последнее обновление )j"
            R"j((Ошибка при скачивании)","last_critical_error":"null","releases":[{"id":"42",)j"
            R"j("md5":"0cc175b9c0f1b6a831c399e269772661","version":"4.1.0","release_note":"Новое \"окно\"\nи печать",)j"
            R"j("critical":"true","remind_later":"false"}]})j");
  // In a fresh state every text field is the string "null", and releases is an empty array.
  EXPECT_EQ(write_state(UpdateState{}),
            R"j({"current_version":"null","last_transport_error":"null","last_critical_error":"null","releases":[]})j");
  // Writing and then reading gives back an equal state, escapes included.
  auto back = read_state(write_state(state));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, state);
}

TEST(UpdateStructures, ATextThatIsNotTheWholeRecordIsRefused) {
  // Each text fails for its own reason: empty; not JSON; an array or null instead of an object;
  // "releases" missing; current_version a JSON null rather than a string; a release lacking keys;
  // text after the object; and critical as a JSON boolean.
  const std::vector<std::string> texts = {
      "",
      "not json",
      "[]",
      "null",
      R"j({"current_version":"1","last_transport_error":"null","last_critical_error":"null"})j",
      R"j({"current_version":null,"last_transport_error":"null","last_critical_error":"null","releases":[]})j",
      R"j({"current_version":"1","last_transport_error":"null","last_critical_error":"null","releases":[{"id":"1"}]})j",
      R"j({"current_version":"1","last_transport_error":"null","last_critical_error":"null","releases":[]} x)j",
      R"j({"current_version":"1","last_transport_error":"null","last_critical_error":"null","releases":[{"id":"1",)j"
      R"j("md5":"m","version":"v","release_note":"n","critical":true,"remind_later":"false"}]})j",
  };
  for (const auto& text : texts) {
    auto state = read_state(text);
    EXPECT_FALSE(state.has_value()) << text;
    if (!state) {
      // The error text must not be empty, so the debug log line always says something.
      EXPECT_FALSE(state.error().empty()) << text;
    }
  }
}

TEST(UpdateStructures, TheOfferedReleaseIsTheFirstCriticalOneElseTheFirst) {
  struct Case {
    const char* what;
    UpdateState state;
    std::optional<std::string> offered;
  };
  // In the third case both "2" and "3" are critical and the first of them, "2", wins.
  const std::vector<Case> cases = {
      {"none", with({}), std::nullopt},
      {"first of plain ones", with({rel("1"), rel("2")}), "1"},
      {"critical after a plain one", with({rel("1"), rel("2", "true"), rel("3", "true")}), "2"},
      {"\"TRUE\" is not set", with({rel("1"), rel("2", "TRUE")}), "1"},
  };
  // A nullptr result must match an absent expectation exactly; only then is the id compared.
  for (const auto& c : cases) {
    const auto* offered = offered_release(c.state);
    ASSERT_EQ(offered != nullptr, c.offered.has_value()) << c.what;
    if (offered) {
      EXPECT_EQ(offered->id, *c.offered) << c.what;
    }
  }
}

TEST(UpdateStructures, UpdateInformation) {
  struct Case {
    const char* what;
    UpdateState state;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"fresh state", UpdateState{},
       R"j({"currentVersion":null,"lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":[]})j"},
      {"current version \"NULL\"", with({}, "NULL"),
       R"j({"currentVersion":"NULL","lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":[]})j"},
      {"empty current version", with({}, ""),
       R"j({"currentVersion":"","lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":[]})j"},
      {"A plain, B critical: B is offered, both listed in order", with({rel("17"), rel("18", "true")}),
       R"j({"currentVersion":"4.0.2","lastUpdateId":18,"lastUpdateVersion":"v18","critical":true,)j"
       R"j("updates":[{"version":"v17","releaseNote":"note 17"},{"version":"v18","releaseNote":"note 18"}]})j"},
      {"offered and postponed", with({rel("17", "false", "true"), rel("18")}),
       R"j({"currentVersion":"4.0.2","lastUpdateId":null,"lastUpdateVersion":null,"critical":false,)j"
       R"j("updates":[{"version":"v17","releaseNote":"note 17"},{"version":"v18","releaseNote":"note 18"}]})j"},
      {"critical and postponed earlier", with({rel("17", "true", "true")}),
       R"j({"currentVersion":"4.0.2","lastUpdateId":null,"lastUpdateVersion":null,"critical":true,)j"
       R"j("updates":[{"version":"v17","releaseNote":"note 17"}]})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(info_json(c.state), c.json) << c.what;
}

TEST(UpdateStructures, TheOfferedIdIsReadAsAnUnsigned32BitNumber) {
  // "017" reads as 17, and "+" is empty once stripped. "4294967296" overflows, and "++17" keeps a
  // '+' after the first one is stripped, so both give 0.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"17", 17},  {"+17", 17}, {"017", 17}, {"1a", 0},          {"abc", 0},         {"", 0},
      {"+", 0},    {"-17", 0},  {" 17", 0},  {"4294967295", 4294967295u}, {"4294967296", 0}, {"++17", 0},
  };
  for (const auto& [id, number] : cases) {
    EXPECT_EQ(release_number(id), number) << id;
    // A single plain release is offered and not postponed, so last_update_id is present even when
    // the number is 0.
    EXPECT_EQ(update_info_of(with({rel(id)})).last_update_id, number) << id;
  }
}

TEST(UpdateStructures, Postponing) {
  struct Case {
    const char* what;
    UpdateState state;
    std::string id;
    UpdateState expected;
  };
  const std::vector<Case> cases = {
      {"plain release", with({rel("1"), rel("2")}), "2", with({rel("1"), rel("2", "false", "true")})},
      {"critical release stays", with({rel("1", "true")}), "1", with({rel("1", "true")})},
      {"unknown id", with({rel("1")}), "3", with({rel("1")})},
      {"the id with a line break", with({rel("1")}), "1\n", with({rel("1")})},
      {"duplicated id: only the first", with({rel("1"), rel("1")}), "1", with({rel("1", "false", "true"), rel("1")})},
      {"any flag text becomes \"true\"", with({rel("1", "false", "TRUE")}), "1", with({rel("1", "false", "true")})},
  };
  // Each case is copied because postpone changes the state and cases is const.
  for (auto c : cases) {
    postpone(c.state, c.id);
    EXPECT_EQ(c.state, c.expected) << c.what;
  }
}

TEST(UpdateStructures, PostponingTheFirstOfTwoPlainReleasesHidesTheOffer) {
  auto state = with({rel("1"), rel("2")});
  // Postponing "1" does not move the offer to "2": the offer is chosen without regard to
  // remind_later, so it is hidden rather than replaced.
  postpone(state, "1");
  const auto info = update_info_of(state);
  EXPECT_EQ(info.last_update_id, std::nullopt);
  EXPECT_EQ(info.last_update_version, std::nullopt);
  EXPECT_FALSE(info.critical);
  EXPECT_EQ(info.updates.size(), 2u);
}

TEST(UpdateStructures, RecordingAnAnswerCarriesPostponementsOverById) {
  // Before the answer: "1" is postponed, "2" appears twice (postponed, then not), and "3" is
  // plain.
  auto state = with({rel("1", "false", "true"), rel("2", "false", "true"), rel("2", "false", "false"), rel("3")});
  record_answer(state, "4.1.0",
                {{"2", "m2", "v2", "n2", "false"}, {"1", "m1", "v1", "n1", "true"}, {"4", "m4", "v4", "n4", "false"}});
  EXPECT_EQ(state.current_version, "4.1.0");
  EXPECT_EQ(state.releases, (std::vector<UpdateStateRelease>{
                                {"2", "m2", "v2", "n2", "false", "false"},  // the later of the two "2" decides
                                {"1", "m1", "v1", "n1", "true", "true"},    // postponed, now critical: kept
                                {"4", "m4", "v4", "n4", "false", "false"},  // new
                            }));
  // A release postponed while plain and offered again as critical is the offer, hidden, critical.
  const auto info = update_info_of(state);
  // "1" is now critical and so is the offer, but its carried-over postponement hides the id.
  EXPECT_EQ(info.last_update_id, std::nullopt);
  EXPECT_TRUE(info.critical);
}

TEST(UpdateStructures, AnInstallClearsTheVersionInformation) {
  auto state = with({rel("1"), rel("2", "true")});
  // The reset must keep last_critical_error, so the expected state differs from a fresh one only
  // there.
  state.last_critical_error = "x";
  reset_after_install(state);
  UpdateState expected;
  expected.last_critical_error = "x";
  EXPECT_EQ(state, expected);
  // After the reset the front-end information equals that of a fresh state.
  EXPECT_EQ(info_json(state),
            R"j({"currentVersion":null,"lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":[]})j");
}

}  // namespace backend::update::detail_structures_test
