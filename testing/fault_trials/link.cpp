// Link faults, one table: a fault queued on the register emulator at a place in the document's
// road → what the user sees → the invariants (registered once or not at all, stored by the end of
// the pass, the next write registers). Each seed is one row (seed n: row (n - 1) mod rows).

#include <thread>

#include "fault_trials/harness.hpp"

namespace fault_trials::detail_link {

enum class Sees {
  ok,          // the write answers ok with its document
  link_error,  // 102 with `phrase` in the reply, nothing registered
  any,         // either; the pass stores what the drive registered
};

struct Row {
  std::string name;
  std::vector<std::string> faults;  // control request lines
  Sees sees;
  std::string phrase;  // part of the reply text (for link_error)
  int registered;      // how many times the marker is in the drive afterwards (-1: not checked)
  std::chrono::milliseconds back{0};  // the link's absence to wait out before the next write
};

// Quick rows first: --short runs all but the last two (waits of 17 s and 20 s).
const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {"busy twice on the start", {"fault 1502 busy times=2"}, Sees::ok, "", 1},
      {"busy three times on the start",
       {"fault 1502 busy times=3"},
       Sees::link_error,
       "Исполняющее устройство занято",
       0},
      {"damaged answer twice on a block", {"fault 0702 bad_crc times=2"}, Sees::ok, "", 1},
      {"damaged request twice on a block", {"fault 0702 damaged_request times=2"}, Sees::ok, "", 1},
      {"silence on the start", {"fault 1502 silence"}, Sees::link_error, "Таймаут", 0},
      {"lost answer on the finish", {"fault 1602 lost_answer"}, Sees::ok, "", 1},
      {"damaged answer four times on the finish", {"fault 1602 bad_crc times=4"}, Sees::ok, "", 1},
      {"foreign frame id on the finish", {"fault 1602 foreign_id id=4660"}, Sees::ok, "", 1},
      {"vanish after the start", {"fault 1502 none vanish=3000"}, Sees::link_error, "", 0, 3500ms},
      {"vanish after a block", {"fault 0702 none vanish=3000"}, Sees::link_error, "", 0, 3500ms},
      // The first receipt of the drive: the database holds none of its documents when the link goes
      // after the finish, and the pass still takes the one registered.
      {"vanish after the finish", {"fault 1602 none vanish=3000"}, Sees::any, "", 1, 3500ms},
      {"lost answer on the finish, link back after 3 s", {"fault 1602 lost_answer vanish=3000"}, Sees::ok, "", 1,
       3500ms},
      {"long delay on the finish", {"fault 1602 delay ms=17000"}, Sees::ok, "", 1},
      {"vanish past the status window", {"fault 1602 lost_answer vanish=20000"}, Sees::any, "", 1, 20500ms},
  };
  return table;
}

std::vector<Outcome> link_fault(TrialContext& c) {
  Rig& rig = *c.rig;
  const auto& row = rows()[(c.seed - 1) % rows().size()];
  Outcome out;
  out.group = "link: " + row.name;
  const std::string seed_text = "link seed " + std::to_string(c.seed);
  auto fail = [&](std::string text) { out.failures.push_back(seed_text + " [" + row.name + "]: " + std::move(text)); };

  if (!rig.service_running()) {
    if (auto ready = rig.start_service(); !ready) {
      fail(ready.error());
      return {out};
    }
  }
  if (auto login = rig.login(); !login.ok()) fail("login: " + login.text());
  const std::size_t stored_before = stored_drive_documents(rig);
  const std::size_t passed_before = documents_stored_by_pass(rig).size();
  (void)rig.control().request("clear");
  for (const auto& line : row.faults)
    if (auto queued = rig.control().request(line); !queued) fail("the emulator refused \"" + line + "\": " + queued.error());

  const std::string marker = "FTL" + std::to_string(c.seed);
  const auto reply = rig.write_receipt(marker);
  if (!reply.response) ++out.unknown;
  switch (row.sees) {
    case Sees::ok:
      if (!reply.ok()) fail("expected ok, got " + reply.text());
      break;
    case Sees::link_error:
      if (!reply.response || reply.response->body.find("\"code\":102") == std::string::npos ||
          reply.response->body.find(row.phrase) == std::string::npos)
        fail("expected 102 with \"" + row.phrase + "\", got " + reply.text());
      break;
    case Sees::any:
      break;
  }
  (void)rig.control().request("clear");
  if (row.back.count() > 0) std::this_thread::sleep_for(row.back);

  // The next write works (an open document cancelled by it); a fiscal operation after a link
  // failure also starts the pass that stores what the drive registered meanwhile.
  const auto next = rig.write_receipt(marker + "-next");
  if (!next.ok()) fail("the next write: " + next.text());

  // The pass stores whatever the drive registered; nothing is stored twice.
  auto checked = check_after_restart(rig, 40s, stored_before);
  for (const auto& v : checked.violations) fail(v);
  for (const auto number : checked.lost)
    if (rig.reported_lost.insert(number).second) {
      ++out.lost;
      fail("drive document " + std::to_string(number) + " has no row once the pass ended");
    }
  out.duplicated = checked.duplicated;
  // Recovered: stored by the missing-documents pass, not by a write.
  const auto passed_after = documents_stored_by_pass(rig).size();
  out.recovered = passed_after > passed_before ? passed_after - passed_before : 0;
  out.pass_ms.push_back(std::chrono::duration<double, std::milli>(checked.pass_end).count());
  if (auto documents = rig.drive_documents()) {
    const auto count = std::ranges::count_if(*documents, [&](const auto& d) { return d.marker == marker; });
    out.registered = static_cast<std::size_t>(count);
    if (row.registered >= 0 && count != row.registered)
      fail("the marker is in the drive " + std::to_string(count) + " time(s), expected " +
           std::to_string(row.registered));
    if (reply.ok() && count != 1) fail("answered ok, in the drive " + std::to_string(count) + " time(s)");
    out.stored = count > 0 && checked.lost.empty() ? 1 : 0;
  }

  return {out};
}

RigOptions link_rig() {
  RigOptions options;
  options.name = "link";
  return options;
}

const bool registered_link =
    register_trial({"link", true, link_fault, link_rig(), rows().size() - 2, rows().size(), rows().size()});

}  // namespace fault_trials::detail_link
