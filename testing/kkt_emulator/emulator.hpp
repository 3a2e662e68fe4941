#pragma once
// The emulated register: bytes from the line in, bytes for the line out.
//
// It answers every intact request frame under the request's frame id by running the command's
// handler; a damaged request gets reply class 0x02, the repeat request 0x0001 gets the last
// answer again, the reboot gets nothing. Faults injected by tests change the next answers.
// Thread-safe: a server thread feeds it while a test injects faults and reads the log.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/line_frames.hpp"
#include "kkt_emulator/state.hpp"

namespace kkt_emulator {

enum class FaultKind {
    none,             // answer as usual
    busy,             // reply class 0x01; the command is not run
    damaged_request,  // reply class 0x02 under `frame_id`, as if the request came damaged
    id_out_of_step,   // reply class 0x25 with `frame_id` as payload (none with `empty_payload`)
    foreign_id,       // the answer under frame id `frame_id`
    bad_crc,          // the answer with a wrong CRC (a repeat request gets it intact)
    short_frame,      // the answer cut to 7 body bytes
    bad_length,       // the answer with a length field one too high
    reply,            // `reply` instead of running the command
    silence,          // no answer; the command is not run
    lost_answer,      // the command is run, its answer never sent (a repeat request gets it)
    trickle,          // the answer one byte at a time, `time` apart
    two_frames,       // the answer and a busy frame right behind it, in one write
    delay,            // the answer after `time`
    answer_reboot,    // answer even the reboot (which expects none), after `time`
    other_document,   // the command run as if its request named document `document` (its first four
                      // payload bytes): a document read answers with another stored document
};

struct Fault {
    FaultKind kind;
    std::uint16_t frame_id = 0;
    std::chrono::milliseconds time{0};
    bool empty_payload = false;
    AnswerFrame reply{};  // for FaultKind::reply: class, code and payload (the id is the request's)
    // The line vanishes for this long once the request that took the fault is dealt with (a
    // server acts on it; the emulator only reports it).
    std::optional<std::chrono::milliseconds> vanish{};
    std::uint32_t document = 0;  // for FaultKind::other_document
};

// What the register did, for a watcher of the emulator program. The emulator makes the first
// three; a server serving it adds what happens on its line.
struct Event {
    enum class Kind {
        request,     // an intact request frame arrived: `command`, `frame_id`
        registered,  // that request's command made the drive register document `number`
        vanish,      // the fault the request took asks the line to vanish for `time`
        answered,    // the answer to request `command`, `frame_id` has gone out whole
        vanished,    // the line is gone
        back,        // a new line serves
    };
    Kind kind;
    std::uint16_t command = 0;
    std::uint16_t frame_id = 0;
    std::uint32_t number = 0;
    std::chrono::milliseconds time{0};

    friend bool operator==(const Event&, const Event&) = default;
};

// Bytes to send, and how.
struct Output {
    Bytes bytes;
    std::chrono::milliseconds delay{0};     // before the first byte
    std::chrono::milliseconds byte_gap{0};  // between bytes; 0: all at once
    // The answer to an intact request: its command and frame id (for a server's events).
    std::optional<std::pair<std::uint16_t, std::uint16_t>> answers{};
};

class Emulator {
public:
    explicit Emulator(State state = {}, CommandTable commands = CommandTable::standard());

    // Bytes from the line; what the register sends back, in order.
    std::vector<Output> receive(std::span<const std::uint8_t> bytes);

    // Queued; every intact request frame (repeat requests too) takes the next fault.
    void inject(Fault fault);
    // Queued for the requests of `command` alone: the next of them takes the first such fault, and
    // leaves the queue of inject() as it is. Other commands pass by it.
    void inject_for(std::uint16_t command, Fault fault);
    // Drops every queued fault.
    void clear_faults();
    // Runs `change` on the register's state under the emulator's lock, between requests; the
    // change counts as a change of state (a state file gets it).
    void edit(const std::function<void(State&)>& change);
    // The intact request frames received so far, in order.
    std::vector<RequestFrame> received() const;
    // How many request frames arrived damaged.
    std::size_t damaged_requests() const;

    State state() const;
    // True once after a command changed the state (for saving it).
    bool take_state_changed();

    // Starts keeping events; take_events() hands over those kept since the last call.
    void keep_events();
    std::vector<Event> take_events();
    // Forgets half-received bytes and the answer a repeat request would get: a new line.
    void reset_line();

private:
    std::vector<Output> answer(const RequestFrame& request);
    std::vector<Output> answer_with(const RequestFrame& request, const Fault& fault);
    Output framed(const AnswerFrame& answer, Damage damage = Damage::none);

    mutable std::mutex mutex_;
    State state_;
    CommandTable commands_;
    LineReader reader_;
    std::deque<Fault> faults_;
    std::deque<std::pair<std::uint16_t, Fault>> aimed_faults_;  // by command
    std::vector<RequestFrame> received_;
    std::size_t damaged_ = 0;
    std::uint16_t last_frame_id_ = 0;
    std::optional<AnswerFrame> last_answer_;
    bool state_changed_ = false;
    bool keep_events_ = false;
    std::vector<Event> events_;
};

}  // namespace kkt_emulator
