#pragma once
// Serves an Emulator over a pseudo-terminal: the slave side, reached through a symbolic link,
// plays the register's serial port.
//
// With a baud rate the server keeps the pace of a real line of that rate (10 bits a byte): it
// acts on a request only once its bytes would have arrived, and sends no answer byte earlier than
// the line could carry it. Like a UART with a small FIFO it hands bytes over a few at a time.
//
// The line can vanish (a fault with `vanish`, a vanish request on the control socket): the pty is
// closed and the link removed, and after a while a new pty serves behind the same link path, the
// register's state untouched. With a control socket (control.hpp) the server also streams events.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kkt_emulator/control.hpp"
#include "kkt_emulator/emulator.hpp"

namespace kkt_emulator {

struct ServerOptions {
    std::filesystem::path link;  // made a symbolic link to the pty's slave; replaced if it is one
    std::uint32_t baud = 0;      // 0: no pacing
    std::optional<std::filesystem::path> state_file;  // saved after every change of state
    // false: the state file is written only when the program ends (a long day's archive makes
    // every save a rewrite of megabytes)
    bool save_every_change = true;
    std::optional<std::filesystem::path> control;     // the control socket's path
};

class PtyServer {
public:
    // Opens the pty and makes the link. `emulator` must outlive the server.
    static std::expected<std::unique_ptr<PtyServer>, std::string> create(ServerOptions options, Emulator& emulator);
    // Removes the link and closes the pty.
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Serves until `stop_fd` becomes readable. Fails only when the pty does.
    std::expected<void, std::string> serve(int stop_fd);

    const std::filesystem::path& link() const { return options_.link; }

    // Closes the pty and removes the link at once; after `time` a new pty serves behind the link.
    // Queued answer bytes are lost. Call it from the serving thread (or before serve()).
    void vanish(std::chrono::milliseconds time);

private:
    using Clock = std::chrono::steady_clock;
    struct ScheduledByte {
        Clock::time_point due;  // when the line has carried it
        std::uint8_t byte;
        bool hand_over;  // the last of a group written together
        // On the last byte of an answer: the request it answers.
        std::optional<std::pair<std::uint16_t, std::uint16_t>> answers;
    };
    // A vanish asked for by a request's fault: once its answer is out and read.
    struct VanishAfterAnswer {
        std::chrono::milliseconds time;
        Clock::time_point give_up;  // vanish then even if the client has not read it all
        bool answered;              // there is an answer to wait for
        bool seen_unread = false;   // the answer was seen waiting in the slave's queue
        std::optional<Clock::time_point> written{};
    };

    PtyServer(ServerOptions options, Emulator& emulator);
    std::expected<void, std::string> open_line();
    void close_line();
    void schedule(const std::vector<Output>& outputs, Clock::time_point ready);
    // The due time of the next group to write.
    Clock::time_point next_hand_over() const;
    std::expected<void, std::string> write_due_bytes();
    void save_state_if_changed();
    // Hands the emulator's events to the control socket, acting on vanish requests.
    void take_emulator_events();
    void publish(const std::vector<Event>& events);
    std::expected<void, std::string> perform(const control::Request& request);
    // Whether the answer a vanish waits for has gone out and been read.
    bool answer_read();

    ServerOptions options_;
    Emulator& emulator_;
    int master_ = -1;
    int slave_ = -1;  // held open so the pty lives while clients come and go
    Clock::duration byte_time_{};
    Clock::time_point input_done_{};  // when the last received byte would have arrived
    std::deque<ScheduledByte> pending_;
    std::unique_ptr<control::ControlSocket> control_;
    std::optional<Clock::time_point> back_at_;  // set while the line is gone
    std::optional<VanishAfterAnswer> vanish_after_answer_;
};

// A server on its own thread, for tests: started fresh, stopped and joined on destruction.
class BackgroundServer {
public:
    static std::expected<std::unique_ptr<BackgroundServer>, std::string> start(ServerOptions options,
                                                                               State state = {});
    ~BackgroundServer();

    Emulator& emulator() { return emulator_; }
    const std::filesystem::path& link() const { return server_->link(); }
    // Stops serving and closes the pty (clients see the line hang up).
    void stop();

private:
    explicit BackgroundServer(State state) : emulator_(std::move(state)) {}

    Emulator emulator_;
    std::unique_ptr<PtyServer> server_;
    int stop_fd_ = -1;
    std::thread thread_;
};

}  // namespace kkt_emulator
