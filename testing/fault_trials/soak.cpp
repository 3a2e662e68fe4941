// The soak: one long working day through REST against the service as scripts/run starts it (its
// own folder, the emulator paced at a fast line, the fake operator confirming every document), to
// see where its memory ends. A catalogue is made through the Storage routes, then receipts with
// items follow one another; around them the day's other traffic: stored-document searches, status
// reads, the catalogue tree, bad bodies (broken JSON, wrong types, 1 MiB bodies, one over the
// limit), and a shift closed and opened every 500 receipts.
//
// Every 500 receipts the service's resident memory and open descriptors are sampled; the series
// and its figures are printed: resident memory at start, after the warm-up (the first 1,000
// receipts) and at the end, and the growth over the second half (end against middle, and the
// highest sample of the second half against that of the first after the warm-up: the allocator's
// free memory makes single samples swing by megabytes). The day fails when a request goes
// unanswered, a receipt is refused, the second half grows by 2 MB or more by either measure
// (optimised builds only: a sanitised one keeps freed memory in quarantine), the descriptors do
// not come back to their idle count, or the service's exit is not clean (run under the sanitised
// build, AddressSanitizer's leak checker reports on the service's exit).
//
// Not part of --short or CTest. `fault-trials --long --trial soak` runs it; TESSEL_SOAK_RECEIPTS
// sets the number of receipts (10,000 unless set; the sanitised run takes fewer).

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fault_trials/harness.hpp"
#include "percentile.hpp"

namespace fault_trials::detail_soak {

using test_measures::percentile;

constexpr std::size_t kDefaultReceipts = 10000;
constexpr std::size_t kSampleEvery = 500;
constexpr std::size_t kShiftEvery = 500;
constexpr std::size_t kWarmUp = 1000;
constexpr long kSecondHalfGrowthLimitKb = 2048;
constexpr int kGroups = 20;
constexpr int kGoods = 400;

std::size_t receipts_of_day() {
  if (const char* text = std::getenv("TESSEL_SOAK_RECEIPTS"); text && *text) {
    const auto n = std::strtoull(text, nullptr, 10);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return kDefaultReceipts;
}

// A request of the day besides the receipts, sent after every `every`-th receipt.
struct Errand {
  std::size_t every;
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  bool ok = true;  // the reply must be {"status":"ok",…}; otherwise any reply will do
};

std::string big_body(std::size_t bytes) {
  std::string body = R"({"document":")";
  body.resize(bytes, 'x');  // never closed: not JSON
  return body;
}

std::vector<Errand> errands() {
  return {
      {10, "readDocuments", "POST", "/Storage/readDocuments", R"({"itemsOnPage":10})"},
      {25, "readDocuments by sum", "POST", "/Storage/readDocuments", R"({"sumFrom":100,"sumTo":1000,"page":2})"},
      {10, "fsGetStatus", "GET", "/Kkt/fsGetStatus", ""},
      {20, "fsGetShiftState", "GET", "/Kkt/fsGetShiftState", ""},
      {50, "readGoods", "GET", "/Storage/readGoods", ""},
      {15, "broken JSON", "POST", "/Storage/documentWrite4", R"({"document":{"type":)", false},
      {30, "wrong types", "POST", "/Storage/readDocuments", R"({"itemsOnPage":"many"})", false},
      {40, "unknown command", "POST", "/Storage/noSuchCommand", "{}", false},
      {100, "1 MiB body", "POST", "/Storage/documentWrite4", big_body(1 << 20), false},
      {250, "body over the limit", "POST", "/Storage/documentWrite4", big_body((1 << 20) + 1), false},
  };
}

struct Sample {
  std::size_t receipts;
  Footprint footprint;
};

std::string series_text(const std::vector<Sample>& samples) {
  std::string out = "soak series (receipts: RSS kB / descriptors):";
  for (const auto& s : samples)
    out += "\n  " + std::to_string(s.receipts) + ": " + std::to_string(s.footprint.rss_kb) + " / " +
           std::to_string(s.footprint.descriptors);
  return out;
}

// The sample taken at `receipts` (the last one before, when none was taken there).
const Sample& sample_at(const std::vector<Sample>& samples, std::size_t receipts) {
  const Sample* found = &samples.front();
  for (const auto& s : samples)
    if (s.receipts <= receipts) found = &s;
  return *found;
}

// The catalogue the day reads: top groups, and goods spread over them, made through REST. A
// fresh database gives the groups the first ids.
void make_catalogue(const Rig& rig, const std::function<void(std::string)>& fail) {
  for (int g = 1; g <= kGroups; ++g) {
    const auto reply = rig.request("POST", "/Storage/createGoodGroup", R"({"name":"Группа )" + std::to_string(g) + "\"}");
    if (!reply.ok()) return fail("createGoodGroup: " + reply.text());
  }
  for (int i = 1; i <= kGoods; ++i) {
    const std::string body = R"({"name":"Товар )" + std::to_string(i) + R"(","groupId":)" +
                             std::to_string(1 + i % kGroups) + R"(,"article":"A-)" + std::to_string(i) +
                             R"(","productCode":"46)" + std::to_string(10000000000 + i) +
                             R"(","sum":)" + std::to_string(100 + i) + "}";
    const auto reply = rig.request("POST", "/Storage/createGood", body);
    if (!reply.ok()) return fail("createGood: " + reply.text());
  }
}

std::vector<Outcome> run(TrialContext& context) {
  Outcome outcome;
  outcome.group = "soak";
  const auto fail = [&](std::string text) {
    outcome.failures.push_back("soak seed " + std::to_string(context.seed) + ": " + std::move(text));
  };
  RigOptions options;
  options.name = "soak";
  options.baud = 460800;
  options.log_level = "info";  // as the service runs by default
  options.state_every_change = false;  // the drive's archive is never looked at during the day
  auto made = Rig::create(options);
  if (!made) {
    fail(made.error());
    return {outcome};
  }
  auto& rig = **made;
  if (auto ready = rig.start_service(); !ready) {
    fail(ready.error());
    return {outcome};
  }
  if (const auto login = rig.login(); !login.ok()) {
    fail("login: " + login.text());
    return {outcome};
  }
  make_catalogue(rig, fail);
  if (!outcome.failures.empty()) return {outcome};

  const std::size_t day = receipts_of_day();
  const auto table = errands();
  const std::string prefix = "soak-" + std::to_string(context.seed) + "-";
  std::vector<Sample> samples{{0, footprint(rig.service_pid())}};
  const long idle_descriptors = samples.front().footprint.descriptors;
  std::map<std::string, std::vector<double>> latencies;
  std::size_t refused = 0;
  const auto started = Clock::now();
  note("soak: " + std::to_string(day) + " receipts");

  for (std::size_t n = 1; n <= day; ++n) {
    const auto receipt = rig.write_receipt(prefix + std::to_string(n), false, 100 + n % 900);
    if (!receipt.response) {
      ++outcome.unknown;
      fail("receipt " + std::to_string(n) + " got no reply: " + receipt.failure);
      break;
    }
    if (!receipt.ok()) {
      // A few refusals are worth seeing all of; a flood stops the day.
      fail("receipt " + std::to_string(n) + ": " + receipt.text().substr(0, 300));
      if (++refused == 10) break;
      continue;
    }
    ++outcome.registered;
    latencies["receipt"].push_back(ms(receipt.took));
    for (const auto& errand : table) {
      if (n % errand.every != 0) continue;
      const auto reply = rig.request(errand.method, errand.target, errand.body);
      if (!reply.response) {
        ++outcome.unknown;
        fail(errand.name + " after receipt " + std::to_string(n) + " got no reply: " + reply.failure);
      } else if (errand.ok && !reply.ok()) {
        fail(errand.name + " after receipt " + std::to_string(n) + ": " + reply.text().substr(0, 300));
      } else {
        latencies[errand.name].push_back(ms(reply.took));
      }
    }
    if (n % kShiftEvery == 0) {
      for (const bool open : {false, true}) {
        const auto reply = rig.request("POST", "/Storage/documentWrite4", shift_body(open));
        if (!reply.ok()) fail(std::string(open ? "shift opening" : "shift closing") + " after receipt " +
                              std::to_string(n) + ": " + reply.text().substr(0, 300));
      }
    }
    if (n % kSampleEvery == 0 || n == day) {
      samples.push_back({n, footprint(rig.service_pid())});
      note("soak: " + std::to_string(n) + " receipts, RSS " + std::to_string(samples.back().footprint.rss_kb) +
           " kB, " + std::to_string(samples.back().footprint.descriptors) + " descriptors");
    }
    if (!outcome.failures.empty() && outcome.unknown) break;
  }
  const auto took = Clock::now() - started;

  // Descriptors back to idle once the clients' connections are gone.
  Footprint after = footprint(rig.service_pid());
  for (int i = 0; i < 50 && after.descriptors > idle_descriptors; ++i) {
    std::this_thread::sleep_for(100ms);
    after = footprint(rig.service_pid());
  }

  const std::size_t done = samples.back().receipts;
  const long start_kb = samples.front().footprint.rss_kb;
  const long warm_kb = sample_at(samples, kWarmUp).footprint.rss_kb;
  const long half_kb = sample_at(samples, done / 2).footprint.rss_kb;
  const long end_kb = samples.back().footprint.rss_kb;
  // The allocator's free memory makes single samples swing: the highest of each half tells too.
  long first_peak = 0, second_peak = 0;  // 0: a day too short for a half after the warm-up
  for (const auto& s : samples) {
    if (s.receipts < kWarmUp || done < 2 * kWarmUp) continue;
    auto& peak = s.receipts <= done / 2 ? first_peak : second_peak;
    peak = std::max(peak, s.footprint.rss_kb);
  }
  note(series_text(samples));
  char line[600];
  std::snprintf(line, sizeof line,
                "soak figures: %zu receipts in %.0f s (%.1f ms each, p99 %.1f ms); RSS start %ld kB, after warm-up "
                "%ld kB, at %zu receipts %ld kB, end %ld kB; second-half growth %ld kB (peaks: first half %ld kB, "
                "second half %ld kB); descriptors idle %ld, end %ld",
                done, ms(took) / 1000, percentile(latencies["receipt"], 0.5), percentile(latencies["receipt"], 0.99),
                start_kb, warm_kb, sample_at(samples, done / 2).receipts, half_kb, end_kb, end_kb - half_kb,
                first_peak, second_peak, idle_descriptors, after.descriptors);
  note(line);
  std::string requests = "soak requests (p50 / p99 ms):";
  for (const auto& [name, values] : latencies)
    requests += " " + name + " " + std::to_string(values.size()) + "x " +
                std::to_string(percentile(values, 0.5)).substr(0, 6) + " / " +
                std::to_string(percentile(values, 0.99)).substr(0, 6) + ";";
  note(requests);

#if !defined(__SANITIZE_ADDRESS__)
  if (done >= 2 * kWarmUp && end_kb - half_kb >= kSecondHalfGrowthLimitKb)
    fail("resident memory grew by " + std::to_string(end_kb - half_kb) + " kB over the second half");
  if (done >= 2 * kWarmUp && second_peak - first_peak >= kSecondHalfGrowthLimitKb)
    fail("the second half's peak of resident memory is " + std::to_string(second_peak - first_peak) +
         " kB above the first half's");
#endif
  if (after.descriptors > idle_descriptors)
    fail("open descriptors not back to idle: " + std::to_string(idle_descriptors) + " -> " +
         std::to_string(after.descriptors));

  // The service's own exit: clean, and (sanitised) without a leak report.
  const int status = rig.kill_service(SIGTERM);
  std::ifstream err(rig.service_stderr());
  std::stringstream text;
  text << err.rdbuf();
  const bool reported = text.str().find("LeakSanitizer") != std::string::npos ||
                        text.str().find("AddressSanitizer") != std::string::npos ||
                        text.str().find("runtime error:") != std::string::npos;
  if (reported)
    fail("the service's standard error has a sanitizer's report:\n" + text.str().substr(0, 4000));
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("the service's exit status: " + std::to_string(status) + "\n" + text.str().substr(0, 2000));
  else
    note(std::string("soak: the service ended cleanly") +
#if defined(__SANITIZE_ADDRESS__)
         ", no leak reported"
#else
         ""
#endif
    );
  return {outcome};
}

const bool registered = register_trial([] {
  Trial trial;
  trial.name = "soak";
  trial.in_short = false;
  trial.run = run;
  trial.long_seeds = 1;
  trial.batch = 1;
  return trial;
}());

}  // namespace fault_trials::detail_soak
