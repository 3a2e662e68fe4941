/*
 * Checks FileLock on real files in a temporary folder. A missing file is created empty, an
 * existing file keeps its content, and a second acquire fails with Held until the first lock is
 * released. A file in a missing folder fails with Open.
 */
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/test_pty.hpp"

namespace platform {
namespace detail_file_lock_test {

// Reads the whole file as raw bytes, so the CRLF ending is compared exactly.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileLock, CreatesAMissingFileEmpty) {
  testing::TempDir dir;
  const auto path = dir.path / "instance.lock";
  auto lock = FileLock::acquire(path);
  ASSERT_TRUE(lock.has_value()) << lock.error().message;
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FileLock, AnOldFileIsLockedAgainUnchanged) {
  testing::TempDir dir;
  const auto path = dir.path / "instance.lock";
  std::ofstream(path, std::ios::binary) << "left by an earlier run\r\n";
  {
    auto lock = FileLock::acquire(path);
    ASSERT_TRUE(lock.has_value());
  }
  EXPECT_EQ(contents(path), "left by an earlier run\r\n");
}

TEST(FileLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  testing::TempDir dir;
  const auto path = dir.path / "instance.lock";
  auto first = FileLock::acquire(path);
  ASSERT_TRUE(first.has_value());
  // The second acquire opens the path afresh and gets its own open file, so flock refuses it even
  // inside this one process.
  auto second = FileLock::acquire(path);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, FileLockError::Kind::Held);
  first->release();
  EXPECT_FALSE(first->held());
  EXPECT_TRUE(FileLock::acquire(path).has_value());
}

TEST(FileLock, AMissingFolderCannotBeOpened) {
  testing::TempDir dir;
  auto lock = FileLock::acquire(dir.path / "missing" / "instance.lock");
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, FileLockError::Kind::Open);
  // acquire fails without creating the missing parent folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

}  // namespace detail_file_lock_test
}  // namespace platform
