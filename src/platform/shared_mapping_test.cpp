/*
 * Tests SharedMapping, a named shared-memory area whose config declares byte regions guarded by
 * locks and a set of events. Each fixture test gets its own TestNamespace prefix, so the fixed
 * name "area" never meets another test's objects, and leftovers are removed afterwards. The tests
 * cover two handles sharing bytes and events, the raw object as another process reads it, name
 * collisions and removal, layout and ownership checks, abandoned locks, and events that reset
 * themselves.
 */
#include "platform/shared_mapping.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/test_namespace.hpp"

namespace platform {
namespace detail_shared_mapping_test {

using namespace std::chrono_literals;

// Builds the layout that creator and opener must agree on: a user area of `size` bytes, locks 0 to
// 2 over the regions (0, 4), (4, 96) and (0, 0) in the order added, and events 0 to 2; the tests
// rely on these indices, e.g. lock 1 guards 96 bytes.
MappingConfig config(std::string_view name = "area", std::uint32_t size = 100) {
    auto made = MappingConfig::make(name, size);
    EXPECT_TRUE(made.has_value());
    EXPECT_TRUE(made->add_lock(0, 4).has_value());
    EXPECT_TRUE(made->add_lock(4, 96).has_value());
    EXPECT_TRUE(made->add_lock(0, 0).has_value());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(made->add_event().has_value());
    return *made;
}

struct SharedMappingTest : ::testing::Test {
    testing::TestNamespace name_space;
};

TEST_F(SharedMappingTest, AnOpenerSharesTheBytesAndEventsOfTheCreator) {
    auto created = SharedMapping::create(config());
    ASSERT_TRUE(created.has_value()) << created.error().message;
    auto opened = SharedMapping::open(config());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    {
        // The write goes through the creator's guard and the read through the opener's, so a match
        // shows both handles map the same object.
        auto guard = created->lock(1);
        ASSERT_TRUE(guard.has_value());
        EXPECT_FALSE(guard->abandoned());
        ASSERT_EQ(guard->bytes().size(), 96u);
        std::memcpy(guard->bytes().data(), "hello", 5);
    }
    {
        auto guard = opened->lock(1);
        ASSERT_TRUE(guard.has_value());
        EXPECT_EQ(std::memcmp(guard->bytes().data(), "hello", 5), 0);
    }
    // An event set through one handle satisfies a zero-timeout wait on the other.
    ASSERT_TRUE(opened->set(2).has_value());
    EXPECT_TRUE(created->wait(2, 0ms).has_value());
    EXPECT_EQ(created->system_name(), "/" + name_space.prefix() + "area");
}

TEST_F(SharedMappingTest, TheHeaderReadsTheSameInEveryProcess) {
    auto created = SharedMapping::create(config());
    ASSERT_TRUE(created.has_value());
    // Opens the object directly, bypassing SharedMapping, so the checks see permissions, size and
    // bytes as any other process would.
    const int fd = ::shm_open(created->system_name().c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Header: 64 bytes, three 64-byte lock slots, three event words, rounded up to 64: 320.
    EXPECT_EQ(st.st_size, 320 + 100);
    // Two header words are stored through the mapping's atomics and must then show up in the raw
    // bytes pread returns, in the order the expected table fixes.
    created->header_word(0).store(0x04030201);
    created->header_word(1).store(0x08070605);
    std::uint8_t header[36];
    ASSERT_EQ(::pread(fd, header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
    const std::uint8_t expected[36] = {'T', 'S', 'H', 'M', 2, 0, 0, 0, 100, 0, 0, 0, 3, 0, 0, 0,
                                       3,   0,   0,   0,   64, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::vector<std::uint8_t>(header, header + sizeof header), std::vector<std::uint8_t>(expected, expected + sizeof expected));
    std::uint8_t slot1[8];
    // Offset 64 + 64 + 48 skips the header and lock slot 0 and lands 48 bytes into slot 1.
    ASSERT_EQ(::pread(fd, slot1, sizeof slot1, 64 + 64 + 48), static_cast<ssize_t>(sizeof slot1));
    const std::uint8_t region1[8] = {4, 0, 0, 0, 96, 0, 0, 0};
    EXPECT_EQ(std::memcmp(slot1, region1, sizeof slot1), 0);
    ::close(fd);
}

TEST_F(SharedMappingTest, ASecondCreateFindsTheNameTakenAndTheCloserRemovesIt) {
    {
        auto created = SharedMapping::create(config());
        ASSERT_TRUE(created.has_value());
        // With unlink_on_close the name goes away when this handle leaves scope at the closing
        // brace, which the checks after the block confirm.
        created->unlink_on_close();
        // Create is exclusive: a second create under a live name fails with AlreadyExists instead
        // of joining the existing object.
        auto again = SharedMapping::create(config());
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().kind, MappingError::Kind::AlreadyExists);
        EXPECT_TRUE(name_space.mapping_exists("area"));
    }
    EXPECT_FALSE(name_space.mapping_exists("area"));
    auto opened = SharedMapping::open(config());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, MappingError::Kind::NotFound);
}

TEST_F(SharedMappingTest, AnOpenerRefusesAnotherLayout) {
    auto created = SharedMapping::create(config("area", 100));
    ASSERT_TRUE(created.has_value());
    // Same name, but a 200-byte user area, so the stored layout no longer matches what this opener
    // expects.
    auto other = config("area", 200);
    auto opened = SharedMapping::open(other);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, MappingError::Kind::Mismatch);
    EXPECT_NE(opened.error().message.find("expected"), std::string::npos) << opened.error().message;
}

TEST_F(SharedMappingTest, AnObjectOthersMayUseOrThatAnotherUserOwnsIsRefused) {
    const std::string name = "/" + name_space.prefix() + "area";
    // The object is made by hand with O_EXCL, so open meets one that SharedMapping did not create
    // and whose mode and owner the test controls.
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    auto opened = SharedMapping::open(config());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, MappingError::Kind::Refused);
    EXPECT_EQ(opened.error().message, name + " is open to group or others (mode 0666)");
    // Changing the owner needs root, so the ownership check only runs as root.
    if (::geteuid() == 0) {
        ASSERT_EQ(::fchmod(fd, 0600), 0);
        ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        opened = SharedMapping::open(config());
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind, MappingError::Kind::Refused);
        EXPECT_EQ(opened.error().message, name + " belongs to user 65534, not to this process's user 0");
    }
    ::close(fd);
}

TEST_F(SharedMappingTest, ALockWhoseHolderEndedIsTakenOverOnceAsAbandoned) {
    auto created = SharedMapping::create(config());
    ASSERT_TRUE(created.has_value());
    // The holder ends with the lock held: its guard is moved into storage that is never destroyed.
    alignas(SharedMapping::Guard) unsigned char kept[sizeof(SharedMapping::Guard)];
    std::thread([&] {
        auto guard = created->lock(2);
        ASSERT_TRUE(guard.has_value());
        new (kept) SharedMapping::Guard(std::move(*guard));
    }).join();
    auto taken = created->lock(2);
    ASSERT_TRUE(taken.has_value());
    // The next locker gets the lock and is told its previous holder ended without unlocking it.
    EXPECT_TRUE(taken->abandoned());
    { auto released = std::move(*taken); }
    auto again = created->lock(2);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->abandoned());
}

TEST_F(SharedMappingTest, EventsResetThemselvesAndASecondSetChangesNothing) {
    auto mapping = SharedMapping::create(config());
    ASSERT_TRUE(mapping.has_value());
    // Two sets before any wait: an event does not count sets, so exactly one wait is satisfied.
    ASSERT_TRUE(mapping->set(0).has_value());
    ASSERT_TRUE(mapping->set(0).has_value());
    EXPECT_TRUE(mapping->wait(0, 0ms).has_value());
    const auto start = std::chrono::steady_clock::now();
    // The first wait consumed the event, so this one must block its full 50 ms and fail with
    // TimedOut; the 1 s bound catches a wait that overruns its timeout.
    auto second = mapping->wait(0, 50ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, MappingError::Kind::TimedOut);
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 1s);
    ASSERT_TRUE(mapping->set(1).has_value());
    // Reset clears a set event that nobody waited for, so a zero-timeout wait then fails.
    mapping->reset(1);
    EXPECT_FALSE(mapping->wait(1, 0ms).has_value());
}

TEST_F(SharedMappingTest, AWaiterWakesWhenAnotherThreadSets) {
    auto mapping = SharedMapping::create(config());
    ASSERT_TRUE(mapping.has_value());
    std::thread setter([&] {
        // The delay makes it likely the main thread is already blocked in wait when the event is
        // set.
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(mapping->set(1).has_value());
    });
    EXPECT_TRUE(mapping->wait(1, 5s).has_value());
    setter.join();
}

TEST(MappingConfig, RefusesBadNamesAndRegionsOutsideTheArea) {
    EXPECT_FALSE(MappingConfig::make("", 10).has_value());
    EXPECT_FALSE(MappingConfig::make("a/b", 10).has_value());
    auto made = MappingConfig::make("a", 10);
    ASSERT_TRUE(made.has_value());
    // 8 + 3 = 11 runs past the 10-byte area, while 0 + 10 ends exactly at its end and is accepted.
    auto outside = made->add_lock(8, 3);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().message, "lock region 8 + 3 lies outside the user area of 10 bytes");
    EXPECT_TRUE(made->add_lock(0, 10).has_value());
}

}  // namespace detail_shared_mapping_test
}  // namespace platform
