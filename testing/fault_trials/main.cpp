// fault-trials: the service and its peers as real processes, killed and faulted at seeded points.
//
//   fault-trials --short                    a few fixed seeds of every short trial (CTest)
//   fault-trials --long [--count N]         N seeds of every trial (default 300 kills in all), in
//                                           batches on fresh rigs; the figures table on stdout and
//                                           in --figures FILE; --from S: seeds from S on (1001)
//   fault-trials --seed N [--trial NAME]    replays that seed alone (each trial prints its seed)
//   fault-trials --list                     the trials' names
//   fault-trials --help                     the usage
// --trial NAME runs that trial only, --skip NAME (repeatable) leaves one out (a slow trial run
// beside the rest in a second process).
// Further: --keep (keep every scratch folder), --verbose, --programs DIR (the build folder holding
// apps/tessel_service/tessel_service and the peers, when not the one this program was built in).
// Exit code 0 when every invariant held and nothing was lost or registered twice.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fault_trials/harness.hpp"

namespace fault_trials::detail_main {

constexpr const char* kUsage =
    "usage: fault-trials (--short | --long [--count N] [--from SEED] [--figures FILE] | --seed N | --list | --help)"
    " [--trial NAME] [--skip NAME]... [--keep] [--verbose] [--programs BUILD_DIR]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

int help() {
  std::cout << kUsage
            << "The service and its peers as real processes, killed and faulted at seeded points.\n"
               "  --short                a few fixed seeds of every short trial (CTest)\n"
               "  --long [--count N]     N seeds of every trial; the figures table on standard output\n"
               "                         and in --figures FILE\n"
               "  --seed N               replays that seed alone (each trial prints its seed)\n"
               "  --list                 the trials' names\n"
               "  --trial NAME           that trial only; --skip NAME leaves one out (repeatable)\n"
               "  --keep, --verbose      keep every scratch folder; more notes\n"
               "  --programs BUILD_DIR   the build folder holding the service and its peers\n"
               "Exit code 0 when every invariant held.\n";
  return 0;
}

// Adds `o`'s counts and times to `g` (made from `o` when still empty).
void sum_into(Outcome& g, const Outcome& o, const std::string& name) {
  if (g.group.empty()) {
    g = o;
    g.group = name;
    return;
  }
  g.trials += o.trials;
  g.registered += o.registered;
  g.stored += o.stored;
  g.recovered += o.recovered;
  g.lost += o.lost;
  g.duplicated += o.duplicated;
  g.unknown += o.unknown;
  g.without_items += o.without_items;
  g.drawer_missed += o.drawer_missed;
  g.repeated_z_reports += o.repeated_z_reports;
  g.ready_ms.insert(g.ready_ms.end(), o.ready_ms.begin(), o.ready_ms.end());
  g.pass_ms.insert(g.pass_ms.end(), o.pass_ms.begin(), o.pass_ms.end());
  g.failures.insert(g.failures.end(), o.failures.begin(), o.failures.end());
}

// The figures of every outcome group, summed.
struct Figures {
  std::map<std::string, Outcome> groups;
  std::map<std::string, Outcome> roads;  // the crash trials' outcomes again, by client road
  std::vector<std::string> failures;

  void add(const Outcome& o) {
    sum_into(groups[o.group], o, o.group);
    if (!o.road.empty()) sum_into(roads[o.road], o, o.road);
    failures.insert(failures.end(), o.failures.begin(), o.failures.end());
  }

  // The crash trials by the road their receipts took (empty when no trial named one).
  std::string road_table() const {
    if (roads.empty()) return {};
    std::string out =
        "\n| client road (crash trials) | trials | registered | stored | recovered | lost | duplicated | unknown | "
        "failures |\n|---|---|---|---|---|---|---|---|---|\n";
    for (const auto& [name, r] : roads)
      out += "| " + name + " | " + std::to_string(r.trials) + " | " + std::to_string(r.registered) + " | " +
             std::to_string(r.stored) + " | " + std::to_string(r.recovered) + " | " + std::to_string(r.lost) + " | " +
             std::to_string(r.duplicated) + " | " + std::to_string(r.unknown) + " | " +
             std::to_string(r.failures.size()) + " |\n";
    return out;
  }

  std::string table() const {
    std::string out =
        "| trial / kill point | trials | registered | stored | recovered | lost | duplicated | unknown | "
        "without items or drawer change | drawer missed (all) | repeated Z reports | ready ms (median / worst) | "
        "pass end ms (median / worst) |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    Outcome total;
    total.group = "all";
    total.trials = 0;
    for (const auto& [name, g] : groups) {
      out += "| " + name + " | " + std::to_string(g.trials) + " | " + std::to_string(g.registered) + " | " +
             std::to_string(g.stored) + " | " + std::to_string(g.recovered) + " | " + std::to_string(g.lost) + " | " +
             std::to_string(g.duplicated) + " | " + std::to_string(g.unknown) + " | " + std::to_string(g.without_items) +
             " | " + std::to_string(g.drawer_missed) + " | " + std::to_string(g.repeated_z_reports) + " | " +
             median_and_worst(g.ready_ms) + " | " +
             median_and_worst(g.pass_ms) + " |\n";
      total.trials += g.trials;
      total.registered += g.registered;
      total.stored += g.stored;
      total.recovered += g.recovered;
      total.lost += g.lost;
      total.duplicated += g.duplicated;
      total.unknown += g.unknown;
      total.without_items += g.without_items;
      total.drawer_missed += g.drawer_missed;
      total.repeated_z_reports += g.repeated_z_reports;
      total.ready_ms.insert(total.ready_ms.end(), g.ready_ms.begin(), g.ready_ms.end());
      total.pass_ms.insert(total.pass_ms.end(), g.pass_ms.begin(), g.pass_ms.end());
    }
    out += "| **all** | " + std::to_string(total.trials) + " | " + std::to_string(total.registered) + " | " +
           std::to_string(total.stored) + " | " + std::to_string(total.recovered) + " | " +
           std::to_string(total.lost) + " | " + std::to_string(total.duplicated) + " | " +
           std::to_string(total.unknown) + " | " + std::to_string(total.without_items) + " | " +
           std::to_string(total.drawer_missed) + " | " + std::to_string(total.repeated_z_reports) + " | " +
           median_and_worst(total.ready_ms) + " | " +
           median_and_worst(total.pass_ms) + " |\n";
    return out;
  }
};

struct Run {
  bool keep = false;
  bool verbose = false;
  Figures figures;

  // Runs `trial` for each seed, sharing a rig per `batch` seeds when the trial uses one.
  void seeds(const Trial& trial, const std::vector<std::uint64_t>& list, std::size_t batch) {
    std::unique_ptr<Rig> rig;
    std::size_t in_batch = 0;
    for (const auto seed : list) {
      if (trial.rig && (!rig || in_batch == batch)) {
        rig.reset();
        auto options = *trial.rig;
        options.keep_folder = keep;
        options.name = trial.name;
        auto made = Rig::create(options);
        if (!made) {
          figures.failures.push_back(trial.name + " seed " + std::to_string(seed) + ": " + made.error());
          note(figures.failures.back());
          return;
        }
        rig = std::move(*made);
        in_batch = 0;
      }
      ++in_batch;
      TrialContext context{seed, std::mt19937_64(seed), rig.get(), verbose};
      note(trial.name + " seed " + std::to_string(seed));
      for (const auto& outcome : trial.run(context)) {
        for (const auto& failure : outcome.failures) note("  FAILED: " + failure);
        figures.add(outcome);
      }
      // A rig whose service or emulator is broken is not worth the batch's next seeds.
      if (rig && !figures.failures.empty() && figures.failures.back().find("seed " + std::to_string(seed)) !=
                                                   std::string::npos)
        in_batch = batch;
    }
  }
};

}  // namespace fault_trials::detail_main

int main(int argc, char** argv) {
  using namespace fault_trials;
  using namespace fault_trials::detail_main;
  enum class Mode { none, shortly, longly, seed, list } mode = Mode::none;
  std::uint64_t seed = 0;
  std::size_t count = 0;
  std::uint64_t from = 1001;
  std::string only;
  std::set<std::string> skipped;
  std::string figures_file;
  Run run;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--help") return help();
    if (arg == "--short") mode = Mode::shortly;
    else if (arg == "--long") mode = Mode::longly;
    else if (arg == "--list") mode = Mode::list;
    else if (arg == "--seed") {
      mode = Mode::seed;
      seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (arg == "--trial") only = value();
    else if (arg == "--skip") skipped.insert(value());
    else if (arg == "--count") count = std::strtoull(value().c_str(), nullptr, 10);
    else if (arg == "--from") from = std::strtoull(value().c_str(), nullptr, 10);
    else if (arg == "--figures") figures_file = value();
    else if (arg == "--keep") run.keep = true;
    else if (arg == "--verbose") run.verbose = true;
    else if (arg == "--programs") {
      const std::filesystem::path dir = value();
      programs().service = dir / "apps/tessel_service/tessel_service";
      programs().emulator = dir / "testing/kkt_emulator/kkt-emulator";
      programs().fake_operator = dir / "testing/fake_operator/fake-operator";
      programs().shm_peer = dir / "testing/shm_peer/shm-peer";
      programs().fake_1c_host = dir / "testing/fake_1c_host/fake-1c-host";
      programs().addin = dir / "apps/ormix_tessel_ext/ormix_tessel_ext.so";
    } else return usage();
  }
  if (mode == Mode::none) return usage();
  // Writes to a peer that is gone (a killed service's socket) must not end the harness.
  std::signal(SIGPIPE, SIG_IGN);

  if (mode == Mode::list) {
    for (const auto& t : trials()) std::cout << t.name << (t.in_short ? " (short)" : "") << '\n';
    return 0;
  }
  for (const auto& trial : trials()) {
    if ((!only.empty() && trial.name != only) || skipped.contains(trial.name)) continue;
    if (mode == Mode::seed) {
      run.seeds(trial, {seed}, 1);
    } else if (mode == Mode::shortly) {
      if (!trial.in_short) continue;
      std::vector<std::uint64_t> list;
      for (std::uint64_t s = 1; s <= trial.short_seeds; ++s) list.push_back(s);
      run.seeds(trial, list, list.size());
    } else {
      std::vector<std::uint64_t> list;
      const std::size_t n = count ? count : trial.long_seeds;
      for (std::uint64_t s = 0; s < n; ++s) list.push_back(from + s);
      run.seeds(trial, list, trial.batch);
    }
  }
  const auto table = run.figures.table() + run.figures.road_table();
  std::cout << table;
  if (!figures_file.empty()) {
    std::ofstream out(figures_file);
    out << "# Fault trials\n\n" << table;
    if (!run.figures.failures.empty()) {
      out << "\n## Failures (each with its seed)\n\n";
      for (const auto& f : run.figures.failures) out << "- " << f << '\n';
    }
  }
  if (!run.figures.failures.empty()) {
    std::cout << run.figures.failures.size() << " failure(s):\n";
    for (const auto& f : run.figures.failures) std::cout << "  " << f << '\n';
    return 1;
  }
  return 0;
}
