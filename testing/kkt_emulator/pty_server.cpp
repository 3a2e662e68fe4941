/*
 * Runs an Emulator behind a pseudo-terminal: create opens the pty, links its slave name and
 * optionally listens on a control socket, then serve loops on ppoll over the master, the stop
 * descriptor and the control socket's descriptors. Bytes read from the master go to the emulator,
 * and its outputs are queued byte by byte in pending_ with due times spaced by byte_time_;
 * write_due_bytes hands them to the master once a group is due. A vanish closes the pty, drops the
 * queue and the input pacing, and serve reopens the line once back_at_ passes. BackgroundServer
 * runs serve on its own thread and ends it by writing to an eventfd.
 */
#include "kkt_emulator/pty_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

namespace kkt_emulator {

namespace {

// Reads errno as it is now, so call it right after the failing call and before anything else that
// may set errno.
std::string errno_text(std::string_view what) {
    return std::string(what) + ": " + std::error_code(errno, std::generic_category()).message();
}

}  // namespace

// The line is opened before the control socket; if the socket fails, the unique_ptr destroys the
// server, whose destructor closes the pty and removes the link again.
std::expected<std::unique_ptr<PtyServer>, std::string> PtyServer::create(ServerOptions options, Emulator& emulator) {
    std::unique_ptr<PtyServer> server(new PtyServer(std::move(options), emulator));
    if (auto opened = server->open_line(); !opened) return std::unexpected(opened.error());
    if (server->options_.control) {
        auto control = control::ControlSocket::listen(*server->options_.control);
        if (!control) return std::unexpected(control.error());
        server->control_ = std::move(*control);
    }
    return server;
}

PtyServer::PtyServer(ServerOptions options, Emulator& emulator) : options_(std::move(options)), emulator_(emulator) {
    if (options_.baud > 0) {
        // Ten bits a byte in nanoseconds: at 115200 baud, 10'000'000'000 / 115200 gives 86805 ns,
        // about 86.8 µs. With baud 0 it stays zero and no byte waits.
        byte_time_ = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / options_.baud));
    }
    emulator_.keep_events();
}

PtyServer::~PtyServer() { close_line(); }

std::expected<void, std::string> PtyServer::open_line() {
    int master = -1;
    int slave = -1;
    std::array<char, 256> slave_name{};
    // Raw mode keeps the slave's line discipline from echoing or editing the bytes, and a
    // nonblocking master lets the reads and writes in serve return EAGAIN instead of stalling the
    // loop.
    if (::openpty(&master, &slave, slave_name.data(), nullptr, nullptr) != 0) return std::unexpected(errno_text("openpty"));
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);

    std::error_code ec;
    // Only an existing symbolic link is replaced; any other file at the path makes create_symlink
    // fail and create return its error.
    if (std::filesystem::is_symlink(options_.link, ec)) std::filesystem::remove(options_.link, ec);
    std::filesystem::create_symlink(slave_name.data(), options_.link, ec);
    if (ec) {
        ::close(master);
        ::close(slave);
        return std::unexpected("cannot link " + options_.link.string() + ": " + ec.message());
    }
    master_ = master;
    slave_ = slave;
    return {};
}

void PtyServer::close_line() {
    if (master_ < 0) return;
    std::error_code ec;
    std::filesystem::remove(options_.link, ec);
    ::close(master_);
    ::close(slave_);
    // A negative master_ marks the line gone, so a second close_line, as in the destructor after a
    // vanish, does nothing.
    master_ = slave_ = -1;
}

void PtyServer::vanish(std::chrono::milliseconds time) {
    // An after-answer vanish still waiting is dropped, so it cannot fire a second time.
    vanish_after_answer_.reset();
    back_at_ = Clock::now() + time;
    if (master_ < 0) return;  // gone already: only later back
    close_line();
    pending_.clear();
    // Pacing of the next request starts from when the new line receives it, not from the old
    // line's input.
    input_done_ = {};
    emulator_.reset_line();
    publish({{Event::Kind::vanished}});
}

bool PtyServer::answer_read() {
    auto& waiting = *vanish_after_answer_;
    // With no answer to wait for, or no slave left to inspect, the vanish may go ahead now.
    if (!waiting.answered || slave_ < 0) return true;
    if (!pending_.empty()) return false;
    // Written bytes reach the slave's queue a moment later: gone from it once seen there, or
    // after a while if the client took them before they were ever seen.
    int unread = 0;
    if (::ioctl(slave_, FIONREAD, &unread) != 0) return true;
    if (unread > 0) {
        waiting.seen_unread = true;
        return false;
    }
    // Bytes seen in the slave's queue and now gone have been read; otherwise the 100 ms count
    // starts the first time the queue is found empty.
    if (waiting.seen_unread) return true;
    const auto now = Clock::now();
    if (!waiting.written) waiting.written = now;
    return now - *waiting.written >= std::chrono::milliseconds(100);
}

void PtyServer::publish(const std::vector<Event>& events) {
    if (control_ && !events.empty()) control_->publish(events);
}

void PtyServer::take_emulator_events() {
    auto events = emulator_.take_events();
    for (const auto& event : events) {
        if (event.kind != Event::Kind::vanish) continue;
        // The time the last queued byte would leave the line; the vanish gives up one second after
        // it. If several vanish events come in one batch, the last one wins.
        const auto sent = pending_.empty() ? Clock::now() : std::max(Clock::now(), pending_.back().due);
        vanish_after_answer_ = VanishAfterAnswer{event.time, sent + std::chrono::seconds(1), !pending_.empty()};
    }
    publish(events);
}

std::expected<void, std::string> PtyServer::perform(const control::Request& request) {
    if (const auto* queued = std::get_if<control::QueueFault>(&request)) {
        // Each repetition injects the fault once, so times 0 injects nothing.
        for (unsigned i = 0; i < queued->times; ++i) {
            if (queued->command) {
                emulator_.inject_for(*queued->command, queued->fault);
            } else {
                emulator_.inject(queued->fault);
            }
        }
    } else if (const auto* vanishing = std::get_if<control::Vanish>(&request)) {
        vanish(vanishing->time);
    } else if (std::holds_alternative<control::Clear>(request)) {
        emulator_.clear_faults();
    } else if (const auto* warnings = std::get_if<control::Warnings>(&request)) {
        emulator_.edit([flags = warnings->flags](State& state) { state.fs.warning_flags = flags; });
    }
    return {};
}

// Each byte falls at least one byte time after the one before. Example at 115200 baud, an empty
// queue, no delay and no gap: a 10-byte answer is due at ready + 86.8 µs, + 173.6 µs and so on;
// bytes 8 and 10 are hand-overs. A nonzero byte_gap makes every byte its own hand-over.
void PtyServer::schedule(const std::vector<Output>& outputs, Clock::time_point ready) {
    constexpr std::size_t kFifo = 8;
    auto last = pending_.empty() ? ready : std::max(ready, pending_.back().due);
    for (const auto& output : outputs) {
        auto at = last + output.delay;
        for (std::size_t i = 0; i < output.bytes.size(); ++i) {
            if (i > 0) at += output.byte_gap;
            at = std::max(at, last) + byte_time_;
            const bool hand_over = output.byte_gap > Clock::duration::zero() || (i + 1) % kFifo == 0 ||
                                   i + 1 == output.bytes.size();
            const bool last_byte = i + 1 == output.bytes.size();
            pending_.push_back({at, output.bytes[i], hand_over, last_byte ? output.answers : std::nullopt});
            last = at;
        }
    }
}

// Callers check that pending_ is not empty first; the fallback reads back() of the queue.
PtyServer::Clock::time_point PtyServer::next_hand_over() const {
    for (const auto& scheduled : pending_) {
        if (scheduled.hand_over) return scheduled.due;
    }
    return pending_.back().due;
}

std::expected<void, std::string> PtyServer::write_due_bytes() {
    // Nothing is written before the first group is due, which keeps bytes leaving a few at a time
    // as from a UART FIFO.
    if (master_ < 0 || pending_.empty() || next_hand_over() > Clock::now()) return {};
    const auto now = Clock::now();
    Bytes due;
    for (const auto& scheduled : pending_) {
        if (scheduled.due > now) break;
        due.push_back(scheduled.byte);
    }
    const auto written = ::write(master_, due.data(), due.size());
    if (written < 0) {
        if (errno == EAGAIN || errno == EINTR) return {};
        return std::unexpected(errno_text("write to pty"));
    }
    std::vector<Event> answered;
    // Only the bytes the master took leave the queue; the rest stay for a later pass, and an
    // answered event is published only once an answer's last byte is written.
    for (auto it = pending_.begin(); it != pending_.begin() + written; ++it) {
        if (it->answers) answered.push_back({Event::Kind::answered, it->answers->first, it->answers->second});
    }
    pending_.erase(pending_.begin(), pending_.begin() + written);
    publish(answered);
    return {};
}

void PtyServer::save_state_if_changed() {
    if (!emulator_.take_state_changed() || !options_.state_file || !options_.save_every_change) return;
    // A failed save is reported on stderr and serving goes on.
    if (auto saved = save_state(emulator_.state(), *options_.state_file); !saved) {
        std::cerr << "kkt-emulator: " << saved.error() << '\n';
    }
}

std::expected<void, std::string> PtyServer::serve(int stop_fd) {
    ::prctl(PR_SET_TIMERSLACK, 1UL);  // a UART keeps its pace in hardware: wake up on time
    constexpr auto kReadCheck = std::chrono::milliseconds(2);  // while waiting for a client to read
    std::array<std::uint8_t, 4096> buffer{};
    const auto perform_request = [this](const control::Request& request) { return perform(request); };
    for (;;) {
        if (back_at_ && Clock::now() >= *back_at_) {
            back_at_.reset();
            if (auto opened = open_line(); !opened) return opened;
            publish({{Event::Kind::back}});
        }
        if (auto written = write_due_bytes(); !written) return written;
        if (vanish_after_answer_ && (answer_read() || Clock::now() >= vanish_after_answer_->give_up)) {
            vanish(vanish_after_answer_->time);
        }

        std::optional<Clock::time_point> wake;
        bool blocked = false;
        // Due bytes still queued after write_due_bytes mean the master was full, so the loop waits
        // for POLLOUT rather than a timer.
        if (master_ >= 0 && !pending_.empty()) {
            const auto due = next_hand_over();
            if (due > Clock::now()) {
                wake = due;
            } else {
                blocked = true;  // due bytes the pty did not take: wait until it can
            }
        }
        const auto earliest = [&wake](Clock::time_point at) { wake = wake ? std::min(*wake, at) : at; };
        if (back_at_) earliest(*back_at_);
        // While an answer's reading is awaited, the slave queue is looked at again at least every
        // 2 ms.
        if (vanish_after_answer_) earliest(std::min(vanish_after_answer_->give_up, Clock::now() + kReadCheck));
        timespec wait{};
        if (wake) {
            // A wake time already past clamps to zero, so ppoll returns at once.
            const auto ns = std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - Clock::now()).count());
            wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        }

        // Waiting to vanish after an answer, the register takes no further request.
        const short input = vanish_after_answer_ ? 0 : POLLIN;
        // While the line is gone master_ is -1, which poll skips, so only the stop descriptor and
        // the control socket are watched.
        std::vector<pollfd> fds{{master_, static_cast<short>(input | (blocked ? POLLOUT : 0)), 0},
                                {stop_fd, POLLIN, 0}};
        if (control_) {
            for (const auto& [fd, events] : control_->poll_set()) fds.push_back({fd, events, 0});
        }
        if (::ppoll(fds.data(), fds.size(), wake ? &wait : nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text("ppoll"));
        }
        if (fds[1].revents & POLLIN) return {};
        if (master_ >= 0 && (fds[0].revents & POLLIN)) {
            const auto n = ::read(master_, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                if (errno == EIO) {  // the line is hung up for a moment
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                return std::unexpected(errno_text("read from pty"));
            }
            const auto now = Clock::now();
            // Example: 20 bytes read at once after an idle line at 115200 baud set input_done_ to
            // now + 1.736 ms, and the answer is scheduled from then; bytes arriving before that
            // extend it from its old value.
            input_done_ = std::max(input_done_, now) + byte_time_ * n;
            const auto outputs = emulator_.receive(std::span(buffer.data(), static_cast<std::size_t>(n)));
            schedule(outputs, std::max(now, input_done_));
            save_state_if_changed();  // before the events: a watcher finds what they tell in the file
            take_emulator_events();
        }
        // Control descriptors follow the master and the stop descriptor, at index 2 onward.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0) control_->on_ready(fds[i].fd, fds[i].revents, perform_request);
        }
        // Also saves changes made by control requests, such as the warning flags.
        save_state_if_changed();
    }
}

std::expected<std::unique_ptr<BackgroundServer>, std::string> BackgroundServer::start(ServerOptions options,
                                                                                     State state) {
    std::unique_ptr<BackgroundServer> background(new BackgroundServer(std::move(state)));
    auto server = PtyServer::create(std::move(options), background->emulator_);
    if (!server) return std::unexpected(server.error());
    background->server_ = std::move(*server);
    background->stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    // On failure here the returned BackgroundServer is destroyed: no thread is running, and stop
    // just releases the server.
    if (background->stop_fd_ < 0) return std::unexpected(errno_text("eventfd"));
    auto* self = background.get();
    // The raw pointer stays valid for the thread's whole run because the destructor joins it
    // through stop before any member is destroyed.
    background->thread_ = std::thread([self] {
        if (auto served = self->server_->serve(self->stop_fd_); !served) {
            std::cerr << "kkt-emulator: " << served.error() << '\n';
        }
    });
    return background;
}

// Writing 1 makes the eventfd readable, serve returns on that, and only after the join is the
// server released, closing the pty; a second call finds no joinable thread.
void BackgroundServer::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)::write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    server_.reset();
}

BackgroundServer::~BackgroundServer() {
    stop();
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

}  // namespace kkt_emulator
