// The release download against the fake back office over HTTPS: kept archives, repaired ones,
// refusals, broken and slow bodies, sums that do not match, and ids that could leave the
// releases folder.

#include "backend/update/download.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/update/update_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::update::detail_download_run_test {

using backend::testing::TestBackend;
using fake_backoffice::Reply;
using testing::read_file;
using testing::UpdateFixture;
using testing::write_file;

class Downloading : public UpdateFixture, public ::testing::Test {
 protected:
  // The client targets the fake back office with the fixture's client options (its CA file and
  // `keep_alive`).
  Downloading() : client(fake.api_address(), std::nullopt, options.client) {}

  Result<std::filesystem::path> fetch(const UpdateStateRelease& release) {
    // Drives the coroutine to completion on the test backend and returns its result.
    return TestBackend::run(download(client, data(), release));
  }
  // The announced sum is the real digest of `bytes`, so only the announced value or the file
  // content can make the check fail.
  UpdateStateRelease release42() const { return {"42", util::md5_hex(bytes), "4.1", "n", "false", "false"}; }
  std::filesystem::path archive() const { return releases() / "42.zip"; }
  // Counts only GETs of release 42, not other traffic to the fake.
  std::size_t fetches() const { return requests_to(fake_backoffice::release_path("42")).size(); }

  std::string bytes = testing::installer_archive("#!/bin/sh\necho 42\n");
  backoffice::BackofficeClient client;
};

TEST_F(Downloading, AFetchedArchiveWithTheAnnouncedSum) {
  fake_backoffice::set_release(fake, "42", bytes);
  util::log::LogCapture log;
  auto fetched = fetch(release42());
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(*fetched, archive());
  EXPECT_EQ(read_file(archive()), bytes);
  const auto requests = requests_to(fake_backoffice::release_path("42"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/lk/api/v1/storage/releases/42.zip");
  // The exact trace sequence for a first download: nothing present, fetch, then a matching sum.
  EXPECT_EQ(log.texts("backend::update"),
            (std::vector<std::string>{"Вызов download", "Путь до обновления: " + archive().string(),
                                      "Обновление еще не скачано", "Скачиваем обновление", "Проверяем сумму архива",
                                      "Сумма архива совпадает"}));
}

TEST_F(Downloading, AnArchivePresentWithTheRightSumIsKept) {
  write_file(archive(), bytes);
  util::log::LogCapture log;
  auto fetched = fetch(release42());
  ASSERT_TRUE(fetched) << fetched.error();
  // A present archive with the right sum causes no request at all.
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_TRUE(log.contains("trace [backend::update] Сумма архива совпадает. Повторно скачивать не надо"));
}

TEST_F(Downloading, AnArchiveWithAWrongSumIsTruncatedOnlyAfterThe200) {
  write_file(archive(), "a partial old archive");
  // A refusal first: the stale archive stays as it was.
  fake.push(fake_backoffice::release_path("42"), Reply::refusal(503, "busy"));
  auto refused = fetch(release42());
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(archive()), "a partial old archive");
  // Then the archive: fetched again and rewritten.
  fake_backoffice::set_release(fake, "42", bytes);
  auto fetched = fetch(release42());
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(read_file(archive()), bytes);
  // Two fetches: the refused one and the one that rewrote the file.
  EXPECT_EQ(fetches(), 2u);
}

TEST_F(Downloading, A404IsADownloadErrorAndCreatesNoFolder) {
  // No release registered, so the fake answers 404, reported as `HttpDownloadError`.
  auto fetched = fetch(release42());
  ASSERT_FALSE(fetched);
  const auto* failure = fetched.error().get<backoffice::BackofficeError>();
  ASSERT_NE(failure, nullptr) << fetched.error();
  EXPECT_NE(failure->get<backoffice::BackofficeError::HttpDownloadError>(), nullptr);
  EXPECT_EQ(fetched.error().text(), "Ошибка при скачивании");
  // No folder is created for a failed response, so the releases folder appears only once an
  // archive is being written.
  EXPECT_FALSE(std::filesystem::exists(data() / "updates"));
  // An empty 204 is no archive either.
  fake.push(fake_backoffice::release_path("42"), Reply::raw(204, "", ""));
  fetched = fetch(release42());
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().text(), "Ошибка при скачивании");
  EXPECT_FALSE(std::filesystem::exists(data() / "updates"));
}

TEST_F(Downloading, ACutBodyIsAClientErrorRepairedByTheNextCall) {
  Reply cut = Reply::archive(bytes.substr(0, bytes.size() / 2));
  // The fake sends half the archive and drops the connection, which the client reports as
  // `HttpClientError`.
  cut.cut_short = true;
  fake.push(fake_backoffice::release_path("42"), cut);
  auto fetched = fetch(release42());
  ASSERT_FALSE(fetched);
  const auto* failure = fetched.error().get<backoffice::BackofficeError>();
  ASSERT_NE(failure, nullptr) << fetched.error();
  EXPECT_NE(failure->get<backoffice::BackofficeError::HttpClientError>(), nullptr) << fetched.error();
  EXPECT_EQ(read_file(archive()), bytes.substr(0, bytes.size() / 2));  // kept under its final name

  // The partial file's sum differs, so the next call fetches again and overwrites it.
  fake_backoffice::set_release(fake, "42", bytes);
  ASSERT_TRUE(fetch(release42()));
  EXPECT_EQ(read_file(archive()), bytes);
}

TEST_F(Downloading, ABodyTooSlowForTheLimitLeavesAPartialFile) {
  std::string big(64 * 1024, 'z');
  Reply trickle = Reply::archive(big);
  // 16 pieces of 4 KiB, 100 ms apart, need about 1.6 s, well past the 600 ms limit set below.
  trickle.piece_bytes = 4096;
  trickle.piece_delay = std::chrono::milliseconds(100);
  fake.push(fake_backoffice::release_path("42"), trickle);
  client = backoffice::BackofficeClient(fake.api_address(), std::nullopt,
                                        {.timeout = std::chrono::milliseconds(600), .ca_file = pki.ca_file()});
  auto fetched = fetch(release42());
  ASSERT_FALSE(fetched);
  const auto* failure = fetched.error().get<backoffice::BackofficeError>();
  ASSERT_NE(failure, nullptr) << fetched.error();
  ASSERT_NE(failure->get<backoffice::BackofficeError::HttpClientError>(), nullptr) << fetched.error();
  EXPECT_EQ(failure->get<backoffice::BackofficeError::HttpClientError>()->error.code, 28);  // timed out
  // The file holds only what arrived before the timeout: something, but not all 64 KiB.
  const auto size = std::filesystem::file_size(archive());
  EXPECT_GT(size, 0u);
  EXPECT_LT(size, big.size());
}

TEST_F(Downloading, AStalledBodyTimesOut) {
  Reply stall = Reply::archive(std::string(100000, 's'));
  stall.stall_after = 1000;
  fake.push(fake_backoffice::release_path("42"), stall);
  client = backoffice::BackofficeClient(fake.api_address(), std::nullopt,
                                        {.timeout = std::chrono::milliseconds(500), .ca_file = pki.ca_file()});
  auto fetched = fetch(release42());
  ASSERT_FALSE(fetched);
  EXPECT_NE(fetched.error().get<backoffice::BackofficeError>()->get<backoffice::BackofficeError::HttpClientError>(),
            nullptr);
  // Exactly the 1000 bytes sent before the stall, so data is written to the final file as it
  // arrives.
  EXPECT_EQ(std::filesystem::file_size(archive()), 1000u);
}

TEST_F(Downloading, AFolderAtTheArchivePathIsAnIoErrorWithoutAFetch) {
  // A directory at the archive path counts as present, and hashing it fails as `IoError` before
  // any request.
  std::filesystem::create_directories(archive());
  fake_backoffice::set_release(fake, "42", bytes);
  auto fetched = fetch(release42());
  ASSERT_FALSE(fetched);
  ASSERT_NE(fetched.error().get<Error::IoError>(), nullptr) << fetched.error();
  EXPECT_EQ(fake.request_count(), 0u);
}

// A fetched archive whose sum is not the announced one is never handed on; it stays, and the
// next call finds its sum wrong and fetches again.
TEST_F(Downloading, AWrongSumAfterTheFetchFails) {
  fake_backoffice::set_release(fake, "42", bytes);
  // Three wrong sums: an unrelated digest, the true one cut to 31 characters, and the true one in
  // upper case. The comparison is exact and case-sensitive.
  for (const std::string& announced : std::vector<std::string>{std::string("0123456789abcdef0123456789abcdef"), util::md5_hex(bytes).substr(0, 31),
                                      [this] {
                                        auto upper = util::md5_hex(bytes);
                                        for (auto& c : upper) c = static_cast<char>(std::toupper(c));
                                        return upper;
                                      }()}) {
    SCOPED_TRACE(announced);
    util::log::LogCapture log;
    auto release = release42();
    release.md5 = announced;
    auto fetched = fetch(release);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().debug_string(), Error::business("Неверная md5-сумма только что скачанного архива").debug_string());
    EXPECT_TRUE(log.contains("error [backend::update] Неверная md5-сумма только что скачанного архива " +
                             archive().string() + ". Ожидаемая сумма: " + announced));
    // The rejected archive stays on disk unchanged.
    EXPECT_EQ(read_file(archive()), bytes);
  }
  // One fetch per iteration: each later call finds the announced sum still wrong for the kept
  // file.
  EXPECT_EQ(fetches(), 3u);
}

TEST_F(Downloading, IdsThatCouldLeaveTheReleasesFolderAreRefused) {
  // Parent traversal, separators of both kinds, an absolute path and `..` alone.
  for (const std::string id : {"../x", "a/b", "a\\b", "/abs", ".."}) {
    SCOPED_TRACE(id);
    // Handlers exist for each path, so a request that slipped through would succeed and the zero
    // request count would catch it.
    fake.on("/lk/api/v1/storage/releases/" + id + ".zip", [](const auto&) { return Reply::archive("PK"); });
    auto fetched = fetch({id, "x", "1", "n", "false", "false"});
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().debug_string(), Error::business("Недопустимый идентификатор обновления").debug_string());
  }
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(data() / "updates"));
  // Nothing was written beside or inside the data folder under the escaped name.
  EXPECT_FALSE(std::filesystem::exists(data() / "x.zip"));
  EXPECT_FALSE(std::filesystem::exists(data() / "updates" / "x.zip"));
}

}  // namespace backend::update::detail_download_run_test
