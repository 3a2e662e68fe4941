/*
 * Tests NamedLock, a lock that is found by its name and kept in a file, under a per-process name
 * space read from TESSEL_NAMESPACE. Before each test the fixture sets that variable to a prefix
 * built from the process id. Afterwards it restores or unsets the variable and deletes every lock
 * file opened through its own open helper. The tests cover which names are refused, and show that
 * a system-wide name reaches its holder's file from any name space. They also show that one object
 * holds the lock at a time, including across a move, that name spaces stay apart, that a read-only
 * file can still be locked, and that the lock is freed when its holding process dies.
 */
#include "platform/named_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace detail_named_lock_test {

// Gives the test a namespace of its own and removes the lock files it made.
class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TESSEL_NAMESPACE");
    // Keeps "unset" apart from "set to empty", so TearDown can put back exactly what was there.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    // The process id keeps parallel test runs from sharing lock files. The trailing dash separates
    // the prefix from the lock name, as the file name checked in OneHolderAtATime shows.
    space_ = "h1-named-lock-" + std::to_string(::getpid()) + "-";
    ::setenv("TESSEL_NAMESPACE", space_.c_str(), 1);
  }
  void TearDown() override {
    // Paths were recorded at open time, so the files are found even when a test has since changed
    // the name space.
    for (const auto& path : made_) std::filesystem::remove(path);
    if (saved_) ::setenv("TESSEL_NAMESPACE", saved_->c_str(), 1);
    else ::unsetenv("TESSEL_NAMESPACE");
  }
  // Opens under the current name space, reports a failure with the library's message, and records
  // the path for TearDown.
  NamedLock open(std::string_view name) {
    auto lock = NamedLock::open(name);
    EXPECT_TRUE(lock.has_value()) << (lock ? "" : lock.error().message);
    made_.push_back(lock->path());
    return std::move(*lock);
  }

  std::string space_;
  std::optional<std::string> saved_;
  std::vector<std::filesystem::path> made_;
};

TEST_F(NamedLockTest, RefusesNamesTheSystemCannotHold) {
  // The NUL name needs its explicit length of 3, since a plain literal would stop at the NUL.
  const std::string names[] = {"", "a/b", "a\\b", std::string("a\0b", 3), "/", "\\"};
  for (const auto& name : names) {
    auto lock = NamedLock::open(name);
    ASSERT_FALSE(lock.has_value()) << name;
    EXPECT_EQ(lock.error().kind, NamedLockError::Kind::InvalidName) << name;
  }
  // open_system_wide adds no prefix, yet it refuses the same names.
  for (const auto& name : names) {
    auto lock = NamedLock::open_system_wide(name);
    ASSERT_FALSE(lock.has_value()) << name;
    EXPECT_EQ(lock.error().kind, NamedLockError::Kind::InvalidName) << name;
  }
  ::setenv("TESSEL_NAMESPACE", "a/", 1);
  // The name is valid, but the prefix "a/" put in front of it makes the whole name invalid.
  auto lock = NamedLock::open("ormix_tessel_service_lock");
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, NamedLockError::Kind::InvalidName);
}

// A lock named by its system-wide name is the one its holder opened, whatever this process's own
// name space, and the name gets no second prefix.
TEST_F(NamedLockTest, ASystemWideNameMeetsItsHolderFromAnyNameSpace) {
  auto holder = open("ormix_tessel_service_lock");
  ASSERT_EQ(holder.try_lock(), true);
  const std::string system_name = system_wide_name("ormix_tessel_service_lock");
  EXPECT_EQ(system_name, space_ + "ormix_tessel_service_lock");
  std::vector<NamedLock> waiters;
  // The cast gives the braced list a single element type, const char*. The null entry stands for
  // an unset name space.
  for (const char* other : {"h1-named-lock-elsewhere-", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(other ? other : "no name space");
    if (other) ::setenv("TESSEL_NAMESPACE", other, 1);
    else ::unsetenv("TESSEL_NAMESPACE");
    auto waiter = NamedLock::open_system_wide(system_name);
    ASSERT_TRUE(waiter.has_value()) << waiter.error().message;
    // Same file as the holder's, whether this process's name space differs from the holder's or is
    // unset.
    EXPECT_EQ(waiter->path(), holder.path());
    EXPECT_EQ(waiter->try_lock(), false);
    waiters.push_back(std::move(*waiter));
  }
  // The waiters vector keeps both waiters open; the last one, opened without a name space, gets
  // the lock once it is free.
  holder.unlock();
  EXPECT_EQ(waiters.back().try_lock(), true);
}

TEST_F(NamedLockTest, OneHolderAtATime) {
  auto first = open("ormix_tessel_service_lock");
  auto second = open("ormix_tessel_service_lock");
  // The file name is "tessel.", then the name space, then the name, then ".lock".
  EXPECT_EQ(first.path().filename(), "tessel." + space_ + "ormix_tessel_service_lock.lock");
  EXPECT_EQ(first.try_lock(), true);
  EXPECT_EQ(first.try_lock(), true);  // already held by this object
  // A second object in the same process is refused, so the lock belongs to the object, not to the
  // process.
  EXPECT_EQ(second.try_lock(), false);
  first.unlock();
  EXPECT_EQ(second.try_lock(), true);
  {
    // A move carries the held lock to the new object. The destroyed moved-from object must not
    // release it, so first stays refused.
    NamedLock moved = std::move(second);
    EXPECT_TRUE(moved.owns_lock());
    EXPECT_EQ(first.try_lock(), false);
  }  // released as it goes
  EXPECT_EQ(first.try_lock(), true);
}

TEST_F(NamedLockTest, NamespacesNeverMeet) {
  auto here = open("shared");
  ASSERT_EQ(here.try_lock(), true);
  ::setenv("TESSEL_NAMESPACE", (space_ + "other-").c_str(), 1);
  auto there = open("shared");
  // A different prefix gives a different file, so both objects hold "shared" at once.
  EXPECT_NE(there.path(), here.path());
  EXPECT_EQ(there.try_lock(), true);
}

TEST_F(NamedLockTest, AnExistingReadOnlyFileIsLockedAsItIs) {
  auto maker = open("read-only");
  ::chmod(maker.path().c_str(), 0444);
  auto lock = open("read-only");
  EXPECT_EQ(lock.path(), maker.path());
  EXPECT_EQ(lock.try_lock(), true);
  EXPECT_EQ(maker.try_lock(), false);
}

TEST_F(NamedLockTest, ADeadHolderLeavesItFree) {
  auto lock = open("held-by-child");
  int ready[2];
  // The child writes one byte once it holds the lock, so the parent does not test too early.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child holds the lock through its own descriptor, says so, and waits to be killed.
    auto own = NamedLock::open("held-by-child");
    // _exit leaves the child without running the fixture's TearDown or the test framework's exit
    // handlers.
    if (!own || own->try_lock() != true) ::_exit(1);
    (void)::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent's write end is closed first, so a child that dies without writing gives end of file
  // here instead of a hang.
  const bool child_ready = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  EXPECT_TRUE(child_ready);
  EXPECT_EQ(lock.try_lock(), false);
  ::kill(child, SIGKILL);
  // After the killed child is reaped, its descriptor and with it its lock are gone.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(lock.try_lock(), true);
}

}  // namespace detail_named_lock_test
}  // namespace platform
