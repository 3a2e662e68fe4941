/*
 * Parses control request lines into Request values and serves them over a nonblocking Unix stream
 * socket. parse_request splits a line into words and hands fault and warnings lines to their own
 * parsers, which refuse the whole line on any unknown or malformed word. The owner polls the
 * descriptors from poll_set and passes readiness to on_ready, which either accepts clients or
 * reads their complete lines and answers each through the caller's perform callback. A client that
 * sends "events" stops being read for requests and only receives lines from publish. Clients
 * marked gone are closed at the next poll_set.
 */
#include "kkt_emulator/control.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <system_error>
#include <utility>

#include "kkt_emulator/fs_documents.hpp"

namespace kkt_emulator::control {

namespace detail_control {

// Bytes of unsent event lines one subscriber may hold; beyond this publish marks it gone, so a
// stalled reader cannot make its buffer grow without bound.
constexpr std::size_t kMostQueued = 1 << 20;  // a subscriber further behind is dropped
// Upper bound on a fault's times= count.
constexpr unsigned kMostTimes = 1000;

// Must run right after the failing call, before anything else can overwrite errno.
std::string errno_text(std::string_view what) {
    return std::string(what) + ": " + std::error_code(errno, std::generic_category()).message();
}

// Splits on spaces, tabs and carriage returns and drops empty pieces, so "ping\r" from a client
// ending lines with CRLF still yields the single word ping.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const auto start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <typename T>
std::optional<T> number(std::string_view text, int base = 10) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars must consume the whole text: "12x" fails, "-1" for an unsigned type fails, and an
    // out-of-range value such as 70000 for uint16_t gives result_out_of_range and so nullopt.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint8_t> hex_byte(std::string_view text) {
    // Exactly two digits, so "0" or "000" is refused even though it would parse; either letter
    // case is accepted, e.g. "0b" gives 11.
    if (text.size() != 2) return std::nullopt;
    return number<std::uint8_t>(text, 16);
}

std::optional<Bytes> hex_bytes(std::string_view text) {
    // An odd count cannot split into bytes; an empty text gives an empty payload, as in
    // reply=03,00,.
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto byte = hex_byte(text.substr(i, 2));
        if (!byte) return std::nullopt;
        out.push_back(*byte);
    }
    return out;
}

std::optional<std::chrono::milliseconds> milliseconds(std::string_view text) {
    // Decimal without sign, at most 2^32-1 ms.
    auto value = number<std::uint32_t>(text);
    if (!value) return std::nullopt;
    return std::chrono::milliseconds(*value);
}

// "CLASS,CODE,HEX"
std::optional<AnswerFrame> reply_value(std::string_view text) {
    // Splits on the first two commas only, so a further comma lands in the payload and fails in
    // hex_bytes; "00,16,0A0b" gives class 0, code 0x16 and payload 0A 0B.
    const auto first = text.find(',');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find(',', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto klass = hex_byte(text.substr(0, first));
    const auto code = hex_byte(text.substr(first + 1, second - first - 1));
    auto payload = hex_bytes(text.substr(second + 1));
    if (!klass || !code || !payload) return std::nullopt;
    return AnswerFrame{0, *klass, *code, std::move(*payload)};
}

std::expected<Request, std::string> parse_fault(const std::vector<std::string_view>& w) {
    // Needs at least the word fault, a command and a kind.
    if (w.size() < 3) return std::unexpected("usage: fault COMMAND|any KIND [id=N] [ms=N] [empty] [times=N] [vanish=MS] [reply=CLASS,CODE,HEX] [doc=N]");
    // Starts as "any" with kind none; each optional word below overwrites only its own field.
    QueueFault queued{std::nullopt, Fault{FaultKind::none}};
    if (w[1] != "any") {
        // Exactly four hex digits, e.g. 1602 gives 0x1602; "16" and "16020" fail here.
        auto command = w[1].size() == 4 ? number<std::uint16_t>(w[1], 16) : std::nullopt;
        if (!command) return std::unexpected("bad command " + std::string(w[1]) + " (four hex digits or any)");
        queued.command = *command;
    }
    auto kind = fault_kind(w[2]);
    if (!kind) return std::unexpected("unknown fault kind " + std::string(w[2]));
    queued.fault.kind = *kind;
    for (std::size_t i = 3; i < w.size(); ++i) {
        const auto word = w[i];
        if (word == "empty") {
            queued.fault.empty_payload = true;
            continue;
        }
        const auto eq = word.find('=');
        const auto key = word.substr(0, eq);
        const auto value = eq == std::string_view::npos ? std::string_view{} : word.substr(eq + 1);
        // A word with no '=' (other than "empty") leaves good false and falls to the error below.
        bool good = eq != std::string_view::npos;
        if (!good) {
        } else if (key == "id") {
            auto id = number<std::uint16_t>(value);
            good = id.has_value();
            if (good) queued.fault.frame_id = *id;
        } else if (key == "ms") {
            auto ms = milliseconds(value);
            good = ms.has_value();
            if (good) queued.fault.time = *ms;
        } else if (key == "vanish") {
            auto ms = milliseconds(value);
            good = ms.has_value();
            if (good) queued.fault.vanish = *ms;
        } else if (key == "times") {
            auto times = number<unsigned>(value);
            // times must lie in 1..kMostTimes; times=0 is refused.
            good = times && *times >= 1 && *times <= kMostTimes;
            if (good) queued.times = *times;
        } else if (key == "doc") {
            auto document = number<std::uint32_t>(value);
            good = document.has_value();
            if (good) queued.fault.document = *document;
        } else if (key == "reply") {
            auto reply = reply_value(value);
            good = reply.has_value();
            if (good) queued.fault.reply = std::move(*reply);
        } else {
            good = false;
        }
        // The first bad word ends the parse, so a refused line yields no request at all.
        if (!good) return std::unexpected("bad fault parameter " + std::string(word));
    }
    return queued;
}

// "none" or names joined by commas, each at most once.
std::expected<Request, std::string> parse_warnings(const std::vector<std::string_view>& w) {
    constexpr std::string_view kUsage = "usage: warnings none|NAME[,NAME...] (replace exhausted memory operator)";
    if (w.size() != 2) return std::unexpected(std::string(kUsage));
    Warnings warnings;
    // "none" must stand alone: "none,memory" reaches the loop and fails as an unknown name.
    if (w[1] == "none") return warnings;
    static constexpr std::pair<std::string_view, std::uint8_t> kNames[] = {
        {"replace", drive::kReplaceUrgently},
        {"exhausted", drive::kResourceExhausted},
        {"memory", drive::kMemoryFull},
        {"operator", drive::kOperatorTimeout},
    };
    std::string_view rest = w[1];
    for (;;) {
        const auto comma = rest.find(',');
        const auto name = rest.substr(0, comma);
        const auto known = std::ranges::find(kNames, name, &std::pair<std::string_view, std::uint8_t>::first);
        // An unknown name, an empty one (from a leading, trailing or doubled comma) or a repeated
        // one refuses the whole line; the flags test is what catches "memory,memory".
        if (known == std::end(kNames) || (warnings.flags & known->second) != 0) {
            return std::unexpected("bad warning " + std::string(name) + " (" + std::string(kUsage) + ")");
        }
        warnings.flags |= known->second;
        // npos means the name just taken was the last; otherwise remove_prefix(comma + 1) moves
        // past the separator.
        if (comma == std::string_view::npos) return warnings;
        rest.remove_prefix(comma + 1);
    }
}

std::string hex4(std::uint16_t value) {
    std::array<char, 5> text{};
    // Four uppercase hex digits plus the terminator fit the five chars, e.g. 0x0302 gives "0302".
    std::snprintf(text.data(), text.size(), "%04X", static_cast<unsigned>(value));
    return text.data();
}

}  // namespace detail_control

using namespace detail_control;

std::optional<FaultKind> fault_kind(std::string_view name) {
    static constexpr std::pair<std::string_view, FaultKind> kKinds[] = {
        {"none", FaultKind::none},
        {"busy", FaultKind::busy},
        {"damaged_request", FaultKind::damaged_request},
        {"id_out_of_step", FaultKind::id_out_of_step},
        {"foreign_id", FaultKind::foreign_id},
        {"bad_crc", FaultKind::bad_crc},
        {"short_frame", FaultKind::short_frame},
        {"bad_length", FaultKind::bad_length},
        {"reply", FaultKind::reply},
        {"silence", FaultKind::silence},
        {"lost_answer", FaultKind::lost_answer},
        {"trickle", FaultKind::trickle},
        {"two_frames", FaultKind::two_frames},
        {"delay", FaultKind::delay},
        {"answer_reboot", FaultKind::answer_reboot},
        {"other_document", FaultKind::other_document},
    };
    // A linear scan of the fixed list; an unlisted name gives nullopt, which parse_fault reports
    // as an unknown kind.
    for (const auto& [known, kind] : kKinds) {
        if (known == name) return kind;
    }
    return std::nullopt;
}

std::expected<Request, std::string> parse_request(std::string_view line) {
    const auto w = words(line);
    // A line of only blanks has no words.
    if (w.empty()) return std::unexpected("empty request");
    if (w[0] == "fault") return parse_fault(w);
    if (w[0] == "vanish") {
        // Exactly one argument: "vanish" and "vanish 1 2" both fail.
        auto ms = w.size() == 2 ? milliseconds(w[1]) : std::nullopt;
        if (!ms) return std::unexpected("usage: vanish MS");
        return Vanish{*ms};
    }
    // clear, ping and events take no arguments, so "ping now" falls through to unknown request.
    if (w.size() == 1 && w[0] == "clear") return Clear{};
    if (w[0] == "warnings") return parse_warnings(w);
    if (w.size() == 1 && w[0] == "ping") return Ping{};
    if (w.size() == 1 && w[0] == "events") return Subscribe{};
    return std::unexpected("unknown request " + std::string(w[0]));
}

std::string event_line(const Event& event) {
    switch (event.kind) {
        case Event::Kind::request:
            return "request " + hex4(event.command) + ' ' + hex4(event.frame_id);
        case Event::Kind::registered:
            return "registered " + std::to_string(event.number);
        case Event::Kind::answered:
            return "answered " + hex4(event.command) + ' ' + hex4(event.frame_id);
        case Event::Kind::vanished:
            return "vanished";
        case Event::Kind::back:
            return "back";
        // The vanish kind yields the empty line, which publish skips.
        case Event::Kind::vanish:
            break;
    }
    return {};
}

std::expected<std::unique_ptr<ControlSocket>, std::string> ControlSocket::listen(std::filesystem::path path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto name = path.string();
    // sun_path needs room for the terminating NUL too, hence >=.
    if (name.size() >= sizeof address.sun_path) return std::unexpected("control socket path too long: " + name);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

    struct stat st {};
    // Only a leftover socket at the path is removed, so bind can take the path again; any other
    // kind of file there is left and bind fails on it.
    if (::lstat(name.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(name.c_str());
    // Nonblocking so accept4 and reads return instead of stalling the poll loop; close-on-exec
    // keeps the descriptor out of child processes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_text("control socket"));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        // The errno text is taken before close can change errno.
        auto error = errno_text("control socket " + name);
        ::close(fd);
        return std::unexpected(std::move(error));
    }
    // new rather than make_unique, since the constructor is private.
    return std::unique_ptr<ControlSocket>(new ControlSocket(std::move(path), fd));
}

ControlSocket::~ControlSocket() {
    for (const auto& client : clients_) ::close(client.fd);
    ::close(listen_fd_);
    ::unlink(path_.c_str());
}

std::vector<std::pair<int, short>> ControlSocket::poll_set() {
    // Clients marked gone elsewhere are closed only here, before the set is built, so the set
    // never holds a closed descriptor.
    std::erase_if(clients_, [](const Client& client) {
        if (client.gone) ::close(client.fd);
        return client.gone;
    });
    std::vector<std::pair<int, short>> set{{listen_fd_, POLLIN}};
    for (const auto& client : clients_) {
        // POLLOUT is asked only while output waits; otherwise poll would wake at once for every
        // writable client.
        set.emplace_back(client.fd, static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)));
    }
    return set;
}

void ControlSocket::on_ready(int fd, short revents,
                             const std::function<std::expected<void, std::string>(const Request&)>& perform) {
    if (fd == listen_fd_) {
        // Accepts every pending connection until accept4 fails, as it does with EAGAIN once the
        // backlog is drained.
        for (;;) {
            const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) break;
            clients_.push_back(Client{client});
        }
        return;
    }
    // A descriptor no longer among the clients is ignored.
    const auto found = std::ranges::find(clients_, fd, &Client::fd);
    if (found == clients_.end()) return;
    serve_client(*found, revents, perform);
}

void ControlSocket::serve_client(Client& client, short revents,
                                 const std::function<std::expected<void, std::string>(const Request&)>& perform) {
    // POLLHUP and POLLERR also lead into the read, where end of file or an error marks the client
    // gone.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        std::array<char, 4096> buffer{};
        for (;;) {
            const auto n = ::read(client.fd, buffer.data(), buffer.size());
            if (n > 0) {
                // A subscriber's input is read and discarded, so its socket buffer never fills.
                if (!client.subscribed) client.in.append(buffer.data(), static_cast<std::size_t>(n));
                continue;
            }
            // EAGAIN means all available bytes were read; end of file or any other error ends the
            // client.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
            client.gone = true;  // closed or failed: answers to what it sent would go nowhere
            return;
        }
        std::size_t end;
        // Only whole lines are handled; a partial tail stays in `in` for the next read, e.g.
        // "ping\nfau" answers ping and keeps "fau".
        while (!client.subscribed && (end = client.in.find('\n')) != std::string::npos) {
            const auto line = client.in.substr(0, end);
            client.in.erase(0, end + 1);
            auto request = parse_request(line);
            // Subscribing ends request handling for this connection: lines already buffered after
            // "events" are dropped.
            if (request && std::holds_alternative<Subscribe>(*request)) {
                client.subscribed = true;
                client.in.clear();
                client.out += "ok\n";
                break;
            }
            if (request) {
                // perform may call publish, which only appends to clients' output and marks them
                // gone, so `client` stays a valid reference.
                auto done = perform(*request);
                client.out += done ? std::string("ok\n") : "error " + done.error() + '\n';
            } else {
                client.out += "error " + request.error() + '\n';
            }
        }
    }
    // Writes what is queued even when only POLLOUT was reported; a send failure other than EAGAIN
    // or EINTR ends the client.
    if (!flush(client)) client.gone = true;
}

bool ControlSocket::flush(Client& client) {
    while (!client.out.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the program.
        const auto n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        // On EAGAIN the rest stays queued and poll_set asks for POLLOUT; EINTR likewise waits for
        // the next round.
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        // A partial send removes only the bytes that went out.
        client.out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

void ControlSocket::publish(const std::vector<Event>& events) {
    std::string lines;
    for (const auto& event : events) {
        auto line = event_line(event);
        if (!line.empty()) lines += line + '\n';
    }
    // Nothing streamable, nothing sent.
    if (lines.empty()) return;
    for (auto& client : clients_) {
        // Connections that still send requests never get event lines.
        if (!client.subscribed || client.gone) continue;
        client.out += lines;
        // Over the limit the subscriber is marked gone, and poll_set closes it on its next call.
        if (client.out.size() > kMostQueued || !flush(client)) client.gone = true;
    }
}

}  // namespace kkt_emulator::control
