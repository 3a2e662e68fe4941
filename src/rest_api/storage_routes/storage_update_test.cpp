// The update and demo commands of the "Storage" group over HTTP: installing an offered release
// from the fake back office (its installer a shell script that writes down its arguments),
// postponing one, the update information's reply bytes, and the demo-mode refusals.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/update/state.hpp"
#include "backend/update/structures.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "fake_backoffice/release_archive.hpp"
#include "fake_backoffice/update_routes.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"
#include "util/md5.hpp"

namespace rest_api::storage_routes::detail_update_test {

using namespace std::chrono_literals;
using backend::update::UpdateState;
using backend::update::UpdateStateRelease;
using fake_backoffice::FakeBackoffice;
using testing::StorageService;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;

const std::string kOkNull = R"({"status":"ok","response":null})";
const std::string kNotFound = R"({"status":"error","code":1,"reason":"Не удалось найти обновление"})";
const std::string kFresh =
    R"({"status":"ok","response":{"currentVersion":null,"lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":[]}})";

// Writes its arguments, one a line, to "$2/installer-ran" (under another name first, so that a
// reader never sees half of it).
constexpr std::string_view kInstaller = R"sh(#!/bin/sh
out="$2/installer-ran"
for a in "$@"; do printf '%s\n' "$a"; done > "$out.part"
mv "$out.part" "$out"
)sh";

// Polls `condition` every 10 ms until it holds or `limit` has passed, and returns false only on
// timeout. The condition is checked before any sleep, so one that already holds returns at once.
// It is needed because the installer writes its file only after the install reply has been sent.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The service with its production back office on the fake (plain http, as configured) and without
// its background update check, which would otherwise replace the states the tests store.
service_fixture::Options options_for(const FakeBackoffice& fake) {
  service_fixture::Options options;
  // Both back offices, prod and demo, are pointed at the same fake, so neither can reach a real
  // server.
  for (const auto* name : {"prod", "demo"}) {
    options.config += "[backoffice." + std::string(name) + "]\nlk = \"" + fake.lk() +
                      "\"\napi = \"v1\"\nws = \"ws://127.0.0.1:" + std::to_string(fake.port()) + "/ws/\"\n\n";
  }
  // Clearing the vector drops every detached task of the wiring, not only the update check.
  options.wiring.detached_tasks.clear();
  return options;
}

// Stores `state` through the settings command, as a client could.
void store(StorageService& service, const UpdateState& state) {
  // The value is the text `write_state` produces, under the key the update commands read.
  // ASSERT_EQ inside a void helper returns only from this helper, so the calling test goes on
  // after a failed store.
  const Json pair{{"key", "storage_update_state"}, {"value", backend::update::write_state(state)}};
  ASSERT_EQ(service.post("/Storage/settingsSetGlobal", pair.dump()).body, kOkNull);
}

// Reads the state back from storage, not from an HTTP reply, so tests compare what was actually
// saved.
UpdateState stored(StorageService& service) {
  return service.run(backend::update::load_state(service.backend()));
}

// Defaults give a release that is neither critical nor postponed, with md5 "m". The note is "note
// " plus the version, so version "A" gives "note A" as the updateInfo cases expect. The flags are
// strings so that tests can store "TRUE" or "maybe". The brace list must follow the member order
// of UpdateStateRelease.
UpdateStateRelease release(std::string id, std::string version, std::string critical = "false",
                           std::string remind_later = "false", std::string md5 = "m") {
  std::string note = "note " + version;
  return {std::move(id), std::move(md5), std::move(version), std::move(note), std::move(critical),
          std::move(remind_later)};
}

// Each test gets a new fake and a new service, so recorded requests, stored state and files do not
// carry over between tests.
class StorageUpdateRoutes : public ::testing::Test {
 protected:
  StorageUpdateRoutes() : service(options_for(fake)) {}

  std::filesystem::path data() const { return service.backend().config->data_dir(); }
  std::filesystem::path ran() const { return data() / "installer-ran"; }
  // Counts the fake's recorded requests whose path is the release path of `id`; other requests are
  // not counted.
  std::size_t fetches(std::string_view id) const {
    std::size_t count = 0;
    for (const auto& request : fake.requests()) count += request.path == fake_backoffice::release_path(id) ? 1 : 0;
    return count;
  }

  // Declared before `service`, so it is constructed first. The constructor's `options_for(fake)`
  // needs its address and port already set.
  FakeBackoffice fake{nullptr};
  StorageService service;
  // A zip holding `up2.exe` whose content is the shell installer. Tests expecting a successful
  // install offer this exact archive's md5.
  std::string archive = fake_backoffice::archives::zip({{"up2.exe", std::string(kInstaller)}});
};

TEST_F(StorageUpdateRoutes, InstallDownloadsUnpacksResetsAndStartsTheInstaller) {
  ASSERT_TRUE(service.ready()) << service.failure();
  fake_backoffice::set_release(fake, "42", archive);
  // Quotes and a shell command in the version show that it reaches the installer as one argument
  // and is never run.
  const std::string version = R"(4.1.0 "beta"; touch injected)";
  UpdateState state;
  state.current_version = "4.0.2";
  // Only release 42 is offered with the archive's real md5 and as critical; release 41 keeps the
  // dummy sum.
  state.releases = {release("41", "4.0.3"), release("42", version, "true", "false", util::md5_hex(archive))};
  store(service, state);

  // Ids the state does not hold, a line break behind a known one included.
  for (const std::string id : {"43", "42\n", " 42"}) {
    SCOPED_TRACE(id);
    auto got = service.post("/Storage/updateInstall", id);
    EXPECT_EQ(got.body, kNotFound);
    EXPECT_EQ(got.log, (Lines{"POST /Storage/updateInstall " + id, "POST /Storage/updateInstall -> " + kNotFound}));
    // A lock taken successfully means the refusal left the update lock free.
    EXPECT_TRUE(service.backend().update_lock->try_lock().has_value());
  }
  // The error log is checked only for id 43; the other two ids contain whitespace that would make
  // a text search ambiguous.
  EXPECT_NE(service.fixture.log_text().find(" ERROR [backend::update] Не найдено обновление с id 43"), std::string::npos);
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(stored(service), state);

  auto got = service.post("/Storage/updateInstall", "42");
  EXPECT_EQ(got.body, kOkNull);
  // The reply comes before the installer has finished, so the file is awaited rather than read at
  // once.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ran()); }));
  const auto config = service.backend().config;
  // The installer's five arguments are, in order: the defaults dir, the data dir (the script
  // writes into `$2`), the downloaded archive path, the version and "1c".
  EXPECT_EQ(service_fixture::read_file(ran()),
            config->defaults_dir().string() + "\n" + data().string() + "\n" +
                (data() / "updates" / "releases" / "42.zip").string() + "\n" + version + "\n1c\n");
  EXPECT_EQ(fetches("42"), 1u);
  EXPECT_FALSE(std::filesystem::exists(service.fixture.root() / "injected"));
  EXPECT_FALSE(std::filesystem::exists(data() / "injected"));
  // The state is reset: no current version, nothing offered.
  UpdateState reset;
  // A default-constructed UpdateState is what storage holds after a successful install.
  EXPECT_EQ(stored(service), reset);
  EXPECT_EQ(service.get("/Storage/updateInfo").body, kFresh);
  EXPECT_TRUE(service.backend().update_lock->try_lock().has_value());
}

TEST_F(StorageUpdateRoutes, AnArchiveWithAnotherSumIsNeitherUnpackedNorStarted) {
  ASSERT_TRUE(service.ready()) << service.failure();
  fake_backoffice::set_release(fake, "42", archive);
  UpdateState state;
  state.current_version = "4.0.2";
  // The offered sum is computed over the archive plus one extra byte, so it can never match the
  // download.
  state.releases = {release("42", "4.1.0", "false", "false", util::md5_hex(archive + "x"))};
  store(service, state);

  auto got = service.post("/Storage/updateInstall", "42");
  EXPECT_EQ(got.body, R"({"status":"error","code":1,"reason":"Неверная md5-сумма только что скачанного архива"})");
  // The archive is still downloaded once; only the sum check stops the install.
  EXPECT_EQ(fetches("42"), 1u);
  EXPECT_FALSE(std::filesystem::exists(data() / "up2.exe"));
  // A fixed wait gives a wrongly started installer time to write its file before its absence is
  // checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(ran()));
  EXPECT_EQ(stored(service), state);
  EXPECT_TRUE(service.backend().update_lock->try_lock().has_value());
}

TEST_F(StorageUpdateRoutes, AForgedReleaseIdReachesNeitherDiskNorNetwork) {
  ASSERT_TRUE(service.ready()) << service.failure();
  // A state written by a client, whose release id climbs out of the releases folder.
  UpdateState state;
  state.current_version = "4.0.2";
  state.releases = {release("../../x", "4.1.0", "true", "false", util::md5_hex(archive))};
  store(service, state);
  // The fake would serve the archive for this id, so zero requests shows the id was refused before
  // any download, not that the download failed.
  fake.on(fake_backoffice::release_path("../../x"), [this](const fake_backoffice::RecordedRequest&) {
    return fake_backoffice::Reply::archive(archive);
  });

  auto got = service.post("/Storage/updateInstall", "../../x");
  EXPECT_EQ(got.body, R"({"status":"error","code":1,"reason":"Недопустимый идентификатор обновления"})");
  EXPECT_EQ(fake.request_count(), 0u);
  // These are the places where a path built from "../../x" could have put the archive or its
  // contents.
  for (const auto& place : {data() / "x.zip", data().parent_path() / "x.zip", data() / "updates" / "x.zip",
                            data() / "up2.exe"}) {
    EXPECT_FALSE(std::filesystem::exists(place)) << place;
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(ran()));
  EXPECT_EQ(stored(service), state);
  EXPECT_TRUE(service.backend().update_lock->try_lock().has_value());
}

TEST_F(StorageUpdateRoutes, RemindLaterPostponesOnlyAKnownReleaseThatIsNotCritical) {
  ASSERT_TRUE(service.ready()) << service.failure();
  UpdateState state;
  state.current_version = "4.0.2";
  // Release 43 holds "maybe" as its postpone flag, to show that a non-"true" value is overwritten.
  state.releases = {release("41", "4.0.3"), release("42", "4.1.0", "true"), release("43", "4.1.1", "false", "maybe")};
  store(service, state);

  // Critical, unknown, or the id with a line break: saved unchanged.
  for (const std::string id : {"42", "44", "41\n", ""}) {
    SCOPED_TRACE(id);
    auto got = service.post("/Storage/updateRemindLater", id);
    EXPECT_EQ(got.body, kOkNull);
    EXPECT_EQ(got.log, (Lines{"POST /Storage/updateRemindLater " + id, "POST /Storage/updateRemindLater -> " + kOkNull}));
    EXPECT_EQ(stored(service), state);
  }
  EXPECT_EQ(service.post("/Storage/updateRemindLater", "41").body, kOkNull);
  EXPECT_EQ(service.post("/Storage/updateRemindLater", "43").body, kOkNull);
  // Only releases 41 and 43 change; 43's "maybe" becomes "true".
  state.releases[0].remind_later = "true";
  state.releases[2].remind_later = "true";
  EXPECT_EQ(stored(service), state);
  EXPECT_TRUE(service.backend().update_lock->try_lock().has_value());
}

TEST_F(StorageUpdateRoutes, UpdateInfoReplies) {
  ASSERT_TRUE(service.ready()) << service.failure();
  // Before any state is stored: the fresh state.
  auto got = service.get("/Storage/updateInfo");
  EXPECT_EQ(got.body, kFresh);
  // The GET log line has no body part, only the request and its reply.
  EXPECT_EQ(got.log, Lines{"GET /Storage/updateInfo -> " + kFresh});

  // `response` is the inner object, which the loop wraps in the ok envelope. A `current_version`
  // of "null" comes back as JSON null, while an empty string stays "".
  struct Case {
    std::string name;
    std::string current_version;
    std::vector<UpdateStateRelease> releases;
    std::string response;
  };
  // The cases show how an id becomes `lastUpdateId`. A leading plus is accepted ("+17" gives 17).
  // Ids that are not a plain number in the unsigned 32-bit range become 0: "1a", "-1" and
  // 4294967296 all give 0, while 4294967295 is kept. Only the exact text "true" makes a release
  // critical.
  const std::vector<Case> cases{
      {"no release", "4.0.2", {},
       R"({"currentVersion":"4.0.2","lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":[]})"},
      {"no current version", "null", {},
       R"({"currentVersion":null,"lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":[]})"},
      {"an empty current version", "", {},
       R"({"currentVersion":"","lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":[]})"},
      {"the first critical one is offered", "4.0.2",
       {release("1", "A"), release("2", "B", "true"), release("3", "C", "true")},
       R"({"currentVersion":"4.0.2","lastUpdateId":2,"lastUpdateVersion":"B","critical":true,"updates":)"
       R"([{"version":"A","releaseNote":"note A"},{"version":"B","releaseNote":"note B"},{"version":"C","releaseNote":"note C"}]})"},
      {"a postponed offer is hidden", "4.0.2", {release("1", "A", "false", "true"), release("2", "B")},
       R"({"currentVersion":"4.0.2","lastUpdateId":null,"lastUpdateVersion":null,"critical":false,"updates":)"
       R"([{"version":"A","releaseNote":"note A"},{"version":"B","releaseNote":"note B"}]})"},
      {"a plus sign", "4.0.2", {release("+17", "A")},
       R"({"currentVersion":"4.0.2","lastUpdateId":17,"lastUpdateVersion":"A","critical":false,"updates":[{"version":"A","releaseNote":"note A"}]})"},
      {"letters", "4.0.2", {release("1a", "A")},
       R"({"currentVersion":"4.0.2","lastUpdateId":0,"lastUpdateVersion":"A","critical":false,"updates":[{"version":"A","releaseNote":"note A"}]})"},
      {"a minus sign", "4.0.2", {release("-1", "A")},
       R"({"currentVersion":"4.0.2","lastUpdateId":0,"lastUpdateVersion":"A","critical":false,"updates":[{"version":"A","releaseNote":"note A"}]})"},
      {"beyond 32 bits", "4.0.2", {release("4294967296", "A")},
       R"({"currentVersion":"4.0.2","lastUpdateId":0,"lastUpdateVersion":"A","critical":false,"updates":[{"version":"A","releaseNote":"note A"}]})"},
      {"the largest id", "4.0.2", {release("4294967295", "A")},
       R"({"currentVersion":"4.0.2","lastUpdateId":4294967295,"lastUpdateVersion":"A","critical":false,"updates":[{"version":"A","releaseNote":"note A"}]})"},
      {"TRUE is not critical", "4.0.2", {release("1", "A", "TRUE"), release("2", "B", "1")},
       R"({"currentVersion":"4.0.2","lastUpdateId":1,"lastUpdateVersion":"A","critical":false,"updates":)"
       R"([{"version":"A","releaseNote":"note A"},{"version":"B","releaseNote":"note B"}]})"},
      {"texts are escaped", "4.0.2 \"q\"", {release("5", "B\\\n")},
       R"({"currentVersion":"4.0.2 \"q\"","lastUpdateId":5,"lastUpdateVersion":"B\\\n","critical":false,"updates":[{"version":"B\\\n","releaseNote":"note B\\\n"}]})"},
  };
  // Each case overwrites the previous state. The cases show that the first critical release is
  // offered; without one, the first release is offered. If that release is postponed, nothing is
  // offered, even though a later release is not postponed. `updates` always lists every release.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateState state;
    state.current_version = c.current_version;
    state.releases = c.releases;
    store(service, state);
    EXPECT_EQ(service.get("/Storage/updateInfo").body, R"({"status":"ok","response":)" + c.response + "}");
  }

  // A stored text that is no state reads as the fresh one.
  const Json pair{{"key", "storage_update_state"}, {"value", "{not a state"}};
  // Stored directly as a raw string, so the stored text is not a valid state at all.
  ASSERT_EQ(service.post("/Storage/settingsSetGlobal", pair.dump()).body, kOkNull);
  EXPECT_EQ(service.get("/Storage/updateInfo").body, kFresh);
}

TEST_F(StorageUpdateRoutes, TheDemoCommandsRefuse) {
  ASSERT_TRUE(service.ready()) << service.failure();
  const std::string refusal = R"({"status":"error","code":1,"reason":"Демо-режим не предусмотрен."})";
  // Each command begins with a slash, so the routes posted are "/Storage//demo/signIn" and so on,
  // with a double slash.
  for (const std::string command : {"/demo/signIn", "/demo/signUp", "/demo/signOut"}) {
    SCOPED_TRACE(command);
    auto got = service.post("/Storage/" + command, R"({"login":"a","password":"b"})");
    EXPECT_EQ(got.body, refusal);
    EXPECT_EQ(got.log, (Lines{"POST /Storage/" + command + R"( {"login":"a","password":"b"})",
                              "POST /Storage/" + command + " -> " + refusal}));
    // With one slash after the group the command is another name.
    got = service.post("/Storage" + command, "");
    // An unknown route answers 404 with an empty body. Its log holds only the request line, marked
    // with the body size, and no reply line.
    EXPECT_EQ(got.status, 404u);
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(got.log, Lines{"POST /Storage" + command + " <0 bytes>"});
  }
}

}  // namespace rest_api::storage_routes::detail_update_test
