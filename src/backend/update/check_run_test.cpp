// One update check end to end: the service object over a real database, the fake back office
// over HTTPS on loopback speaking the update codec, release archives served by it.

#include "backend/update/check.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backend/update/update_test_support.hpp"
#include "kkt_config/records.hpp"
#include "util/log_capture.hpp"

namespace backend::update::detail_check_run_test {

using backend::testing::TestBackend;
using fake_backoffice::Reply;
using fake_backoffice::UpdateCheckScript;
using testing::installer_archive;
using testing::release;
using testing::UpdateFixture;
using Kind = UpdateCheckError::Kind;

// Each test runs do_check through TestBackend::run with the fixture's backend and options. The
// options fix the nonce and the clock, as the first test's expected request shows (nonce 4817265,
// time 1700000000).
class Checking : public UpdateFixture, public ::testing::Test {
 protected:
  std::expected<void, UpdateCheckError> check(UpdateState& state) {
    return TestBackend::run(do_check(tb.backend, state, options));
  }
  // A state with one postponed release and one the next answer drops.
  static UpdateState known_state() {
    UpdateState state;
    state.current_version = "4.0.0";
    // The answer test shows the sixth field carried over for id 41, which the next answer offers
    // again; id 40 is not offered and is dropped.
    state.releases = {{"41", "m41", "4.0.1", "n", "false", "true"}, {"40", "m40", "4.0.0", "n", "false", "true"}};
    return state;
  }
  // Release 41 is offered with this md5 of the archive the fake serves for it.
  std::string archive_sum() const { return util::md5_hex(archive); }

  std::string archive = installer_archive();  // made once: an archive holds the time it was made
};

// The body is compared with a fresh encoding of the expected fields under the built-in salt, which
// works because encoding fixed fields is deterministic. The expected checksum is the md5 of the
// program's md5 followed by the package's md5.
TEST_F(Checking, TheRequestCarriesTheBuildChecksumNonceAndTimeSigned) {
  fake_backoffice::set_update_check(fake, {.current_version = "4.1.0"});
  UpdateState state;
  ASSERT_TRUE(check(state));
  const auto requests = checks();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests.front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/lk/api/v1/update/check?kind=1c");
  // The body is sent with no Content-Type header.
  EXPECT_EQ(request.header("Content-Type"), std::nullopt);
  const std::string checksum = util::md5_hex(util::md5_hex("the running program") + util::md5_hex("front-end package"));
  const UpdateCheckRequest expected{"4817265", checksum, "1700000000"};
  EXPECT_EQ(request.body, *codec::encode_request(expected, codec::kDefaultUpdateSalt));
  auto decoded = fake_backoffice::decoded_update_request(request);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->fields, expected);
}

// With the nonce generator removed, do_check calls draw_nonce. The four requests must carry only
// seven-digit nonces within range, with at least two distinct values.
TEST_F(Checking, EachRequestDrawsAFreshNonceInItsRange) {
  fake_backoffice::set_update_check(fake, {});
  options.nonce = nullptr;
  std::set<std::string> nonces;
  for (int i = 0; i < 4; ++i) {
    UpdateState state;
    ASSERT_TRUE(check(state));
  }
  for (const auto& request : checks()) {
    auto decoded = fake_backoffice::decoded_update_request(request);
    ASSERT_TRUE(decoded);
    const auto& nonce = decoded->fields.nonce;
    ASSERT_EQ(nonce.size(), 7u) << nonce;
    EXPECT_GE(std::stoul(nonce), 1000000u);
    EXPECT_LE(std::stoul(nonce), 9999998u);
    nonces.insert(nonce);
  }
  EXPECT_GT(nonces.size(), 1u);
  // low starts above the range and high below it, so the first draw moves both. Afterwards each
  // must lie within 10000 of its end of the range.
  std::uint32_t low = 9999999, high = 0;
  for (int i = 0; i < 200000; ++i) {
    const auto nonce = draw_nonce();
    low = std::min(low, nonce);
    high = std::max(high, nonce);
  }
  EXPECT_GE(low, 1000000u);
  EXPECT_LE(high, 9999998u);
  EXPECT_LT(low, 1010000u);  // the whole range is used
  EXPECT_GT(high, 9990000u);
}

// Both releases are served, yet only the first in the answer's order is fetched and written as
// 41.zip under the releases directory.
TEST_F(Checking, AnAnswerRecordsVersionAndReleasesAndDownloadsOnlyTheFirst) {
  fake_backoffice::set_update_check(
      fake, {.current_version = "4.1.0",
             .releases = {release("41", archive_sum(), "4.0.1"), release("42", "other", "4.1.1", "true")}});
  fake_backoffice::set_release(fake, "41", archive);
  fake_backoffice::set_release(fake, "42", archive);
  UpdateState state = known_state();
  ASSERT_TRUE(check(state));
  EXPECT_EQ(state.current_version, "4.1.0");
  // The notes come from the fake's release helper. Release 41 keeps its sixth field from
  // known_state, while the new release 42 gets "false".
  EXPECT_EQ(state.releases,
            (std::vector<UpdateStateRelease>{{"41", archive_sum(), "4.0.1", "Заметки к 4.0.1", "false", "true"},
                                             {"42", "other", "4.1.1", "Заметки к 4.1.1", "true", "false"}}));
  EXPECT_EQ(requests_to(fake_backoffice::release_path("41")).size(), 1u);
  EXPECT_TRUE(requests_to(fake_backoffice::release_path("42")).empty());
  EXPECT_EQ(testing::read_file(releases() / "41.zip"), archive);
}

// An empty list replaces both known releases and returns before the download step, so the check is
// the only request and no updates directory is created.
TEST_F(Checking, AnEmptyReleaseListDownloadsNothing) {
  fake_backoffice::set_update_check(fake, {.current_version = "4.2.0"});
  UpdateState state = known_state();
  ASSERT_TRUE(check(state));
  EXPECT_EQ(state.current_version, "4.2.0");
  EXPECT_TRUE(state.releases.empty());
  EXPECT_EQ(fake.request_count(), 1u);
  EXPECT_FALSE(std::filesystem::exists(data() / "updates"));
}

// The answer is recorded before the download, so the version and release 77 remain even though the
// check fails. The cause text is the download's own.
TEST_F(Checking, AFailedDownloadIsTransportAndKeepsTheRecordedReleases) {
  fake_backoffice::set_update_check(fake, {.current_version = "4.1.0", .releases = {release("77", "abc", "4.7")}});
  UpdateState state;
  auto checked = check(state);  // the fake has no archive 77: 404
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, Kind::Transport);
  EXPECT_EQ(checked.error().message, "Не удалось скачать последнее обновление");
  EXPECT_EQ(checked.error().text(), "Не удалось скачать последнее обновление (Ошибка при скачивании)");
  EXPECT_EQ(state.current_version, "4.1.0");
  ASSERT_EQ(state.releases.size(), 1u);
  EXPECT_EQ(state.releases[0].id, "77");
}

// Each case pushes one reply for the check path. Every failure happens before record_answer, so
// the state must still equal known_state afterwards.
TEST_F(Checking, ExchangeFailuresBySort) {
  struct Case {
    const char* what;
    Reply reply;
    Kind kind;
    std::string message;
  };
  // A 3-second delay against the 700 ms client timeout set below produces the time-out case.
  Reply slow = Reply::data("late");
  slow.delay = std::chrono::seconds(3);
  const std::vector<Case> cases = {
      {"refused with 400", Reply::refusal(400, "Некорректный запрос"), Kind::Critical,
       "Ошибка валидации со стороны backoffice"},
      {"refused with 500", Reply::refusal(500, "Некорректный запрос"), Kind::Transport,
       "Не удалось запросить у backoffice проверку обновлений"},
      {"no JSON", Reply::raw(200, "<html>oops</html>", "text/html"), Kind::Transport,
       "Не удалось запросить у backoffice проверку обновлений"},
      {"time-out", slow, Kind::Transport, "Не удалось запросить у backoffice проверку обновлений"},
      {"data unreadable", Reply::data("bm90IGFuIGFuc3dlcg=="), Kind::Critical,
       "Ошибка при десериализации результата проверки обновлений"},
  };
  options.client.timeout = std::chrono::milliseconds(700);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.push(fake_backoffice::update_check_path(), c.reply);
    UpdateState state = known_state();
    auto checked = check(state);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, c.kind);
    EXPECT_EQ(checked.error().message, c.message);
    EXPECT_EQ(state, known_state());
    // For the 400 refusal, the cause must keep the back-office error object itself.
    if (c.kind == Kind::Critical && c.message.starts_with("Ошибка валидации")) {
      EXPECT_NE(checked.error().cause.get<backoffice::BackofficeError>(), nullptr);
    }
  }
  // The data member unreadable: the decoding step's error is the cause.
  fake.push(fake_backoffice::update_check_path(), Reply::data("bm90IGFuIGFuc3dlcg=="));
  UpdateState state;
  auto checked = check(state);
  ASSERT_FALSE(checked);
  // The Base64 body pushed above passes the exchange as data but cannot be unframed, so
  // answer_cause yields a crypto cause.
  EXPECT_NE(checked.error().cause.get<Error::CryptoError>(), nullptr);

  // Nobody listening.
  ASSERT_TRUE(tb.backend.config->write_table(
      "backoffice", toml::table{{"prod", toml::table{{"lk", "https://127.0.0.1:1/lk/"}, {"api", "v1"}, {"ws", "wss://x/"}}},
                                {"demo", toml::table{{"lk", "https://127.0.0.1:1/demo/"}, {"api", "v1"}, {"ws", "wss://x/"}}}}));
  // With both environments pointed at port 1 on loopback, the request cannot connect, which is
  // sorted as Transport.
  checked = check(state);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, Kind::Transport);
  EXPECT_EQ(checked.error().message, "Не удалось запросить у backoffice проверку обновлений");
}

// The fake corrupts the signature. Decoding fails only after all values are read, yet nothing is
// recorded and release 50 is never requested.
TEST_F(Checking, AChangedSignatureCharacterIsCriticalAndChangesNothing) {
  fake_backoffice::set_update_check(
      fake, {.current_version = "9.9.9", .releases = {release("50", "x", "9.9.9")}, .break_signature = true});
  UpdateState state = known_state();
  auto checked = check(state);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, Kind::Critical);
  EXPECT_EQ(checked.error().text(),
            "Ошибка при десериализации результата проверки обновлений (Не верная подпись результата проверки "
            "обновлений)");
  EXPECT_EQ(state, known_state());
  EXPECT_TRUE(requests_to(fake_backoffice::release_path("50")).empty());
}

// Writes a salt into the security section, then checks that update_salt returns it instead of the
// built-in one.
TEST_F(Checking, TheSaltIsAConfigurationKey) {
  const std::string salt = "our-own-salt-of-25-chars!";
  ASSERT_TRUE(tb.backend.config->write_section(kkt_config::kSecuritySection,
                                               kkt_config::SecurityConfig{.update_salt = salt}));
  ASSERT_EQ(update_salt(*tb.backend.config), salt);

  // A back office with the built-in salt refuses our signature.
  fake_backoffice::set_update_check(fake, {});
  UpdateState state;
  auto checked = check(state);
  ASSERT_FALSE(checked);
  // The fake refuses a request whose signature does not match its own salt with status 400, which
  // do_check sorts as Critical.
  EXPECT_EQ(checked.error().message, "Ошибка валидации со стороны backoffice");

  // One with ours accepts it.
  fake_backoffice::set_update_check(fake, {.current_version = "5.0", .salt = salt});
  ASSERT_TRUE(check(state));
  EXPECT_EQ(state.current_version, "5.0");
  const auto requests = checks();
  ASSERT_EQ(requests.size(), 2u);
  // The second request's signature must equal the md5 over the configured salt and the decoded
  // fields.
  EXPECT_EQ(fake_backoffice::decoded_update_request(requests[1])->signature,
            codec::request_signature(salt, fake_backoffice::decoded_update_request(requests[1])->fields));

  // An answer signed with another salt.
  fake_backoffice::set_update_check(fake, {.current_version = "6.0", .salt = salt, .answer_salt = std::string(codec::kDefaultUpdateSalt)});
  // Here the request is accepted but the answer is signed with the built-in salt, so the signature
  // check fails and the state from the previous check stays.
  auto before = state;
  checked = check(state);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, Kind::Critical);
  EXPECT_EQ(checked.error().text(),
            "Ошибка при десериализации результата проверки обновлений (Не верная подпись результата проверки "
            "обновлений)");
  EXPECT_EQ(state, before);
}

// Removing the front-end package makes the checksum job fail with an io error before any request
// goes out.
TEST_F(Checking, AMissingPackageFailsBeforeAnyRequest) {
  fake_backoffice::set_update_check(fake, {});
  std::filesystem::remove(resources() / "app.asar");
  UpdateState state = known_state();
  auto checked = check(state);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, Kind::Critical);
  EXPECT_EQ(checked.error().message, "Не удалось рассчитать контрольную сумму сборки");
  ASSERT_NE(checked.error().cause.get<Error::IoError>(), nullptr);
  EXPECT_EQ(checked.error().cause.get<Error::IoError>()->error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(state, known_state());
}

// The trace lines follow the order of the steps in do_check, and the request body is logged in
// full.
TEST_F(Checking, TheTraceOfASuccessfulCheck) {
  fake_backoffice::set_update_check(fake, {.current_version = "4.1.0"});
  util::log::LogCapture log;
  UpdateState state;
  ASSERT_TRUE(check(state));
  const auto texts = log.texts("backend::update");
  // Only the first nine trace lines are pinned; any later ones are not checked.
  ASSERT_GE(texts.size(), 9u);
  EXPECT_EQ(texts[0], "Вызов do_check");
  EXPECT_EQ(texts[1], "Рассчитываем контрольную сумму сборки");
  EXPECT_EQ(texts[2], "Определяем текущее время");
  EXPECT_EQ(texts[3], "Формируем запрос в backoffice");
  EXPECT_EQ(texts[4], "Запрос на проверку обновлений: " + checks().front().body);
  EXPECT_EQ(texts[5], "Отправляем запрос в backoffice");
  // The answer's text varies from run to run, so only its prefix is checked.
  EXPECT_TRUE(texts[6].starts_with("Ответ от backoffice: ")) << texts[6];
  EXPECT_EQ(texts[7], "Обновляем в состоянии дату последней версии на 4.1.0");
  EXPECT_EQ(texts[8], "Обновляем в состоянии информацию об имеющихся новых релизах");
  // The salt itself is never logged.
  EXPECT_EQ(log.text().find(std::string(codec::kDefaultUpdateSalt)), std::string::npos);
}

}  // namespace backend::update::detail_check_run_test
