// Peer faults: the fiscal data operator dropping connections, stalling, sending half a container
// (fake-operator --faults, seeded), or answering at once. Nothing is visible to the user: every
// write answers ok, the documents wait in the drive and are confirmed, each once, once the
// operator answers. The figure: the time from the last write to the last confirmation.

#include <thread>

#include "fault_trials/harness.hpp"

namespace fault_trials::detail_peers {

std::vector<Outcome> operator_trial(TrialContext& c, std::string faults, std::string group,
                                    std::chrono::milliseconds drain_limit) {
  Outcome out;
  out.group = std::move(group);
  const std::string seed_text = "operator seed " + std::to_string(c.seed);
  auto fail = [&](std::string text) { out.failures.push_back(seed_text + " [" + out.group + "]: " + std::move(text)); };
  RigOptions options;
  options.name = "operator";
  options.operator_faults = std::move(faults);
  options.operator_seed = c.seed;
  auto made = Rig::create(options);
  if (!made) {
    fail(made.error());
    return {out};
  }
  Rig& rig = **made;
  auto ready = rig.start_service();
  if (!ready) {
    fail(ready.error());
    return {out};
  }
  out.ready_ms.push_back(std::chrono::duration<double, std::milli>(*ready).count());
  if (auto login = rig.login(); !login.ok()) fail("login: " + login.text());
  for (int k = 0; k < 3; ++k) {
    const auto reply = rig.write_receipt("FTO" + std::to_string(c.seed) + "-" + std::to_string(k));
    if (!reply.ok()) fail("write " + std::to_string(k) + ": " + reply.text());
    else ++out.registered;
  }
  const auto written = Clock::now();
  bool drained = false;
  while (!drained && Clock::now() - written < drain_limit) {
    std::this_thread::sleep_for(100ms);
    if (auto documents = rig.drive_documents()) {
      drained = std::ranges::all_of(*documents, [](const auto& d) { return d.confirmed; });
    }
  }
  if (!drained) fail("not every document was confirmed within " + std::to_string(drain_limit.count() / 1000) + " s");
  else out.pass_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());

  auto checked = check_after_restart(rig, 10s, 0);
  for (const auto& v : checked.violations) fail(v);
  out.lost = checked.lost.size();
  out.duplicated = checked.duplicated;
  out.stored = out.registered - std::min(out.registered, out.lost);
  for (const auto number : checked.lost) fail("drive document " + std::to_string(number) + " has no row");
  return {out};
}

std::vector<Outcome> answering(TrialContext& c) { return operator_trial(c, "", "operator answering", 60s); }

std::vector<Outcome> faulty(TrialContext& c) {
  // Each seed its own mix of misbehaviours, per connection.
  const char* mixes[] = {"drop=0.5", "stall=0.5", "half=0.5", "drop=0.2,stall=0.2,half=0.2"};
  const std::string mix = mixes[c.seed % 4];
  // A stalled connection holds the exchange for the client's whole read limit (300 s) and the
  // next pass comes an interval (30 s) later: room for two stalls in a row.
  return operator_trial(c, mix, "operator " + mix, 2 * (300s + 30s) + 60s);
}

const bool registered_answering = register_trial({"operator", true, answering, std::nullopt, 1, 3, 1});
const bool registered_faulty = register_trial({"operator-faults", false, faulty, std::nullopt, 0, 4, 1});

}  // namespace fault_trials::detail_peers
