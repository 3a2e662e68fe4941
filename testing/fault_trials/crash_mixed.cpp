// Crash trials over the other documents of a working day: receipts and correction receipts each
// carrying a marker, and a shift closed and opened again in the middle, written one after another
// while the service is killed at a seeded point (a uniform time, or a request the register
// received or answered plus 0–20 ms: a receipt's or a correction's start, the shift closing's
// start or its finish before or after the answer, the shift opening's start). Two drives: one in
// FFD 1.05 written through the FFD 1.05 routes, one in FFD 1.2 (whose shift steps go over
// interface 3.4's "/1c/v3004" in every other seed, the device opened after each start). After the
// restart the shift is brought back to open the way a cashier would (a closing whose outcome is unknown and whose
// shift the drive still holds open is sent again; it may store a second Z report, which is kept
// and counted), then the checks, then the next receipt and correction must register.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "fault_trials/harness.hpp"
#include "fault_trials/one_c_roads.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_device/report_test_support.hpp"

namespace fault_trials::detail_crash_mixed {

namespace d2 = docs_parser::ffd2;
namespace d4 = docs_parser::ffd4;

// ---------------------------------------------------------------------------------------------
// The requests: bodies for either drive.

enum class Op { receipt, correction, close_shift, open_shift };

const char* op_name(Op op) {
  switch (op) {
    case Op::receipt: return "receipt";
    case Op::correction: return "correction";
    case Op::close_shift: return "shift closing";
    case Op::open_shift: return "shift opening";
  }
  return "?";
}

constexpr std::uint64_t kTotal = 150;

template <class Record>
void fill_shop(Record& r) {
  r.user = "Shop";
  r.userInn = "7707083893";
  r.kktRegId = std::string(kkt_device::testing::kFittingRegId);
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.operator_ = "Ivanov";
  r.operatorInn = "500100732259";
}

d2::Item goods105(const std::string& name) {
  d2::Item item;
  item.name = name;
  item.price = kTotal;
  item.quantity = 1.0;
  item.sum = kTotal;
  item.paymentType = 4;
  item.productType = 1;
  item.nds = 6;
  return item;
}

template <class Record>
void cash_totals(Record& r) {
  r.operationType = 1;
  r.taxationType = 0;
  r.totalSum = kTotal;
  r.cashTotalSum = kTotal;
  r.ecashTotalSum = 0;
  r.prepaidSum = 0;
  r.creditSum = 0;
  r.provisionSum = 0;
  r.ndsNo = kTotal;
}

template <class Doc>
std::string body_of(const Doc& document, std::string_view extra = {}) {
  std::string out = "{\"document\":";
  document.serialize(out);
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

// An FFD 1.05 request for `op`; a receipt's marker is its item's name, a correction's (which
// carries no items) its base document's number.
std::string body105(Op op, const std::string& marker) {
  switch (op) {
    case Op::receipt: {
      d2::Receipt r;
      fill_shop(r);
      cash_totals(r);
      r.fnsSiteUrl = "www.nalog.gov.ru";
      r.items = std::vector<d2::Row>{goods105(marker)};
      return body_of(d2::Document(r), R"("items":[null])");
    }
    case Op::correction: {
      d2::ReceiptCorrection r;
      fill_shop(r);
      cash_totals(r);
      r.correctionType = 0;
      r.correctionBase = d2::CorrectionBase{"2024-01-15T10:00:00", marker};
      return body_of(d2::Document(r));
    }
    case Op::close_shift: {
      d2::CloseShift r;
      fill_shop(r);
      return body_of(d2::Document(r));
    }
    case Op::open_shift: {
      d2::OpenShift r;
      fill_shop(r);
      return body_of(d2::Document(r));
    }
  }
  return {};
}

// An FFD 1.2 request for `op`; receipts and corrections carry the marker as their item's name.
std::string body12(Op op, const std::string& marker) {
  switch (op) {
    case Op::receipt: return receipt_body(marker, kTotal);
    case Op::correction: {
      auto r = kkt_device::testing::cash_sale<d4::ReceiptCorrection>(kTotal, {kkt_device::testing::goods(marker, kTotal)});
      r.userInn = "7707083893";
      r.kktRegId = std::string(kkt_device::testing::kFittingRegId);
      r.operatorInn = "500100732259";
      r.correctionType = 0;
      r.correctionBase = d4::CorrectionBase{std::nullopt, "PR-1"};
      return body_of(d4::Document(r), R"("items":[null])");
    }
    case Op::close_shift: {
      d4::CloseShift r;
      fill_shop(r);
      return body_of(d4::Document(r));
    }
    case Op::open_shift: {
      d4::OpenShift r;
      fill_shop(r);
      return body_of(d4::Document(r));
    }
  }
  return {};
}

bool ffd105(const Rig& rig) { return rig.options().ffd != 4; }

bool shift_step(Op op) { return op == Op::close_shift || op == Op::open_shift; }

// `one_c_shift`: the shift's steps as interface 3.4's "openShift" / "closeShift" on "/1c/v3004".
Reply send(const Rig& rig, Op op, const std::string& marker, bool print, bool one_c_shift = false) {
  if (one_c_shift && shift_step(op)) {
    auto id = one_c::device(rig, one_c::Interface::http);
    if (!id) {
      Reply reply;
      reply.failure = "no device: " + id.error();
      return reply;
    }
    return one_c::post_v3004(rig, one_c::command(op == Op::open_shift ? "openShift" : "closeShift", *id,
                                                 ",\"request_xml\":" + one_c::json_string(one_c::kCashierXml)));
  }
  const bool old = ffd105(rig);
  const std::string route = std::string("/Storage/documentWrite") + (print ? "AndPrint" : "") + (old ? "" : "4");
  return rig.request("POST", route, old ? body105(op, marker) : body12(op, marker));
}

bool marked(Op op) { return op == Op::receipt || op == Op::correction; }

// ---------------------------------------------------------------------------------------------
// Kill points.

struct KillPoint {
  std::string name;
  std::function<bool(std::string_view)> match;  // none: a uniform time
  int most = 1;                                 // the k-th matching event, k in 1..most
};

std::function<bool(std::string_view)> starts_with(std::string prefix) {
  return [prefix = std::move(prefix)](std::string_view line) { return line.starts_with(prefix); };
}

// The day's steps: receipts at 0, 2 and 5, corrections at 1 and 6, the shift closed and opened
// between them.
const std::vector<Op>& day() {
  static const std::vector<Op> steps{Op::receipt,    Op::correction, Op::receipt,   Op::close_shift,
                                     Op::open_shift, Op::receipt,    Op::correction};
  return steps;
}

const std::vector<KillPoint>& points() {
  static const std::vector<KillPoint> table{
      {"uniform time", {}, 1},
      {"receipt start 1502", starts_with("request 1502"), 3},
      {"correction start 1702", starts_with("request 1702"), 2},
      {"shift closing start 1302", starts_with("request 1302"), 1},
      {"shift closing finish 1402 before answer", starts_with("request 1402"), 1},
      {"shift closing finish 1402 after answer", starts_with("answered 1402"), 1},
      {"shift opening start 1102", starts_with("request 1102"), 1},
  };
  return table;
}

// ---------------------------------------------------------------------------------------------

struct Step {
  Op op;
  std::string marker;  // "" for the shift's steps
  Reply reply;
  Clock::time_point sent_at;
};

struct Writer {
  std::vector<Step> steps;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
};

void write_day(const Rig& rig, Writer& w, const std::string& prefix, bool print_some, bool one_c_shift) {
  const auto& ops = day();
  for (std::size_t k = 0; k < ops.size() && !w.stop; ++k) {
    Step step{ops[k], marked(ops[k]) ? prefix + "-" + std::to_string(k) : std::string(), {}, Clock::now()};
    step.reply = send(rig, step.op, step.marker, print_some && k == 2, one_c_shift);
    w.steps.push_back(std::move(step));
    if (!w.steps.back().reply.response) break;  // the service is gone
  }
  w.done = true;
}


std::int64_t number_or(const std::expected<std::string, std::string>& text, std::int64_t fallback = 0) {
  return text && !text->empty() ? std::stoll(*text) : fallback;
}

// Z reports stored beyond the first of their shift (a closing killed after storing its report and
// sent again).
std::int64_t repeated_z_reports(Rig& rig) {
  auto db = rig.open_database();
  if (!db) return 0;
  return number_or(db->value("SELECT ifnull(sum(n - 1), 0) FROM (SELECT count(*) AS n FROM document WHERE code_id = -8 "
                             "GROUP BY cashbox_id, shift_number)"));
}

std::optional<bool> drive_shift_open(const Rig& rig) {
  auto state = rig.register_state();
  if (!state) return std::nullopt;
  return state->fs.shift_open;
}

std::uint32_t last_drive_number(const Rig& rig) {
  auto state = rig.register_state();
  return state ? state->fs.last_document_number : 0;
}

// `turn`: where the seeds start in the table of kill points (each point in every seventh seed), so
// that the short run's few seeds land on the correction and the shift closing.
std::vector<Outcome> crash_mixed(TrialContext& c, const std::string& trial_name, std::uint64_t turn) {
  Rig& rig = *c.rig;
  auto& random = c.random;
  const auto& point = points()[(c.seed + turn) % points().size()];
  const bool terminate = c.seed % 8 == 5;
  const bool one_c_shift = !ffd105(rig) && c.seed % 2 == 1;
  Outcome out;
  out.group = std::string(ffd105(rig) ? "FFD 1.05 " : "FFD 1.2 ") + point.name +
              (one_c_shift ? " (shift over /1c/v3004)" : "") + (terminate ? " (SIGTERM)" : "");
  const std::string seed_text = trial_name + " seed " + std::to_string(c.seed);
  auto fail = [&](std::string text) { out.failures.push_back(seed_text + " [" + out.group + "]: " + std::move(text)); };

  if (!rig.service_running()) {
    if (auto ready = rig.start_service(); !ready) {
      fail(ready.error());
      return {out};
    }
  }
  if (auto login = rig.login(); !login.ok()) fail("login: " + login.text());
  // An earlier trial may have left the shift closed.
  if (drive_shift_open(rig) == false) {
    if (auto opened = send(rig, Op::open_shift, "", false, one_c_shift); !opened.ok())
      fail("opening the shift: " + opened.text());
  }

  rig.keep_drawer_baseline();
  const std::size_t stored_before = stored_drive_documents(rig);
  const std::uint32_t number_before = last_drive_number(rig);
  const auto z_before = repeated_z_reports(rig);

  const auto events_from = rig.control().event_count();
  const int nth = 1 + static_cast<int>(random() % static_cast<std::uint64_t>(point.most));
  const auto uniform = std::chrono::milliseconds(random() % 2500);
  const auto after = std::chrono::milliseconds(random() % 21);

  Writer writer;
  const std::string prefix = std::string(ffd105(rig) ? "FM" : "FN") + std::to_string(c.seed);
  std::thread client([&] { write_day(rig, writer, prefix, c.seed % 3 == 0, one_c_shift); });

  bool triggered = false;
  if (!point.match) {
    std::this_thread::sleep_for(uniform);
    triggered = true;
  } else {
    triggered = wait_nth_event(rig, events_from, point.match, nth, writer.done, 50ms);
  }
  if (triggered) std::this_thread::sleep_for(after);
  writer.stop = true;
  const auto killed_at = Clock::now();
  const int status = rig.kill_service(terminate ? SIGTERM : SIGKILL);
  client.join();
  if (c.verbose)
    note("  kill point " + point.name + " #" + std::to_string(nth) +
         (triggered ? "" : " (not reached: killed at the end)") + ", wait status " + std::to_string(status) + ", " +
         std::to_string(writer.steps.size()) + " request(s)");

  // Every answered step: what it got. SIGTERM: the drain answers every request in flight.
  const Step* unknown_closing = nullptr;
  for (const auto& step : writer.steps) {
    if (c.verbose)
      note("    " + std::string(op_name(step.op)) + " " + step.marker + ": " + step.reply.text().substr(0, 160));
    if (!step.reply.response) {
      ++out.unknown;
      if (step.op == Op::close_shift) unknown_closing = &step;
      if (terminate && step.sent_at < killed_at)
        fail(std::string(op_name(step.op)) + " " + step.marker + " in flight at SIGTERM got no reply: " +
             step.reply.failure);
    } else if (!step.reply.ok() && !(terminate && step.sent_at >= killed_at)) {
      // Nothing in this day is refused while the service runs.
      fail(std::string(op_name(step.op)) + " " + step.marker + " failed: " + step.reply.text());
    }
  }
  if (terminate && status != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    fail("SIGTERM ended the service with wait status " + std::to_string(status));

  // The restart succeeds at once.
  if (!restart_and_check(rig, stored_before, out, fail)) return {out};

  // The marked steps against the drive: an answered one is there exactly once, a refused one not.
  std::set<std::uint32_t> registered;  // this trial's drive documents, the shift's included
  std::set<std::uint32_t> with_items;  // of them, those written with a goods reference
  if (auto documents = rig.drive_documents()) {
    for (const auto& d : *documents)
      if (d.number > number_before) registered.insert(d.number);
    for (const auto& step : writer.steps) {
      if (!marked(step.op)) continue;
      std::size_t count = 0;
      for (const auto& d : *documents)
        if (d.marker == step.marker) {
          ++count;
          if (!(ffd105(rig) && step.op == Op::correction)) with_items.insert(d.number);
        }
      if (step.reply.ok() && count != 1)
        fail(std::string(op_name(step.op)) + " " + step.marker + " answered ok, in the drive " +
             std::to_string(count) + " time(s)");
      if (step.reply.response && !step.reply.ok() && count != 0)
        fail(std::string(op_name(step.op)) + " " + step.marker + " answered as a failure but registered: " +
             step.reply.text());
    }
  } else {
    fail("the emulator's state does not load: " + documents.error());
  }
  out.registered = registered.size();

  if (auto db = rig.open_database()) {
    const auto passed = documents_stored_by_pass(rig);
    if (auto rows = db->rows("SELECT d.fiscal_document_number, (SELECT count(*) FROM document_item i WHERE "
                             "i.document_id = d.id) FROM document d WHERE d.code_id > 0 AND "
                             "d.fiscal_document_number > " +
                             std::to_string(number_before))) {
      std::set<std::uint32_t> seen;
      for (const auto& row : *rows) {
        const auto number = static_cast<std::uint32_t>(std::stoul(row[0]));
        if (!registered.contains(number) || !seen.insert(number).second) continue;
        ++out.stored;
        if (passed.contains(number)) ++out.recovered;
        // The pass stores a receipt with its write's record: items whoever stored it.
        if (with_items.contains(number) && row[1] == "0") {
          ++out.without_items;
          fail("drive document " + std::to_string(number) + " is stored without its item row");
        }
      }
    }
  }

  // The shift back to open, as a cashier would: a closing of unknown outcome whose shift the
  // drive still holds open is sent again, then the shift opened. Whatever comes first finds the
  // document a kill may have left open and must not be refused for it.
  auto shift = drive_shift_open(rig);
  if (!shift) fail("the emulator's state does not load");
  if (unknown_closing && shift == true) {
    const auto again = send(rig, Op::close_shift, "", false, one_c_shift);
    if (!again.ok()) fail("the shift closing sent again: " + again.text());
    shift = drive_shift_open(rig);
  }
  if (shift == false) {
    const auto opened = send(rig, Op::open_shift, "", false, one_c_shift);
    if (!opened.ok()) fail("the shift opening after the restart: " + opened.text());
  }
  const auto z_after = repeated_z_reports(rig);
  out.repeated_z_reports = static_cast<std::size_t>(std::max<std::int64_t>(0, z_after - z_before));
  if (out.repeated_z_reports > 0)
    fail(std::to_string(out.repeated_z_reports) + " shift closing(s) stored a second Z report for their shift");

  // A document left open blocks nothing: the next receipt and correction register.
  for (const Op op : {Op::receipt, Op::correction}) {
    const auto marker = prefix + "-next-" + (op == Op::receipt ? "r" : "c");
    const auto next = send(rig, op, marker, false);
    if (!next.ok()) fail(std::string("the next ") + op_name(op) + " after the restart: " + next.text());
  }
  if (c.verbose)
    note("  registered " + std::to_string(out.registered) + ", stored " + std::to_string(out.stored) + " (by the pass " +
         std::to_string(out.recovered) + "), repeated Z reports " + std::to_string(out.repeated_z_reports));
  return {out};
}

std::vector<Outcome> crash_mixed105(TrialContext& c) { return crash_mixed(c, "crash-mixed", 1); }
std::vector<Outcome> crash_mixed12(TrialContext& c) { return crash_mixed(c, "crash-mixed-12", 3); }

RigOptions rig_for(std::uint8_t ffd) {
  RigOptions options;
  options.ffd = ffd;
  options.name = "mixed";
  return options;
}

const bool registered_105 = register_trial({"crash-mixed", true, crash_mixed105, rig_for(2), 1, 70, 35});
const bool registered_12 = register_trial({"crash-mixed-12", true, crash_mixed12, rig_for(4), 1, 35, 35});

}  // namespace fault_trials::detail_crash_mixed

namespace fault_trials {

std::string shift_body(bool open) {
  using detail_crash_mixed::Op;
  return detail_crash_mixed::body12(open ? Op::open_shift : Op::close_shift, {});
}

}  // namespace fault_trials
