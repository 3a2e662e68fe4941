// The 1C clients' steps of the audit's day: receipts carrying the buyer's values sent the ways 1C
// sends them (interface 3.4 over HTTP, interface 2 over the v2 channel, ProcessCheck through the
// add-in), so that the service's request and reply lines of every interface, its "sh_mem" lines
// and the add-in's own log are searched for them.

#include <string>

#include "fault_trials/harness.hpp"
#include "fault_trials/one_c_roads.hpp"

namespace fault_trials::detail_one_c_audit {

// ` name="value"` for each pair.
std::string attributes(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) out += " " + std::string(name) + "=\"" + std::string(value) + "\"";
  return out;
}

// An interface 3.4 sale with every buyer value: the name and INN as the "Parameters" attributes
// the service does not read and as the customer detail it does, with the birth date, document and
// address; `contact` names the one contact attribute ("CustomerEmail" or "CustomerPhone").
std::string buyer_package(const std::string& marker, std::string_view contact, std::string_view value) {
  const auto& buyer = audit_buyer();
  return one_c::package_v3004(
      marker, attributes({{"CustomerInfo", buyer.name}, {"CustomerINN", buyer.inn}, {contact, value}}),
      "<CustomerDetail" +
          attributes({{"Info", buyer.name},
                      {"INN", buyer.inn},
                      {"DateOfBirth", buyer.birthday},
                      {"DocumentTypeCode", "21"},
                      {"DocumentData", buyer.document},
                      {"Address", buyer.address}}) +
          " />");
}

constexpr std::string_view kRefusedForTheDrive =
    R"({"status":"error","code":1,"reason":"Неподдерживаемая версия ФФД ФН."})";

void expect_ok(const Reply& reply, std::string_view what, const std::function<void(std::string)>& fail) {
  if (!reply.ok()) fail(std::string(what) + ": " + reply.text());
}

const bool steps_added = [] {
  auto& table = audit_day_steps();
  table.push_back({"interface 3.4 processReceipt with a buyer",
                   [](Rig& rig, const std::string& marker, const std::function<void(std::string)>& fail) {
                     auto id = one_c::device(rig, one_c::Interface::http);
                     if (!id) return fail("open: " + id.error());
                     const auto& buyer = audit_buyer();
                     // The e-mail and the phone on receipts of their own (the record holds one).
                     for (const auto& [suffix, contact, value] :
                          {std::tuple{"", "CustomerEmail", buyer.email}, std::tuple{"-p", "CustomerPhone", buyer.phone}}) {
                       const auto package = buyer_package(marker + suffix, contact, value);
                       expect_ok(one_c::post_v3004(rig, one_c::command("processReceipt", *id,
                                                                       R"(,"no_print":false,"receipt_data_xml":)" +
                                                                           one_c::json_string(package))),
                                 std::string("the receipt with the ") + contact, fail);
                     }
                   },
                   false});
  table.push_back({"interface 2 process_receipt over shared memory with a buyer",
                   [](Rig& rig, const std::string& marker, const std::function<void(std::string)>& fail) {
                     auto id = one_c::device(rig, one_c::Interface::text);
                     if (!id) return fail("open: " + id.error());
                     const auto& buyer = audit_buyer();
                     const auto package =
                         one_c::package_v2(marker, attributes({{"CustomerInfo", buyer.name}, {"CustomerINN", buyer.inn}}));
                     const auto reply = one_c::exchange(rig, one_c::Interface::text,
                                                        "process_receipt\n{\"device_id\":" + one_c::json_string(*id) +
                                                            R"(,"no_print":false,"receipt_data_xml":)" +
                                                            one_c::json_string(package) + "}");
                     // Interface 2 registers on an FFD 1.05 drive only: on the day's FFD 1.2 drive the
                     // request is read, logged and refused for the drive's version.
                     if (rig.options().ffd == 4) {
                       if (reply.text() != kRefusedForTheDrive) fail("the receipt: " + reply.text());
                     } else {
                       expect_ok(reply, "the receipt", fail);
                     }
                   },
                   false});
  table.push_back({"add-in ProcessCheck with a buyer",
                   [](Rig& rig, const std::string& marker, const std::function<void(std::string)>& fail) {
                     auto id = one_c::device(rig, one_c::Interface::addin);
                     if (!id) return fail("Open: " + id.error());
                     const auto package = buyer_package(marker, "CustomerEmail", audit_buyer().email);
                     expect_ok(one_c::host_call(rig, "ProcessCheck\ts:" + *id + "\tb:false\ts:" + package + "\te\n",
                                                "ProcessCheck"),
                               "ProcessCheck", fail);
                   },
                   true});
  return true;
}();

}  // namespace fault_trials::detail_one_c_audit
