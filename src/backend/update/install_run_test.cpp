// Installing a release end to end: the archive fetched from the fake back office over HTTPS, its
// installer (a shell script) unpacked and started with its five arguments, the state reset.

#include "backend/update/install.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend/update/loop.hpp"
#include "backend/update/update_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::update::detail_install_run_test {

using namespace std::chrono_literals;
using backend::testing::TestBackend;
using testing::read_file;
using testing::UpdateFixture;
using testing::write_file;

// Writes its arguments, one a line, and the descriptors it holds beyond the standard three, to
// "$2/installer-ran" (written under another name first, so a reader never sees half of it).
constexpr std::string_view kInstaller = R"sh(#!/bin/sh
out="$2/installer-ran"
{
  for a in "$@"; do printf '%s\n' "$a"; done
  for fd in /proc/$$/fd/*; do n=${fd##*/}; if [ "$n" -gt 2 ]; then printf 'fd %s -> %s\n' "$n" "$(readlink "$fd")"; fi; done
} > "$out.part"
mv "$out.part" "$out"
)sh";

// Polls every 10 ms until the condition holds, returning false once the limit has passed. It is
// needed because the installer runs detached, so install returns before the script has written its
// file.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Each test starts with a stored state offering two releases, and the fake back office serves the
// archive of release "42".
class Installing : public UpdateFixture, public ::testing::Test {
 protected:
  Installing() {
    UpdateState state;
    state.current_version = "4.0.2";
    // Only "42" carries the real md5 of the archive and is served by the fake; "41" stays an
    // untouched neighbour.
    state.releases = {{"41", "m", "4.0.3", "n", "false", "false"}, {"42", util::md5_hex(archive), "4.1.0", "n", "true", "false"}};
    store_state(state);
    fake_backoffice::set_release(fake, "42", archive);
  }
  // Runs install to completion on the test backend with the fixture's options.
  Result<void> install_release(std::string id) { return TestBackend::run(install(tb.backend, std::move(id), options)); }
  std::filesystem::path ran() const { return data() / "installer-ran"; }
  // Counts the fetches of release 42's archive, which shows whether a download happened.
  std::size_t fetches() const { return requests_to(fake_backoffice::release_path("42")).size(); }

  // Member initialisers run before the constructor body, so the archive already exists when its
  // md5 is taken there.
  std::string archive = fake_backoffice::archives::zip({{"up2.exe", std::string(kInstaller)}});
};

TEST_F(Installing, DownloadsUnpacksResetsAndStartsTheInstaller) {
  // A descriptor of ours without close-on-exec must not reach the installer.
  write_file(data() / "leak-marker", "");
  // Opened without O_CLOEXEC, so it would be inherited unless the spawn closes extra descriptors;
  // the script lists every descriptor above 2.
  const int leaked = ::open((data() / "leak-marker").c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);
  util::log::LogCapture log;
  auto installed = install_release("42");
  ::close(leaked);
  ASSERT_TRUE(installed) << installed.error();

  // The state is reset and saved before the start.
  EXPECT_EQ(load(), [] {
    UpdateState reset;
    reset.current_version = "null";
    return reset;
  }());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ran()); }));
  const auto lines = read_file(ran());
  // starts_with, because the script's descriptor lines may follow the five arguments.
  EXPECT_TRUE(lines.starts_with(resources().string() + "\n" + data().string() + "\n" +
                                (releases() / "42.zip").string() + "\n4.1.0\n1c\n"))
      << lines;
  EXPECT_EQ(lines.find("leak-marker"), std::string::npos) << lines;
  // Exactly one fetch: the archive was not there yet.
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(read_file(data() / "up2.exe"), kInstaller);
  // copy_path of "42.zip" is "42..zip.clone"; its absence shows that no copy was left behind.
  EXPECT_FALSE(std::filesystem::exists(releases() / "42..zip.clone"));

  const auto texts = log.texts("backend::update");
  // Gives a text's index, or texts.size() when it is missing, so the last check proves that the
  // final message was logged at all.
  auto position = [&texts](std::string_view text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  EXPECT_LT(position("Скачиваем обновление, если необходимо"), position("Распаковываем инсталлятор обновления"));
  EXPECT_LT(position("Распаковываем инсталлятор обновления"),
            position("Сбрасываем в состоянии номер текущей версии и информацию об имеющихся обновлениях"));
  EXPECT_LT(position("Сбрасываем в состоянии номер текущей версии и информацию об имеющихся обновлениях"),
            position("Запускаем инсталлятор"));
  EXPECT_LT(position("Запускаем инсталлятор"), static_cast<std::ptrdiff_t>(texts.size()));
}

TEST_F(Installing, ASecondInstallWithTheArchivePresentDownloadsNothing) {
  // With the archive already in the releases folder, the download is skipped.
  write_file(releases() / "42.zip", archive);
  ASSERT_TRUE(install_release("42"));
  EXPECT_EQ(fetches(), 0u);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ran()); }));
}

TEST_F(Installing, AnUnknownIdIsRefusedAndTheLockReleased) {
  // Near-misses and the empty id show that the match is by exact text.
  for (const std::string id : {"43", "42\n", " 42", ""}) {
    SCOPED_TRACE(id);
    util::log::LogCapture log;
    auto installed = install_release(id);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().debug_string(), Error::business("Не удалось найти обновление").debug_string());
    EXPECT_TRUE(log.contains("error [backend::update] Не найдено обновление с id " + id));
    // try_lock succeeds only if install's guard was released on its early return.
    EXPECT_TRUE(tb.backend.update_lock->try_lock().has_value());  // released again
  }
  // The stored version is unchanged and no request was made, so the refusals touched nothing.
  EXPECT_EQ(load().current_version, "4.0.2");  // nothing saved
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(Installing, AnArchiveWithAnotherSumIsNeverUnpackedOrStarted) {
  // The fake now serves bytes whose md5 differs from the one stored for "42".
  fake_backoffice::set_release(fake, "42", fake_backoffice::archives::zip({{"up2.exe", std::string(kInstaller) + "# changed\n"}}));
  auto installed = install_release("42");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().debug_string(), Error::business("Неверная md5-сумма только что скачанного архива").debug_string());
  EXPECT_FALSE(std::filesystem::exists(data() / "up2.exe"));
  // Gives a wrongly started installer time to write its file before its absence is checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(std::filesystem::exists(ran()));
  EXPECT_EQ(load().current_version, "4.0.2");
}

TEST_F(Installing, AnUnpackFailureIsReportedAsSuch) {
  // The installer lies in a subfolder, so the unpack does not find it where it looks.
  const std::string broken = fake_backoffice::archives::zip({{"setup/up2.exe", "x"}});
  UpdateState state = load();
  // The stored md5 is made to match, so the download passes and the failure comes at the unpack.
  state.releases[1].md5 = util::md5_hex(broken);
  store_state(state);
  fake_backoffice::set_release(fake, "42", broken);
  util::log::LogCapture log;
  auto installed = install_release("42");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().debug_string(), Error::business("Ошибка при распаковке обновления.").debug_string());
  EXPECT_TRUE(log.contains("error [backend::update] cannot unpack updater: specified file not found in archive"));
  // An unchanged state shows that a failed unpack skips the reset and the save.
  EXPECT_EQ(load(), state);  // not reset
}

TEST_F(Installing, IdsThatCouldLeaveTheReleasesFolderAreRefused) {
  UpdateState state;
  // Each id holds a slash, a backslash or "..", so valid_release_id refuses it before any request.
  for (const std::string id : {"../x", "a/b", "a\\b", "/abs", ".."}) state.releases.push_back({id, "m", "1", "n", "false", "false"});
  store_state(state);
  for (const auto& release : state.releases) {
    auto installed = install_release(release.id);
    ASSERT_FALSE(installed) << release.id;
    EXPECT_EQ(installed.error().debug_string(), Error::business("Недопустимый идентификатор обновления").debug_string());
  }
  EXPECT_EQ(fake.request_count(), 0u);
  // No updates folder means no download folder was ever created.
  EXPECT_FALSE(std::filesystem::exists(data() / "updates"));
  EXPECT_EQ(load(), state);
}

// A postponement made while a background check runs waits for it, so the check's save cannot
// overwrite it.
TEST_F(Installing, APostponementDuringACheckSurvivesTheCheck) {
  UpdateState state;
  state.releases = {{"42", util::md5_hex(archive), "4.1.0", "n", "false", "false"}};
  store_state(state);
  // A 300 ms delay and a 500 reply keep run_check holding the lock, and it ends with a transport
  // failure.
  fake_backoffice::Reply slow = fake_backoffice::Reply::refusal(500, "slow");
  slow.delay = 300ms;
  fake.push(fake_backoffice::update_check_path(), slow);
  boost::asio::io_context io;
  Result<void> postponed = std::unexpected(Error::business("not run"));
  auto later = [&]() -> boost::asio::awaitable<void> {
    boost::asio::steady_timer wait(io, 100ms);  // the check holds the lock by now
    co_await wait.async_wait(boost::asio::use_awaitable);
    postponed = co_await remind_later(tb.backend, "42");
  };
  // The check and the postponement share one io_context, so they interleave only at their awaits.
  auto check = [&]() -> boost::asio::awaitable<void> { (void)co_await run_check(tb.backend, options); };
  boost::asio::co_spawn(io, check(), boost::asio::detached);
  boost::asio::co_spawn(io, later(), boost::asio::detached);
  io.run();
  ASSERT_TRUE(postponed);
  const auto stored = load();
  ASSERT_EQ(stored.releases.size(), 1u);
  EXPECT_EQ(stored.releases[0].remind_later, "true");
  // A recorded transport failure shows that the check saved first, and remind_later "true" shows
  // that the postponement was applied to the state the check had saved.
  EXPECT_NE(stored.last_transport_error, "null");  // the check's own save came first
}

}  // namespace backend::update::detail_install_run_test
