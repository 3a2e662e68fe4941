#pragma once
// Named shared memory between processes, with its own cross-process locks and events: the
// service creates a mapping and serves through it, a client process opens it by name.
//
// A mapping is a POSIX shared-memory object "/" + system_wide_name(name). It begins with a
// header of fixed-width fields that a 32-bit and a 64-bit process read alike; the user area
// follows it at `header_size`:
//
//   offset  width  field
//        0  u32    magic "TSHM" (0x4D485354 little-endian)
//        4  u32    layout version (2)
//        8  u32    user-area size
//       12  u32    lock count (L)
//       16  u32    event count (E)
//       20  u32    header size (offset of the user area, a multiple of 64)
//       24  u32    ready: 1 once the creator has set up everything else (written last)
//       28  4*W    header words: W u32 words for the transport's own bookkeeping (the state of
//                  the request in the channel, the server's progress), zero at creation, changed
//                  only atomically (header_word())
//    28+4W  36-4W  reserved, zero
//       64  64*L   lock slots: a process-shared robust pthread mutex (bytes 0..47), the guarded
//                  region's offset u32 (48) and length u32 (52) in the user area, reserved (56..63)
//   64+64L  4*E    events: one u32 word each, 1 = set
//
// Only the mapping has a system name; its locks and events live in its header, so an opener
// finds them there. The object is made 0600, and an existing object is used only when it
// belongs to this process's user and grants nothing to group or others: any other local user
// could otherwise drive the service through it.
//
// Locks wait without limit, or up to a time limit where asked. A lock whose holder ended while holding it is taken over: the
// caller gets it with `abandoned` set (the guarded bytes may be half written) and decides.
// Events reset themselves when a wait takes them; setting a set event changes nothing. Waits run
// to an absolute CLOCK_MONOTONIC deadline, so signals and clock changes do not stretch them.
//
// The creator that dropped its mapping with unlink_on_close() set removes the name: unlike a
// Windows mapping, a POSIX one outlives its last user, and a client must not find a dead
// server's mapping. Processes that still have it mapped keep working on the old object.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MappingError {
    enum class Kind {
        InvalidConfig,  // a bad name, a lock outside the user area, too many locks or events
        AlreadyExists,  // create: an object of that name exists
        NotFound,       // open: no object of that name
        Refused,        // an existing object of another user, or open to group or others
        Mismatch,       // an existing object whose header or size differs from the configuration
        TimedOut,       // an event wait ran out
        System,         // a system call failed
    };
    Kind kind;
    int code = 0;  // errno for System
    std::string message;
};

// What a mapping holds: built before creating or opening it.
class MappingConfig {
public:
    static constexpr std::size_t kMaxLocks = 16;
    static constexpr std::size_t kMaxEvents = 16;

    // `name` without the TESSEL_NAMESPACE prefix: non-empty, no "/" and no NUL.
    static std::expected<MappingConfig, MappingError> make(std::string_view name, std::uint32_t user_size);

    // Adds an exclusive lock over [offset, offset + length) of the user area (length 0: a lock
    // that guards no bytes); lock indices count from 0 in the order added.
    std::expected<void, MappingError> add_lock(std::uint32_t offset, std::uint32_t length);
    // Adds an auto-reset event, created clear; indices count from 0 in the order added.
    std::expected<void, MappingError> add_event();

    const std::string& name() const { return name_; }
    std::uint32_t user_size() const { return user_size_; }
    struct Region {
        std::uint32_t offset, length;
        friend bool operator==(const Region&, const Region&) = default;
    };
    const std::vector<Region>& locks() const { return locks_; }
    std::uint32_t events() const { return events_; }

private:
    std::string name_;
    std::uint32_t user_size_ = 0;
    std::vector<Region> locks_;
    std::uint32_t events_ = 0;
};

class SharedMapping {
public:
    // A held lock and the bytes it guards; unlocks when it goes.
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        ~Guard();
        std::span<std::uint8_t> bytes() const { return bytes_; }
        // The previous holder ended while holding the lock.
        bool abandoned() const { return abandoned_; }

    private:
        friend class SharedMapping;
        Guard(void* mutex, std::span<std::uint8_t> bytes, bool abandoned)
            : mutex_(mutex), bytes_(bytes), abandoned_(abandoned) {}
        void* mutex_;
        std::span<std::uint8_t> bytes_;
        bool abandoned_;
    };

    // Makes the object and sets up its header, locks and events. AlreadyExists when the name is
    // taken (nothing is changed then).
    static std::expected<SharedMapping, MappingError> create(const MappingConfig& config);
    // Maps an existing object made with the same configuration (user size, locks, events).
    static std::expected<SharedMapping, MappingError> open(const MappingConfig& config);
    // Removes the name `name` (without the prefix); processes that have the object mapped keep
    // it. Nothing happens when there is no such name.
    static void remove(std::string_view name);

    SharedMapping(SharedMapping&& other) noexcept;
    SharedMapping& operator=(SharedMapping&& other) noexcept;
    ~SharedMapping();  // unmaps; removes the name too when unlink_on_close() was called
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    // The name is removed from the system when this object goes.
    void unlink_on_close() { unlink_ = true; }
    // False for an object moved from.
    bool mapped() const { return base_ != nullptr; }

    // Header word `index` (< kHeaderWords), shared by every process that maps the object: the
    // word lies outside the user area, so no user-area layout has to make room for it.
    static constexpr std::size_t kHeaderWords = 2;
    std::atomic_ref<std::uint32_t> header_word(std::size_t index) const;

    // The system name ("/" + prefixed name).
    const std::string& system_name() const { return system_name_; }
    std::uint32_t user_size() const { return user_size_; }
    // The length of lock `index`'s region, or an error text naming both sizes when it is
    // shorter than `needed`.
    std::expected<void, MappingError> region_holds(std::size_t index, std::uint32_t needed) const;

    // Waits without limit for lock `index` (< the configured count).
    std::expected<Guard, MappingError> lock(std::size_t index);
    // Waits at most `timeout` for lock `index` (0: only tries); TimedOut when it stays held.
    std::expected<Guard, MappingError> lock(std::size_t index, std::chrono::milliseconds timeout);

    // Event `index` (< the configured count).
    std::expected<void, MappingError> set(std::size_t index);
    void reset(std::size_t index);
    // Takes the event when it is set or becomes set within `timeout`; TimedOut otherwise.
    std::expected<void, MappingError> wait(std::size_t index, std::chrono::milliseconds timeout);

private:
    SharedMapping() = default;
    void close();
    std::expected<Guard, MappingError> take_lock(std::size_t index, std::optional<std::chrono::milliseconds> timeout);
    std::uint32_t* event_word(std::size_t index) const;

    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t header_size_ = 0;
    std::uint32_t user_size_ = 0;
    std::vector<MappingConfig::Region> locks_;
    std::uint32_t events_ = 0;
    std::string system_name_;
    bool unlink_ = false;
};

}  // namespace platform
