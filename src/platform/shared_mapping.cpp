/*
 * Lays out a named POSIX shared-memory object and gives several processes locks and events inside
 * it. MappingConfig holds the name, the user-area size, the lock regions and the event count, and
 * both create() and open() derive the header size from it. create() makes the object exclusively,
 * sizes and maps it, sets up a robust process-shared mutex in each lock slot and writes the
 * header, storing `ready` last. open() checks ownership and size and then compares every header
 * field and lock slot with the same configuration. Locks come back as Guards that unlock when
 * destroyed, and events are futex words that a wait resets as it takes them.
 */
#include "platform/shared_mapping.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/named_lock.hpp"

namespace platform {
namespace detail_shared_mapping {

// The header's fixed part; the offsets are part of the format (see the header file).
struct Header {
    std::uint32_t magic;
    std::uint32_t layout_version;
    std::uint32_t user_size;
    std::uint32_t lock_count;
    std::uint32_t event_count;
    std::uint32_t header_size;
    // Stored last by create() with release order and loaded by open() with acquire order, so an
    // opener never trusts a header that is still being filled in.
    std::uint32_t ready;
    // Reached only through header_word(), which clamps the index to this array.
    std::uint32_t words[SharedMapping::kHeaderWords];
    // With two header words, this is 7 fields (28 bytes) plus 2 words (8) plus 7 reserved words
    // (28), which makes 64 bytes.
    std::uint32_t reserved[9 - SharedMapping::kHeaderWords];
};
static_assert(offsetof(Header, magic) == 0);
static_assert(offsetof(Header, layout_version) == 4);
static_assert(offsetof(Header, user_size) == 8);
static_assert(offsetof(Header, lock_count) == 12);
static_assert(offsetof(Header, event_count) == 16);
static_assert(offsetof(Header, header_size) == 20);
static_assert(offsetof(Header, ready) == 24);
static_assert(offsetof(Header, words) == 28);
// Pins the struct to the documented offsets, so a field change fails to compile rather than giving
// two builds different layouts.
static_assert(sizeof(Header) == 64);

struct LockSlot {
    // Raw, 8-aligned storage for a pthread_mutex_t. The static_assert below checks that the
    // platform's mutex fits in these 48 bytes.
    alignas(8) unsigned char mutex[48];
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t reserved[2];
};
static_assert(offsetof(LockSlot, mutex) == 0);
static_assert(offsetof(LockSlot, offset) == 48);
static_assert(offsetof(LockSlot, length) == 52);
static_assert(sizeof(LockSlot) == 64);
static_assert(sizeof(pthread_mutex_t) <= sizeof(LockSlot::mutex));

// open() compares the first header word with this value and refuses any other object.
constexpr std::uint32_t kMagic = 0x4D485354;  // "TSHM"
// 2: the header words (a mapping of layout 1 is refused, so an add-in and a service of
// different builds fail to meet instead of half following each other's exchange).
constexpr std::uint32_t kLayoutVersion = 2;
constexpr std::uint32_t kReady = 1;

// Rounds the fixed header, the lock slots and the event words up to a multiple of 64. For example,
// 2 locks and 3 events give 64 + 128 + 12 = 204 bytes, which rounds up to 256. create() and open()
// both call this with the configuration, so they agree on where the user area starts.
std::uint32_t header_size_for(std::size_t locks, std::size_t events) {
    const std::size_t raw = sizeof(Header) + locks * sizeof(LockSlot) + events * sizeof(std::uint32_t);
    // With at most 16 locks and 16 events the raw size stays at or below 1152 bytes, so the cast
    // cannot lose bits.
    return static_cast<std::uint32_t>((raw + 63) / 64 * 64);
}

// Code 0 marks an error that did not come from a system call.
MappingError mapping_error(MappingError::Kind kind, std::string message) { return {kind, 0, std::move(message)}; }

// The message joins the caller's text with the generic-category text for the errno value.
MappingError mapping_system_error(int code, std::string_view what) {
    return {MappingError::Kind::System, code,
            std::string(what) + ": " + std::error_code(code, std::generic_category()).message()};
}

bool valid_mapping_name(std::string_view name) {
    // The explicit length 2 is needed because a plain "\0/" literal would give an empty view and
    // match nothing. With it, both NUL and '/' are searched for.
    return !name.empty() && name.find_first_of(std::string_view("\0/", 2)) == std::string_view::npos;
}

// The prefixed name is validated again, since the prefix could bring in a '/' or NUL that the
// caller's name did not have. The leading "/" is the form shm_open takes.
std::expected<std::string, MappingError> system_name_of(const std::string& name) {
    const std::string full = system_wide_name(name);
    if (!valid_mapping_name(full)) return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig, "invalid name prefix in TESSEL_NAMESPACE"));
    return "/" + full;
}

// Lock slots follow the 64-byte header, so slot i starts at byte 64 + 64·i. There is no bounds
// check here, and callers check the index first.
LockSlot* lock_slot(std::uint8_t* base, std::size_t index) {
    return reinterpret_cast<LockSlot*>(base + sizeof(Header) + index * sizeof(LockSlot));
}

pthread_mutex_t* mutex_of(std::uint8_t* base, std::size_t index) {
    return reinterpret_cast<pthread_mutex_t*>(lock_slot(base, index)->mutex);
}

// Builds an absolute CLOCK_MONOTONIC time. A negative timeout is clamped to 0, which gives a
// deadline of now. Example: now = 10 s + 900 ms and timeout = 250 ms give tv_nsec = 1.15e9, which
// carries into 11 s + 150 ms.
timespec deadline_after(std::chrono::milliseconds timeout) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = std::max<std::int64_t>(timeout.count(), 0);
    timespec at{};
    at.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000);
    at.tv_nsec = now.tv_nsec + static_cast<long>(ms % 1000) * 1'000'000L;
    if (at.tv_nsec >= 1'000'000'000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1'000'000'000L;
    }
    return at;
}

// Who may use an existing object: its owner alone.
std::expected<void, MappingError> check_owner(int fd, const std::string& system_name) {
    struct stat st {};
    // The owner and the mode are read from the open descriptor, so they describe the object that
    // will actually be mapped.
    if (::fstat(fd, &st) != 0) return std::unexpected(mapping_system_error(errno, "cannot inspect " + system_name));
    if (st.st_uid != ::geteuid())
        return std::unexpected(mapping_error(MappingError::Kind::Refused,
                                     system_name + " belongs to user " + std::to_string(st.st_uid) +
                                         ", not to this process's user " + std::to_string(::geteuid())));
    // Any group or other bit refuses the object. A mode of 0640, for example, fails with the text
    // "mode 0640".
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::unexpected(mapping_error(MappingError::Kind::Refused,
                                     system_name + " is open to group or others (mode " + mode + ")"));
    }
    return {};
}

}  // namespace detail_shared_mapping

using namespace detail_shared_mapping;

// ---- MappingConfig ------------------------------------------------------------------------

std::expected<MappingConfig, MappingError> MappingConfig::make(std::string_view name, std::uint32_t user_size) {
    // Only the name is checked here. Any user size, including 0, is accepted.
    if (!valid_mapping_name(name))
        return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig, "invalid mapping name \"" + std::string(name) + "\""));
    MappingConfig config;
    config.name_ = std::string(name);
    config.user_size_ = user_size;
    return config;
}

std::expected<void, MappingError> MappingConfig::add_lock(std::uint32_t offset, std::uint32_t length) {
    // The count limit is checked before the region, so a seventeenth lock is refused even when its
    // region is valid.
    if (locks_.size() == kMaxLocks)
        return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig, "more than " + std::to_string(kMaxLocks) + " locks"));
    // The sum is taken in 64 bits so it cannot wrap. For example, offset 0xFFFFFFFF with length 2
    // would wrap to 1 in 32 bits and pass.
    if (std::uint64_t{offset} + length > user_size_)
        return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig,
                                     "lock region " + std::to_string(offset) + " + " + std::to_string(length) +
                                         " lies outside the user area of " + std::to_string(user_size_) + " bytes"));
    locks_.push_back({offset, length});
    return {};
}

std::expected<void, MappingError> MappingConfig::add_event() {
    if (events_ == kMaxEvents)
        return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig, "more than " + std::to_string(kMaxEvents) + " events"));
    ++events_;
    return {};
}

// ---- SharedMapping ------------------------------------------------------------------------

std::expected<SharedMapping, MappingError> SharedMapping::create(const MappingConfig& config) {
    auto name = system_name_of(config.name());
    if (!name) return std::unexpected(name.error());
    const std::uint32_t header_size = header_size_for(config.locks().size(), config.events());
    const std::size_t size = std::size_t{header_size} + config.user_size();

    // O_EXCL refuses an existing object instead of reusing or resetting it, so an EEXIST failure
    // leaves the other object untouched.
    const int fd = ::shm_open(name->c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return std::unexpected(mapping_error(MappingError::Kind::AlreadyExists, *name + " already exists"));
        return std::unexpected(mapping_system_error(errno, "cannot create " + *name));
    }
    // Until the object is mapped, any failure closes the descriptor and removes the new name, so a
    // failed create leaves no object behind.
    auto fail = [&](int code, std::string_view what) {
        ::close(fd);
        ::shm_unlink(name->c_str());
        return std::unexpected(mapping_system_error(code, what));
    };
    // The umask may have taken bits the owner needs; nothing beyond the owner's is ever given.
    if (::fchmod(fd, 0600) != 0) return fail(errno, "cannot set the mode of " + *name);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(errno, "cannot size " + *name);
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return fail(errno, "cannot map " + *name);
    ::close(fd);

    // From here the mapping owns the view, so any early return unmaps it through the destructor.
    SharedMapping mapping;
    mapping.base_ = static_cast<std::uint8_t*>(view);
    mapping.size_ = size;
    mapping.header_size_ = header_size;
    mapping.user_size_ = config.user_size();
    mapping.locks_ = config.locks();
    mapping.events_ = config.events();
    mapping.system_name_ = *name;

    // The object is zero-filled by ftruncate: events start clear.
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    // Each slot gets its region bounds and a mutex. The mutex is process-shared so other processes
    // can lock it, and robust so the death of a holder shows up as EOWNERDEAD rather than a lock
    // that is never released.
    for (std::size_t i = 0; i < mapping.locks_.size(); ++i) {
        LockSlot* slot = lock_slot(mapping.base_, i);
        slot->offset = mapping.locks_[i].offset;
        slot->length = mapping.locks_[i].length;
        if (const int code = ::pthread_mutex_init(mutex_of(mapping.base_, i), &attributes); code != 0) {
            ::pthread_mutexattr_destroy(&attributes);
            // Marks the object for removal, so destroying `mapping` on return both unmaps it and
            // removes the name.
            mapping.unlink_on_close();
            return std::unexpected(mapping_system_error(code, "cannot set up lock " + std::to_string(i) + " of " + *name));
        }
    }
    ::pthread_mutexattr_destroy(&attributes);

    // The header fields are written only after every mutex is initialized, and `ready` is stored
    // after them.
    auto* header = reinterpret_cast<Header*>(mapping.base_);
    header->magic = kMagic;
    header->layout_version = kLayoutVersion;
    header->user_size = mapping.user_size_;
    header->lock_count = static_cast<std::uint32_t>(mapping.locks_.size());
    header->event_count = mapping.events_;
    header->header_size = header_size;
    // Pairs with the acquire load in open(). An opener that reads 1 also sees the header fields
    // and the mutex setup written before this store.
    std::atomic_ref(header->ready).store(kReady, std::memory_order_release);
    return mapping;
}

std::expected<SharedMapping, MappingError> SharedMapping::open(const MappingConfig& config) {
    auto name = system_name_of(config.name());
    if (!name) return std::unexpected(name.error());
    // There is no O_CREAT, so a missing object fails with ENOENT and is reported as NotFound.
    const int fd = ::shm_open(name->c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT) return std::unexpected(mapping_error(MappingError::Kind::NotFound, *name + " does not exist"));
        return std::unexpected(mapping_system_error(errno, "cannot open " + *name));
    }
    // The object is refused before anything is mapped when another user owns it or it grants group
    // or other access.
    if (auto owner = check_owner(fd, *name); !owner) {
        ::close(fd);
        return std::unexpected(owner.error());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(mapping_system_error(code, "cannot inspect " + *name));
    }
    const std::uint32_t header_size = header_size_for(config.locks().size(), config.events());
    const std::size_t expected_size = std::size_t{header_size} + config.user_size();
    // The object must have exactly the size the configuration implies. For example, 2 locks, 3
    // events and a 1000-byte user area mean 256 + 1000 = 1256 bytes. This check also stops mmap
    // from covering more than the object holds.
    if (static_cast<std::uint64_t>(st.st_size) != expected_size) {
        ::close(fd);
        return std::unexpected(mapping_error(MappingError::Kind::Mismatch,
                                     *name + " holds " + std::to_string(st.st_size) + " bytes, expected " +
                                         std::to_string(expected_size)));
    }
    void* view = ::mmap(nullptr, expected_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is saved before close(), which may overwrite it.
    const int map_error = errno;
    ::close(fd);
    if (view == MAP_FAILED) return std::unexpected(mapping_system_error(map_error, "cannot map " + *name));

    // Any early return below destroys this mapping, which unmaps the view but never removes the
    // name, because `unlink_` is still false.
    SharedMapping mapping;
    mapping.base_ = static_cast<std::uint8_t*>(view);
    mapping.size_ = expected_size;
    mapping.system_name_ = *name;

    const auto* header = reinterpret_cast<const Header*>(mapping.base_);
    auto mismatch = [&](std::string what) {
        return std::unexpected(mapping_error(MappingError::Kind::Mismatch, *name + ": " + what));
    };
    // `ready` is checked first, because while it is unset the remaining fields may be incomplete.
    // The const_cast is needed because atomic_ref takes a non-const reference.
    if (std::atomic_ref(const_cast<std::uint32_t&>(header->ready)).load(std::memory_order_acquire) != kReady)
        return mismatch("not set up by its creator");
    if (header->magic != kMagic) return mismatch("not a mapping of this system");
    if (header->layout_version != kLayoutVersion)
        return mismatch("layout version " + std::to_string(header->layout_version) + ", expected " +
                        std::to_string(kLayoutVersion));
    // The stored header size is compared as well, so a differently padded header is refused even
    // when the counts match.
    if (header->user_size != config.user_size() || header->lock_count != config.locks().size() ||
        header->event_count != config.events() || header->header_size != header_size)
        return mismatch("user area " + std::to_string(header->user_size) + " bytes with " +
                        std::to_string(header->lock_count) + " locks and " + std::to_string(header->event_count) +
                        " events, expected " + std::to_string(config.user_size()) + " bytes with " +
                        std::to_string(config.locks().size()) + " locks and " + std::to_string(config.events()) +
                        " events");
    // Regions are compared slot by slot in order, so lock index i guards the same bytes in every
    // process.
    for (std::size_t i = 0; i < config.locks().size(); ++i) {
        const LockSlot* slot = lock_slot(mapping.base_, i);
        if (slot->offset != config.locks()[i].offset || slot->length != config.locks()[i].length)
            return mismatch("lock " + std::to_string(i) + " guards " + std::to_string(slot->offset) + " + " +
                            std::to_string(slot->length) + ", expected " + std::to_string(config.locks()[i].offset) +
                            " + " + std::to_string(config.locks()[i].length));
    }
    // The configuration fields are copied only after every check has passed.
    mapping.header_size_ = header_size;
    mapping.user_size_ = config.user_size();
    mapping.locks_ = config.locks();
    mapping.events_ = config.events();
    return mapping;
}

void SharedMapping::remove(std::string_view name) {
    // An invalid prefix removes nothing. A failure of shm_unlink, such as a missing name, is
    // ignored.
    if (auto system_name = system_name_of(std::string(name))) ::shm_unlink(system_name->c_str());
}

// The moved-from object keeps a null base and a false `unlink_`, so its destructor neither unmaps
// nor removes the name.
SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      header_size_(other.header_size_),
      user_size_(other.user_size_),
      locks_(std::move(other.locks_)),
      events_(other.events_),
      system_name_(std::move(other.system_name_)),
      unlink_(std::exchange(other.unlink_, false)) {}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
    if (this != &other) {
        // This object's own view (and its name, if marked) is released before it takes over the
        // other's.
        close();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        header_size_ = other.header_size_;
        user_size_ = other.user_size_;
        locks_ = std::move(other.locks_);
        events_ = other.events_;
        system_name_ = std::move(other.system_name_);
        unlink_ = std::exchange(other.unlink_, false);
    }
    return *this;
}

SharedMapping::~SharedMapping() { close(); }

void SharedMapping::close() {
    // The name is removed before the view is unmapped. Clearing `unlink_` and `base_` makes a
    // second close() do nothing.
    if (unlink_ && !system_name_.empty()) ::shm_unlink(system_name_.c_str());
    unlink_ = false;
    if (base_) ::munmap(base_, size_);
    base_ = nullptr;
}

std::expected<void, MappingError> SharedMapping::region_holds(std::size_t index, std::uint32_t needed) const {
    if (index >= locks_.size())
        return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig, "no lock " + std::to_string(index)));
    // The index is checked first, so an unknown lock reports InvalidConfig rather than a size
    // mismatch.
    if (locks_[index].length < needed)
        return std::unexpected(mapping_error(MappingError::Kind::Mismatch,
                                     "region " + std::to_string(index) + " holds " + std::to_string(locks_[index].length) +
                                         " bytes, expected " + std::to_string(needed) + " bytes"));
    return {};
}

std::expected<SharedMapping::Guard, MappingError> SharedMapping::lock(std::size_t index) {
    return take_lock(index, std::nullopt);
}

std::expected<SharedMapping::Guard, MappingError> SharedMapping::lock(std::size_t index,
                                                                      std::chrono::milliseconds timeout) {
    return take_lock(index, timeout);
}

std::expected<SharedMapping::Guard, MappingError> SharedMapping::take_lock(
    std::size_t index, std::optional<std::chrono::milliseconds> timeout) {
    if (index >= locks_.size())
        return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig, "no lock " + std::to_string(index)));
    pthread_mutex_t* mutex = mutex_of(base_, index);
    // The guarded bytes start at the user area plus the region offset, and a region of length 0
    // gives an empty span.
    const std::span<std::uint8_t> bytes(base_ + header_size_ + locks_[index].offset, locks_[index].length);
    int code = 0;
    // With no timeout the call waits without limit. A timeout of 0 or less tries once, and its
    // EBUSY is turned into ETIMEDOUT so both cases report TimedOut.
    if (!timeout) {
        code = ::pthread_mutex_lock(mutex);
    } else if (timeout->count() <= 0) {
        code = ::pthread_mutex_trylock(mutex);
        if (code == EBUSY) code = ETIMEDOUT;
    } else {
        const timespec deadline = deadline_after(*timeout);
        // The absolute monotonic deadline means a retry inside the library does not restart the
        // wait.
        code = ::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    }
    // `abandoned` is false here because the lock was taken normally.
    if (code == 0) return Guard(mutex, bytes, false);
    if (code == ETIMEDOUT)
        return std::unexpected(mapping_error(MappingError::Kind::TimedOut, "lock " + std::to_string(index) + " of " +
                                                                               system_name_ + " was held for " +
                                                                               std::to_string(timeout->count()) + " ms"));
    if (code == EOWNERDEAD) {
        // Made usable again at once, so the lock never ends unrecoverable; the caller hears that
        // the bytes may be half written.
        ::pthread_mutex_consistent(mutex);
        // `abandoned` tells the caller that the guarded bytes may be half written.
        return Guard(mutex, bytes, true);
    }
    return std::unexpected(mapping_system_error(code, "cannot take lock " + std::to_string(index) + " of " + system_name_));
}

// The moved-from Guard is left with a null mutex, so its destructor does not unlock.
SharedMapping::Guard::Guard(Guard&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)), bytes_(other.bytes_), abandoned_(other.abandoned_) {}

SharedMapping::Guard::~Guard() {
    if (mutex_) ::pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex_));
}

std::atomic_ref<std::uint32_t> SharedMapping::header_word(std::size_t index) const {
    auto* header = reinterpret_cast<Header*>(base_);
    // An out-of-range index is clamped to the last word. With two header words, index 5 reads word
    // 1.
    return std::atomic_ref<std::uint32_t>(header->words[std::min(index, kHeaderWords - 1)]);
}

std::uint32_t* SharedMapping::event_word(std::size_t index) const {
    // Event words follow the lock slots, so event i lies at 64 + 64·L + 4·i. With 2 locks, event 1
    // is at byte 196.
    return reinterpret_cast<std::uint32_t*>(base_ + sizeof(Header) + locks_.size() * sizeof(LockSlot) +
                                            index * sizeof(std::uint32_t));
}

std::expected<void, MappingError> SharedMapping::set(std::size_t index) {
    if (index >= events_) return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig, "no event " + std::to_string(index)));
    std::uint32_t* word = event_word(index);
    // The word is stored before the wake. A waiter that has not yet slept then finds it non-zero,
    // gets EAGAIN from its futex call and does not miss the set.
    std::atomic_ref(*word).store(1, std::memory_order_seq_cst);
    // A shared futex: the waiters are in other processes.
    if (::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0) < 0)
        return std::unexpected(mapping_system_error(errno, "cannot set event " + std::to_string(index) + " of " + system_name_));
    return {};
}

void SharedMapping::reset(std::size_t index) {
    // An out-of-range index is ignored here, whereas set() and wait() report it.
    if (index < events_) std::atomic_ref(*event_word(index)).store(0, std::memory_order_seq_cst);
}

std::expected<void, MappingError> SharedMapping::wait(std::size_t index, std::chrono::milliseconds timeout) {
    if (index >= events_) return std::unexpected(mapping_error(MappingError::Kind::InvalidConfig, "no event " + std::to_string(index)));
    std::uint32_t* word = event_word(index);
    std::atomic_ref event(*word);
    // The deadline is computed once, so retries after EINTR or wakeups that lose the race do not
    // extend the total wait.
    const timespec deadline = deadline_after(timeout);
    for (;;) {
        std::uint32_t set = 1;
        // The 1-to-0 exchange is the auto-reset: exactly one waiter takes each set.
        if (event.compare_exchange_strong(set, 0, std::memory_order_acq_rel)) return {};
        // Sleeps only while the word is still 0; the deadline is absolute on CLOCK_MONOTONIC.
        if (::syscall(SYS_futex, word, FUTEX_WAIT_BITSET, 0, &deadline, nullptr, FUTEX_BITSET_MATCH_ANY) == 0) continue;
        // EAGAIN means the word was no longer 0 when the kernel checked it, so the loop retries
        // the exchange. EINTR means a signal interrupted the sleep before the deadline.
        if (errno == EAGAIN || errno == EINTR) continue;
        if (errno == ETIMEDOUT) {
            // One last attempt catches a set that landed just as the deadline passed.
            set = 1;
            if (event.compare_exchange_strong(set, 0, std::memory_order_acq_rel)) return {};
            return std::unexpected(mapping_error(MappingError::Kind::TimedOut,
                                         "event " + std::to_string(index) + " of " + system_name_ + " was not set within " +
                                             std::to_string(timeout.count()) + " ms"));
        }
        return std::unexpected(mapping_system_error(errno, "cannot wait for event " + std::to_string(index) + " of " + system_name_));
    }
}

}  // namespace platform
