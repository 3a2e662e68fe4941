// Clients that go away: a REST client posts a receipt and closes its connection at a seeded point
// (before its body is complete, right after sending it, while it waits behind another write, after
// the register saw the document's start, its k-th block, its finish). A write whose start reached the register runs to its end
// whatever the client does: the document is registered once and stored, nothing stays open, and
// the service answers the next receipt. A body that never arrived whole registers nothing.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "fault_trials/harness.hpp"

namespace fault_trials::detail_clients {

enum class When {
  partial_body,     // part of the body sent, then closed
  after_sending,    // the whole request sent, closed 0–400 ms later
  queued,           // sent while another client's write runs, closed 0–20 ms later
  start,            // the register received the document's start (+0–20 ms)
  block,            // the register received the k-th block (or the finish, when fewer)
  finish_request,   // the register received the finish (+0–20 ms)
  finish_answered,  // the register answered the finish (+0–20 ms)
};

struct ClosePoint {
  std::string name;
  When when;
};

// The quick, telling ones first: --short runs the first three.
const std::vector<ClosePoint>& close_points() {
  static const std::vector<ClosePoint> table{
      {"after the start", When::start},
      {"before the body is complete", When::partial_body},
      {"after the k-th block", When::block},
      {"after the finish answered", When::finish_answered},
      {"after the finish sent", When::finish_request},
      {"right after sending", When::after_sending},
      {"while queued behind another write", When::queued},
  };
  return table;
}

// A client of our own on a raw socket, so that it can stop anywhere and close as it likes.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) {
      const int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
  }
  ~RawClient() { close(false); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
      const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
  }

  // `reset`: an abortive close (RST) instead of the orderly one (FIN).
  void close(bool reset) {
    if (fd_ < 0) return;
    if (reset) {
      const linger abort{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string request_head(std::string_view target, std::size_t length, std::uint16_t port) {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

bool is_start(std::string_view line) { return line.starts_with("request 1502") || line.starts_with("request 1702"); }

// Waits for the close point's event in the stream after `from`; whether it came.
bool wait_point(EmulatorControl& control, std::size_t from, When when, int k, std::chrono::milliseconds limit) {
  switch (when) {
    case When::start:
      return control.wait_event(from, is_start, limit).has_value();
    case When::finish_request:
      return control.wait_event(from, [](std::string_view l) { return l.starts_with("request 1602"); }, limit)
          .has_value();
    case When::finish_answered:
      return control.wait_event(from, [](std::string_view l) { return l.starts_with("answered 1602"); }, limit)
          .has_value();
    case When::block: {
      // The k-th block, or the finish when the document has fewer.
      int blocks = 0;
      return control
          .wait_event(from,
                      [&](std::string_view l) {
                        if (l.starts_with("request 1602")) return true;
                        return l.starts_with("request 0702") && ++blocks == k;
                      },
                      limit)
          .has_value();
    }
    default:
      return true;
  }
}

std::int64_t count_of(Database& db, const std::string& sql) {
  auto value = db.value(sql);
  return value && !value->empty() ? std::stoll(*value) : -1;
}

std::vector<Outcome> client_closes(TrialContext& c) {
  Rig& rig = *c.rig;
  auto& random = c.random;
  const auto& point = close_points()[(c.seed - 1) % close_points().size()];
  const bool print = random() % 2 == 1;
  const bool reset = random() % 2 == 1;
  Outcome out;
  out.group = "client closes " + point.name + (rig.options().baud != 0 ? " (paced)" : "");
  const std::string seed_text = "clients seed " + std::to_string(c.seed);
  const std::string how = std::string(print ? "documentWriteAndPrint4" : "documentWrite4") + (reset ? ", RST" : ", FIN");
  auto fail = [&](std::string text) {
    out.failures.push_back(seed_text + " [" + point.name + ", " + how + "]: " + std::move(text));
  };

  if (!rig.service_running()) {
    if (auto ready = rig.start_service(); !ready) {
      fail(ready.error());
      return {out};
    }
  }
  if (auto login = rig.login(); !login.ok()) fail("login: " + login.text());
  (void)rig.control().request("clear");
  const std::size_t stored_before = stored_drive_documents(rig);

  const std::string marker = "FTC" + std::to_string(c.seed) + "A";
  const std::string next_marker = "FTC" + std::to_string(c.seed) + "B";
  const std::string body = receipt_body(marker);
  const std::string head =
      request_head(print ? "/Storage/documentWriteAndPrint4" : "/Storage/documentWrite4", body.size(), rig.port());
  const std::string blocker_marker = "FTC" + std::to_string(c.seed) + "Q";
  const auto events_from = rig.control().event_count();

  // For the queued point: another client's write holds the register while ours comes.
  Reply blocker_reply;
  std::thread blocker;
  if (point.when == When::queued) {
    blocker = std::thread([&] { blocker_reply = rig.write_receipt(blocker_marker); });
    if (!rig.control().wait_event(events_from, is_start, 30s)) fail("the other client's write never started");
  }

  // The client that goes away.
  {
    RawClient client(rig.port());
    if (!client.connected()) {
      fail("cannot connect to the service");
      if (blocker.joinable()) blocker.join();
      return {out};
    }
    if (point.when == When::partial_body) {
      const auto part = static_cast<std::size_t>(random() % body.size());
      client.send(head);
      client.send(std::string_view(body).substr(0, part));
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
    } else {
      client.send(head + body);
      if (point.when == When::after_sending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 401));
      } else if (point.when == When::queued) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 21));
      } else {
        const int k = 1 + static_cast<int>(random() % 3);
        if (!wait_point(rig.control(), events_from, point.when, k, 30s)) fail("the register never saw the close point");
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 21));
      }
    }
    client.close(reset);
  }
  if (blocker.joinable()) {
    blocker.join();
    if (!blocker_reply.ok()) fail("the other client's receipt: " + blocker_reply.text());
  }

  // The service answers the next receipt at once (it waits for the abandoned write, if any).
  const auto next = rig.write_receipt(next_marker);
  if (!next.ok()) fail("the next receipt: " + next.text());
  if (!rig.service_running()) fail("the service ended");

  // Everything the drive registered gets its row; nothing twice.
  auto checked = check_after_restart(rig, 30s, stored_before);
  for (const auto& v : checked.violations) fail(v);
  for (const auto number : checked.lost)
    if (rig.reported_lost.insert(number).second) {
      ++out.lost;
      fail("drive document " + std::to_string(number) + " has no row once the pass ended");
    }
  out.duplicated = checked.duplicated;
  out.without_items = checked.without_items;
  out.pass_ms.push_back(std::chrono::duration<double, std::milli>(checked.pass_end).count());

  // What the register saw: each start is a document, registered once, and nothing stays open.
  std::size_t starts = 0;
  for (const auto& e : rig.control().events_since(events_from))
    if (is_start(e.text)) ++starts;
  auto documents = rig.drive_documents();
  auto state = rig.register_state();
  if (!documents || !state) {
    fail("the emulator's state does not load");
    return {out};
  }
  if (state->fs.current_document != 0) fail("a document is still open in the drive");
  const auto in_drive = [&](const std::string& m) {
    return static_cast<std::size_t>(std::ranges::count_if(*documents, [&](const auto& d) { return d.marker == m; }));
  };
  const std::size_t abandoned = in_drive(marker);
  const std::size_t following = in_drive(next_marker);
  const std::size_t others = point.when == When::queued ? in_drive(blocker_marker) : 0;
  out.registered = abandoned;
  if (following != 1) fail("the next receipt is in the drive " + std::to_string(following) + " time(s)");
  if (point.when == When::queued && others != 1)
    fail("the other client's receipt is in the drive " + std::to_string(others) + " time(s)");
  if (abandoned > 1) fail("the abandoned receipt is in the drive " + std::to_string(abandoned) + " times");
  if (abandoned + following + others != starts)
    fail(std::to_string(starts) + " document start(s) reached the register, " +
         std::to_string(abandoned + following + others) +
         " receipt(s) registered: a started write was dropped");
  switch (point.when) {
    case When::partial_body:
      if (abandoned != 0) fail("a receipt whose body never arrived whole was registered");
      break;
    case When::after_sending:
    case When::queued:
      break;
    default:
      if (abandoned != 1) fail("a receipt whose start reached the register was not registered");
  }

  // A registered abandoned receipt is stored once, with its items.
  if (abandoned == 1) {
    auto db = rig.open_database();
    if (!db) {
      fail(db.error());
      return {out};
    }
    const auto rows = count_of(*db, "SELECT count(*) FROM document WHERE code_id > 0 AND data LIKE '%\"" + marker + "\"%'");
    const auto items = count_of(*db, "SELECT count(*) FROM document_item WHERE good_name = '" + marker + "'");
    if (rows != 1) fail("the abandoned receipt has " + std::to_string(rows) + " document row(s)");
    if (items < 1) fail("the abandoned receipt has no item row");
    out.stored = rows == 1 ? 1 : 0;
  }
  if (c.verbose)
    note("  " + point.name + " (" + how + "): " + std::to_string(starts) + " start(s), abandoned receipt registered " +
         std::to_string(abandoned) + " time(s)");
  return {out};
}

RigOptions clients_rig(std::uint32_t baud) {
  RigOptions options;
  options.name = "clients";
  options.baud = baud;
  return options;
}

// Unpaced in the short run; at the register's real line speed (where the points lie further
// apart) in the long one only.
const bool registered_clients = register_trial({"clients", true, client_closes, clients_rig(0), 3, 70, 35});
const bool registered_clients_paced =
    register_trial({"clients-paced", false, client_closes, clients_rig(115200), 0, 35, 35});

}  // namespace fault_trials::detail_clients
