#pragma once
// The 1C clients of the fault trials: interface 3.4 over HTTP ("/1c/v3004"), the shared-memory
// channels through the shm-peer program (interface 2's text protocol on the v2 channel, interface
// 3.4 on the v3 channel) and the add-in through the stand-in 1C host program.
//
// A 1C client opens a device once per start of the service (the ids die with it) and sends its
// requests with that id. Client programs run with the rig's namespace, so they meet this rig's
// channels only. One whose call is in flight when the service goes away is killed a moment later
// (its outcome is unknown then, as a killed service's HTTP request's is); a client killed that
// way leaves the channel's client lock to be taken over by the next one, over the mapping the
// restarted service opened again.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "fault_trials/harness.hpp"

namespace fault_trials::one_c {

inline constexpr std::string_view kV3004Channel = "ormix_tessel_ext_shared_mem_v3";

// The add-in's last error for a call that failed on the channel: one that did not run, and one
// whose outcome is unknown (the service took it, no whole reply came). Either is no reply.
inline constexpr std::string_view kAddinNeverRan = "Ошибка связи с основной частью драйвера ККТ.";
inline constexpr std::string_view kAddinOutcomeUnknown =
    "Результат операции неизвестен: связь с основной частью драйвера ККТ прервана после приёма запроса. "
    "Проверьте последний документ ККТ.";

// How a client reaches the service.
enum class Interface {
  http,    // interface 3.4 on "/1c/v3004"
  text,    // the text protocol on the v2 channel (interface 2, and interface 3 by "v3:" names)
  v3004,   // interface 3.4 on the v3 channel
  addin,   // the add-in in the stand-in host, over the v3 channel
};

// `text` as a JSON string (UTF-8 kept).
std::string json_string(std::string_view text);

// An interface 3.4 command: {"version":"v3004","command":<name>,"data":{"device_id":<device><members>}}.
std::string command(std::string_view name, std::string_view device, std::string_view members = "");

// One interface 3.4 request over HTTP.
Reply post_v3004(const Rig& rig, const std::string& body);

// One exchange over a channel through shm-peer. The text channel's status line becomes the
// reply's status ("400\n" alone: status 400, no body); a failed exchange gives no response.
// `service_down`: sent while the service is down, over what the killed one left; it runs to its
// own end (otherwise a call is given up a moment after the service went away).
Reply exchange(const Rig& rig, Interface channel, const std::string& request,
               std::chrono::milliseconds first_reply = 60s, bool service_down = false);

// Calls through the stand-in host program with the add-in, one a line (its input format); the
// reply of the first call of `method`: "result=true" as {"status":"ok","response":<outputs>}, the
// add-in's last error as {"status":"error","reason":…}, no response when the exchange with the
// service failed or the host was stopped.
Reply host_call(const Rig& rig, const std::string& script, std::string_view method, bool service_down = false);

// The device id of the service's current start for `interface`, opened on first use (a channel
// is waited for until it answers).
std::expected<std::string, std::string> device(const Rig& rig, Interface interface);

// A cash sale of kRoadCash kopecks whose first position is named `marker`, as interface 3.4's
// CheckPackage (further "Parameters" attributes and elements after the positions may be given)
// and as interface 2's.
std::string package_v3004(const std::string& marker, std::string_view parameters = "", std::string_view elements = "");
std::string package_v2(const std::string& marker, std::string_view parameters = "");

// A cashier's input parameters of interface 3.4 (shift opening and closing).
inline constexpr std::string_view kCashierXml = R"(<InputParameters><Parameters CashierName="Кассир" /></InputParameters>)";

}  // namespace fault_trials::one_c
