#include "kkt_emulator/pty_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

namespace kkt_emulator {

namespace {

std::string errno_text(std::string_view what) {
    return std::string(what) + ": " + std::error_code(errno, std::generic_category()).message();
}

}  // namespace

std::expected<std::unique_ptr<PtyServer>, std::string> PtyServer::create(ServerOptions options, Emulator& emulator) {
    int master = -1;
    int slave = -1;
    std::array<char, 256> slave_name{};
    if (::openpty(&master, &slave, slave_name.data(), nullptr, nullptr) != 0) return std::unexpected(errno_text("openpty"));
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);

    std::error_code ec;
    if (std::filesystem::is_symlink(options.link, ec)) std::filesystem::remove(options.link, ec);
    std::filesystem::create_symlink(slave_name.data(), options.link, ec);
    if (ec) {
        ::close(master);
        ::close(slave);
        return std::unexpected("cannot link " + options.link.string() + ": " + ec.message());
    }
    return std::unique_ptr<PtyServer>(new PtyServer(std::move(options), emulator, master, slave));
}

PtyServer::PtyServer(ServerOptions options, Emulator& emulator, int master, int slave)
    : options_(std::move(options)), emulator_(emulator), master_(master), slave_(slave) {
    if (options_.baud > 0) {
        byte_time_ = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / options_.baud));
    }
}

PtyServer::~PtyServer() {
    std::error_code ec;
    std::filesystem::remove(options_.link, ec);
    ::close(master_);
    ::close(slave_);
}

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
            pending_.push_back({at, output.bytes[i], hand_over});
            last = at;
        }
    }
}

PtyServer::Clock::time_point PtyServer::next_hand_over() const {
    for (const auto& scheduled : pending_) {
        if (scheduled.hand_over) return scheduled.due;
    }
    return pending_.back().due;
}

std::expected<void, std::string> PtyServer::write_due_bytes() {
    if (pending_.empty() || next_hand_over() > Clock::now()) return {};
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
    pending_.erase(pending_.begin(), pending_.begin() + written);
    return {};
}

void PtyServer::save_state_if_changed() {
    if (!emulator_.take_state_changed() || !options_.state_file) return;
    if (auto saved = save_state(emulator_.state(), *options_.state_file); !saved) {
        std::cerr << "kkt-emulator: " << saved.error() << '\n';
    }
}

std::expected<void, std::string> PtyServer::serve(int stop_fd) {
    ::prctl(PR_SET_TIMERSLACK, 1UL);  // a UART keeps its pace in hardware: wake up on time
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        if (auto written = write_due_bytes(); !written) return written;

        timespec wait{};
        timespec* timeout = nullptr;
        bool blocked = false;
        if (!pending_.empty()) {
            const auto left = next_hand_over() - Clock::now();
            if (left > Clock::duration::zero()) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            } else {
                blocked = true;  // due bytes the pty did not take: wait until it can
            }
            timeout = blocked ? nullptr : &wait;
        }
        std::array<pollfd, 2> fds{{{master_, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                                   {stop_fd, POLLIN, 0}}};
        if (::ppoll(fds.data(), fds.size(), timeout, nullptr) < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text("ppoll"));
        }
        if (fds[1].revents & POLLIN) return {};
        if (fds[0].revents & POLLIN) {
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
            input_done_ = std::max(input_done_, now) + byte_time_ * n;
            const auto outputs = emulator_.receive(std::span(buffer.data(), static_cast<std::size_t>(n)));
            schedule(outputs, std::max(now, input_done_));
            save_state_if_changed();
        }
    }
}

std::expected<std::unique_ptr<BackgroundServer>, std::string> BackgroundServer::start(ServerOptions options,
                                                                                     State state) {
    std::unique_ptr<BackgroundServer> background(new BackgroundServer(std::move(state)));
    auto server = PtyServer::create(std::move(options), background->emulator_);
    if (!server) return std::unexpected(server.error());
    background->server_ = std::move(*server);
    background->stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (background->stop_fd_ < 0) return std::unexpected(errno_text("eventfd"));
    auto* self = background.get();
    background->thread_ = std::thread([self] {
        if (auto served = self->server_->serve(self->stop_fd_); !served) {
            std::cerr << "kkt-emulator: " << served.error() << '\n';
        }
    });
    return background;
}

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
