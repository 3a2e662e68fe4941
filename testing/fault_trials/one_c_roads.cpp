// The 1C roads of the client table (see one_c_roads.hpp): each writes the 150-kopeck cash sale of
// receipt_body without goods references, its first position named by the marker. Interfaces 2 and
// 3 (the text channel) register on an FFD 1.05 drive only; interface 3.4 and the add-in on both.

#include "fault_trials/one_c_roads.hpp"

#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

namespace fault_trials::one_c {

namespace detail_roads {

// The channel name given to shm-peer for Interface::text; exchange uses kV3004Channel for every
// other channel.
constexpr std::string_view kTextChannel = "ormix_tessel_ext_shared_mem_v2";
// How long a client may go on once the service it calls went away (a reply already written is
// read by then), and how long any client call may take at all.
constexpr auto kGrace = 1000ms;
// kCallLimit also bounds calls made with service_down, which are otherwise left to run to their
// own end.
constexpr auto kCallLimit = 120s;
// How long a channel is waited for after a start: longer than the pause a channel thread takes
// after a failure (a lock the killed service held, found abandoned).
constexpr auto kChannelWait = 45s;

// Each client run takes the next number as the base name of its .in, .out and .err files under the
// rig's clients folder, so runs from several threads never share files.
std::atomic<unsigned> call_counter{0};

// Reads the whole file as bytes. A file that cannot be opened yields an empty string rather than
// an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The result of one client program run. exchange and host_call parse `out` first and fall back to
// `failure` only when no reply line was found.
struct ClientRun {
  std::string out;      // its standard output
  std::string failure;  // why it did not end by itself ("" when it did)
};

// Runs a client program with the rig's namespace (and `input` on its standard input) until it
// ends, or until a moment after the service went away (`service_down`: a call made while it is
// down runs to its own end).
ClientRun run_client(const Rig& rig, bool service_down, std::vector<std::string> args, const std::string& input = {},
                     std::vector<std::pair<std::string, std::string>> env = {}) {
  ClientRun run;
  // The epoch is taken before the up check, so a restart that happens during the call is still
  // noticed even if the service is up again when the loop looks.
  const auto epoch = rig.service_epoch();
  // With service_down the call is made regardless, since it is meant to meet what the killed
  // service left behind.
  if (!service_down && !rig.service_up()) {
    run.failure = "the service is not running";
    return run;
  }
  const auto folder = rig.root() / "clients";
  std::filesystem::create_directories(folder);
  const auto base = folder / std::to_string(call_counter++);
  const auto out = base.string() + ".out", in = base.string() + ".in";
  // The input file is written only for non-empty input. Empty input passes an empty path, so the
  // client gets no redirected standard input.
  if (!input.empty()) std::ofstream(in, std::ios::binary) << input;
  // The namespace is appended after the caller's variables, which makes the client meet only this
  // rig's channels.
  env.emplace_back("TESSEL_NAMESPACE", rig.name_space());
  auto started = Process::spawn({std::move(args), rig.root(), out, base.string() + ".err", std::move(env),
                                 input.empty() ? std::filesystem::path() : std::filesystem::path(in)});
  if (!started) {
    run.failure = started.error();
    return run;
  }
  auto& client = **started;
  const auto start = Clock::now();
  std::optional<Clock::time_point> gone;
  for (;;) {
    // Polls every 5 ms, so the kill decisions below are made within about that step.
    if (client.wait(5ms)) break;
    const auto now = Clock::now();
    // `gone` keeps the first moment the service was seen down or restarted, and it is never reset.
    // For example, a kill seen at 2.000 s lets the client run until just past 3.000 s before
    // SIGKILL.
    if (!service_down && !gone && (!rig.service_up() || rig.service_epoch() != epoch)) gone = now;
    if (gone && now - *gone > kGrace) {
      client.stop(SIGKILL);
      run.failure = "the service went away with the call in flight: the client was killed";
      break;
    }
    if (now - start > kCallLimit) {
      client.stop(SIGKILL);
      run.failure = "the client did not end in time";
      break;
    }
  }
  // Output is read even after a kill, so a reply printed before the kill is still parsed by the
  // caller.
  run.out = read_text(out);
  std::error_code ignored;
  // The .in file may never have been written; removal errors are ignored for that reason.
  for (const auto& file : {std::filesystem::path(out), std::filesystem::path(in), std::filesystem::path(base.string() + ".err")})
    std::filesystem::remove(file, ignored);
  return run;
}

// Decodes pairs of hex digits into bytes. For example, "343030" becomes "400".
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Wraps a channel or host reply as a Reply carrying a response with this status and body. This
// lets ok(), text() and device_id_in treat it like an HTTP reply.
Reply with_body(unsigned status, std::string body, Clock::duration took) {
  Reply reply;
  reply.response = service_fixture::Response{status, {}, std::move(body), true};
  reply.took = took;
  return reply;
}

// Accepts only a successful reply whose body is {"response":{"device_id":"<string>"}}. The body is
// parsed without exceptions, so malformed JSON or any other shape gives nullopt.
std::optional<std::string> device_id_in(const Reply& reply) {
  if (!reply.ok()) return std::nullopt;
  const auto json = nlohmann::json::parse(reply.response->body, nullptr, false);
  if (json.is_discarded() || !json.contains("response") || !json["response"].is_object()) return std::nullopt;
  const auto& response = json["response"];
  if (!response.contains("device_id") || !response["device_id"].is_string()) return std::nullopt;
  return response["device_id"].get<std::string>();
}

// Waits until the channel answers a request that runs nothing on the register.
std::expected<void, std::string> await_channel(const Rig& rig, Interface channel) {
  const auto until = Clock::now() + kChannelWait;
  const std::string probe = channel == Interface::text ? "ping" : R"({"version":"v3004","command":"getVersion"})";
  std::string last;
  while (Clock::now() < until) {
    if (!rig.service_up()) return std::unexpected("the service is not running");
    const auto reply = exchange(rig, channel, probe, 1000ms);
    if (reply.ok()) return {};
    last = reply.text();
    std::this_thread::sleep_for(50ms);
  }
  return std::unexpected("the channel did not answer: " + last);
}

// HTTP opens directly, with no channel wait. The shared-memory channels wait for their channel
// first. The add-in waits on the v3 channel because it reaches the service over it.
std::expected<std::string, std::string> open_device(const Rig& rig, Interface interface) {
  Reply reply;
  switch (interface) {
    case Interface::http: reply = post_v3004(rig, R"({"version":"v3004","command":"open"})"); break;
    case Interface::text:
    case Interface::v3004: {
      if (auto ready = await_channel(rig, interface); !ready) return std::unexpected(ready.error());
      reply = exchange(rig, interface, interface == Interface::text ? "open" : R"({"version":"v3004","command":"open"})");
      break;
    }
    case Interface::addin: {
      if (auto ready = await_channel(rig, Interface::v3004); !ready) return std::unexpected(ready.error());
      reply = host_call(rig, "Open\te\n", "Open");
      if (!reply.ok()) break;
      // The host prints the device id as the first output: {"status":"ok","response":"p0=<id>"}.
      const auto json = nlohmann::json::parse(reply.response->body, nullptr, false);
      const auto outputs = json.is_discarded() ? std::string() : json.value("response", std::string());
      // For example, outputs "p0=D1 p1=x" has its first space at 5, so substr(3, 2) yields "D1".
      // Without a space, the rest of the string is taken.
      if (!outputs.starts_with("p0=")) return std::unexpected("Open gave no device id: " + reply.text());
      return outputs.substr(3, outputs.find(' ') == std::string::npos ? std::string::npos : outputs.find(' ') - 3);
    }
  }
  // Only the HTTP, text and v3004 cases reach here; the add-in case either returned above or broke
  // out with a failed reply.
  if (auto id = device_id_in(reply)) return *id;
  return std::unexpected("open: " + reply.text());
}

std::mutex devices_mutex;
// Device ids cached per namespace, service epoch and interface. A new start has a new epoch, so
// its ids are opened afresh and those of the ended start are never reused for it.
std::map<std::tuple<std::string, std::uint64_t, Interface>, std::string> devices;

using Send = std::function<Reply(const Rig&, const std::string& device, const std::string& marker, bool service_down)>;

// A road of a 1C client: its device, then the request `send` forms with it. A road over shared
// memory also writes while the service is down, with the device of the start that ended.
ClientRoad road(std::string name, Interface interface, std::vector<std::uint8_t> drives, Send send) {
  // The normal write notes the marker as a sale without goods, then gets the device, opening it on
  // first use. If no device can be had, it returns a Reply with only a failure.
  ClientRoad out{std::move(name),
                 [interface, send](const Rig& rig, const std::string& marker) {
                   rig.note_without_goods(marker);
                   auto id = device(rig, interface);
                   if (!id) {
                     Reply reply;
                     reply.failure = "no device: " + id.error();
                     return reply;
                   }
                   return send(rig, *id, marker, false);
                 },
                 false,
                 std::move(drives),
                 {}};
  // HTTP roads get no write_while_down; only the channel and add-in roads can write over what a
  // killed service left.
  if (interface != Interface::http)
    out.write_while_down = [interface, send](const Rig& rig, const std::string& marker) {
      rig.note_without_goods(marker);
      // Only the cache is read here, because opening needs a running service. If no id was cached
      // for this epoch, this literal id is sent.
      std::string id = "ORMIX_KKT_0";
      {
        std::lock_guard lock(devices_mutex);
        // While the service is down, service_epoch is expected to still name the start that ended,
        // so the lookup finds that start's device.
        if (auto found = devices.find({rig.name_space(), rig.service_epoch(), interface}); found != devices.end())
          id = found->second;
      }
      return send(rig, id, marker, true);
    };
  return out;
}

// Yields members that begin with a comma, to follow device_id inside "data". For example:
// ,"no_print":false,"receipt_data_xml":"<CheckPackage>…".
std::string receipt_members(std::string_view key, const std::string& package) {
  return R"(,"no_print":false,")" + std::string(key) + "\":" + json_string(package);
}

// Runs at static initialization and appends the five roads to the shared client table. The two
// text-channel roads list one drive value; the others list two.
const bool roads_added = [] {
  auto& table = client_roads();
  table.push_back(road("1c v3004 processReceipt", Interface::http, {2, 4},
                       [](const Rig& rig, const std::string& id, const std::string& marker, bool) {
                         return post_v3004(rig, command("processReceipt", id,
                                                        receipt_members("receipt_data_xml", package_v3004(marker))));
                       }));
  // A text-protocol request is the command name, a newline, then a JSON object. The v2 name
  // carries interface 2's package, while the "v3:" name below carries interface 3.4's.
  table.push_back(road("shm v2 process_receipt", Interface::text, {2},
                       [](const Rig& rig, const std::string& id, const std::string& marker, bool down) {
                         return exchange(rig, Interface::text,
                                         "process_receipt\n{\"device_id\":" + json_string(id) +
                                             receipt_members("receipt_data_xml", package_v2(marker)) + "}",
                                         60s, down);
                       }));
  table.push_back(road("shm v2 v3:process_receipt", Interface::text, {2},
                       [](const Rig& rig, const std::string& id, const std::string& marker, bool down) {
                         return exchange(rig, Interface::text,
                                         "v3:process_receipt\n{\"device_id\":" + json_string(id) +
                                             receipt_members("receipt_data_xml", package_v3004(marker)) + "}",
                                         60s, down);
                       }));
  table.push_back(road("shm v3 processReceipt", Interface::v3004, {2, 4},
                       [](const Rig& rig, const std::string& id, const std::string& marker, bool down) {
                         return exchange(rig, Interface::v3004,
                                         command("processReceipt", id,
                                                 receipt_members("receipt_data_xml", package_v3004(marker))),
                                         60s, down);
                       }));
  // One line of the host's input: the method name, then tab-separated arguments tagged s: and b:,
  // then e.
  table.push_back(road("add-in ProcessCheck", Interface::addin, {2, 4},
                       [](const Rig& rig, const std::string& id, const std::string& marker, bool down) {
                         return host_call(rig, "ProcessCheck\ts:" + id + "\tb:false\ts:" + package_v3004(marker) + "\te\n",
                                          "ProcessCheck", down);
                       }));
  return true;
}();

}  // namespace detail_roads

// nlohmann's dump escapes quotes and control characters and, by default, leaves non-ASCII UTF-8 as
// it is.
std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// `members` is appended right after the device id, so it must begin with a comma. For example,
// command("open", "D1") gives {"version":"v3004","command":"open","data":{"device_id":"D1"}}.
std::string command(std::string_view name, std::string_view device, std::string_view members) {
  return R"({"version":"v3004","command":")" + std::string(name) + R"(","data":{"device_id":)" + json_string(device) +
         std::string(members) + "}}";
}

Reply post_v3004(const Rig& rig, const std::string& body) { return rig.request("POST", "/1c/v3004", body); }

// The first "reply <hex>" line of shm-peer's output decides the result, and lines after it are not
// read. Earlier "error" or "unknown" lines set the failure only when no reply line follows.
Reply exchange(const Rig& rig, Interface channel, const std::string& request, std::chrono::milliseconds first_reply,
               bool service_down) {
  const auto start = Clock::now();
  const auto name = channel == Interface::text ? detail_roads::kTextChannel : kV3004Channel;
  auto run = detail_roads::run_client(rig, service_down, {programs().shm_peer.string(), "exchange", "--name", std::string(name),
                                            "--text", request, "--print", "--first-reply-ms",
                                            std::to_string(first_reply.count())});
  Reply reply;
  reply.took = Clock::now() - start;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("error ")) reply.failure = line.substr(6);
    if (line.starts_with("unknown ")) reply.failure = "outcome unknown: " + line.substr(8);
    if (!line.starts_with("reply ")) continue;
    auto text = detail_roads::from_hex(std::string_view(line).substr(6));
    // The v3 channel carries the JSON body alone, so status 200 is assumed.
    if (channel != Interface::text) return detail_roads::with_body(200, std::move(text), reply.took);
    // "<status>\n<body>"
    const auto end = text.find('\n');
    const auto status = static_cast<unsigned>(std::strtoul(text.substr(0, end).c_str(), nullptr, 10));
    // For example, "400" with no newline gives status 400 and an empty body, while "200\n{…}"
    // gives 200 with the JSON.
    return detail_roads::with_body(status, end == std::string::npos ? std::string() : text.substr(end + 1), reply.took);
  }
  // A kill or timeout from run_client takes precedence over an error line shm-peer printed.
  if (!run.failure.empty()) reply.failure = run.failure;
  if (reply.failure.empty()) reply.failure = "shm-peer printed no reply: " + run.out;
  return reply;
}

// Only the first output line beginning "<method> call=" is read. For example, "Open call=true
// result=true p0=D1" yields {"status":"ok","response":"p0=D1"}, and std::min keeps an empty output
// list in range.
Reply host_call(const Rig& rig, const std::string& script, std::string_view method, bool service_down) {
  const auto start = Clock::now();
  auto run = detail_roads::run_client(rig, service_down, {programs().fake_1c_host.string(), programs().addin.string()},
                                      script, {{"XDG_DATA_HOME", rig.addin_data_home().string()}});
  Reply reply;
  reply.took = Clock::now() - start;
  const std::string head = std::string(method) + " call=";
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(head)) continue;
    // "<method> call=true result=true p0=… p3=…" (a success leaves no last error to print).
    constexpr std::string_view kSuccess = " result=true";
    if (const auto ok_at = line.find(kSuccess); ok_at != std::string::npos) {
      const auto outputs = line.substr(std::min(line.size(), ok_at + kSuccess.size() + 1));
      return detail_roads::with_body(200, R"({"status":"ok","response":)" + json_string(outputs) + "}", reply.took);
    }
    const auto error_at = line.find(" error=");
    std::string error = error_at == std::string::npos ? "no last error" : line.substr(error_at + 7);
    // The trailing " code=…" part is cut off so that the text can be compared with the two channel
    // errors.
    if (const auto code = error.rfind(" code="); code != std::string::npos) error.erase(code);
    // Those two errors mean the service gave no reply, so they become a failure without a response
    // instead of an error body.
    if (error == kAddinNeverRan || error == kAddinOutcomeUnknown) {
      reply.failure = error;
      return reply;
    }
    return detail_roads::with_body(200, R"({"status":"error","reason":)" + json_string(error) + "}", reply.took);
  }
  reply.failure =
      run.failure.empty() ? "the host printed no line of " + std::string(method) + ": " + run.out : run.failure;
  return reply;
}

// The cache is checked under the lock, but opening runs without it, so a long channel wait does
// not block other threads. A failed open is not cached, so the next call tries again.
std::expected<std::string, std::string> device(const Rig& rig, Interface interface) {
  const auto key = std::tuple{rig.name_space(), rig.service_epoch(), interface};
  {
    std::lock_guard lock(detail_roads::devices_mutex);
    if (auto found = detail_roads::devices.find(key); found != detail_roads::devices.end()) return found->second;
  }
  auto opened = detail_roads::open_device(rig, interface);
  if (!opened) return opened;
  std::lock_guard lock(detail_roads::devices_mutex);
  detail_roads::devices[key] = *opened;
  return opened;
}

// One position at 1.5 with quantity 1, paid 1.5 in cash, which is 150 kopecks. `parameters` lands
// inside the Parameters tag before " />", so it needs a leading space; `elements` goes between
// Positions and Payments.
std::string package_v3004(const std::string& marker, std::string_view parameters, std::string_view elements) {
  return R"(<CheckPackage><Parameters CashierName="Кассир" OperationType="1" TaxationSystem="0")" +
         std::string(parameters) + R"( /><Positions><FiscalString Name=")" + marker +
         R"(" Quantity="1" PriceWithDiscount="1.5" AmountWithDiscount="1.5" VATRate="20" VATAmount="0.25" )"
         R"(MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions>)" +
         std::string(elements) + R"(<Payments Cash="1.5" /></CheckPackage>)";
}

// The same sale in interface 2's attribute names. There is no slot for extra elements here.
std::string package_v2(const std::string& marker, std::string_view parameters) {
  return R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир")" + std::string(parameters) +
         R"( /><Positions><FiscalString Name=")" + marker +
         R"(" Quantity="1" PriceWithDiscount="1.5" SumWithDiscount="1.5" Tax="20" SignMethodCalculation="4" )"
         R"(SignCalculationObject="1" /></Positions><Payments Cash="1.5" /></CheckPackage>)";
}

}  // namespace fault_trials::one_c
