// The log audit: a day's work with distinctive secrets (the Bluetooth PIN and Wi-Fi password
// written and read, access codes, the owner code under a non-default salt, buyers' data of FFD 1.2
// receipts written, read back and sent to the operator, a marking code checked with the marking
// system and the keys updated with the key server, the cash box tied to a back office of our own
// under a sync code, the token it hands out used by a goods and a coworker synchronisation whose
// coworker brings an access code, a phone and an INN), then the further day steps of the 1C clients
// (audit_day_steps(): the buyer's values over interface 3.4, interface 2's shared-memory channel and
// the add-in), at debug level and again at trace; then the service's log, its gzip archives, its
// standard output and error and the add-in's log folder are searched for each
// value in every form a log could carry it: as text, JSON-escaped, as cp866 hex (either case,
// spaced or not) and, for a phone, in its digit forms. None may appear.

#include <signal.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "backend/utils.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "fault_trials/harness.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_device/report_test_support.hpp"
#include "util/cp866.hpp"

namespace fault_trials::detail_audit {

namespace d4 = docs_parser::ffd4;

// The values this day makes the service meet; later roads add theirs to the same table.
constexpr std::string_view kPin = "48271593";
constexpr std::string_view kWifiPassword = "Qz7-ПарольСети";
constexpr std::string_view kAccessCode = "7349158";
constexpr std::string_view kSalt = "Tr4-соль-ЗЛ";
constexpr std::string_view kSyncCode = "SYNC-5517-Ж";
constexpr std::string_view kBuyerName = "Фёдор Скрытный";
constexpr std::string_view kBuyerInn = "526317984689";
constexpr std::string_view kBirthday = "1957-11-13";
constexpr std::string_view kDocument = "4509 735812";
constexpr std::string_view kAddress = "ул. Тайная, д. 17";
constexpr std::string_view kEmail = "hidden.buyer@example.org";
constexpr std::string_view kPhone = "+79163728415";
// What the back office hands out and brings: the token, and a coworker of the owner's type.
constexpr std::string_view kSyncToken = "tok-8842-Qw81-rZ";
constexpr std::string_view kSyncedAccessCode = "ACC-30971-Ю";
constexpr std::string_view kCoworkerInn = "771594362810";
constexpr std::string_view kCoworkerPhone = "+7 (905) 884-12-76";
// A marking code (GTIN, serial, check key); not a secret: it makes the day's marking exchanges.
constexpr std::string_view kMarkingCode = "04606203098187" "ABC1234" "AAAAbbbb";

}  // namespace fault_trials::detail_audit

namespace fault_trials {

const AuditBuyer& audit_buyer() {
  using namespace detail_audit;
  static const AuditBuyer buyer{std::string(kBuyerName), std::string(kBuyerInn), std::string(kBirthday),
                                std::string(kDocument),  std::string(kAddress),  std::string(kEmail),
                                std::string(kPhone)};
  return buyer;
}

}  // namespace fault_trials

namespace fault_trials::detail_audit {

const bool table_filled = [] {
  auto& table = audit_secrets();
  for (const auto& [name, value] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"Bluetooth PIN", kPin},
                                                                            {"Wi-Fi password", kWifiPassword},
                                                                            {"access code", kAccessCode},
                                                                            {"owner-code salt", kSalt},
                                                                            {"sync code", kSyncCode},
                                                                            {"buyer's name", kBuyerName},
                                                                            {"buyer's INN", kBuyerInn},
                                                                            {"buyer's birth date", kBirthday},
                                                                            {"buyer's document", kDocument},
                                                                            {"buyer's address", kAddress},
                                                                            {"buyer's e-mail", kEmail},
                                                                            {"sync token", kSyncToken},
                                                                            {"synced access code", kSyncedAccessCode},
                                                                            {"synced coworker's INN", kCoworkerInn}})
    table.push_back({std::string(name), std::string(value), false});
  table.push_back({"buyer's phone", std::string(kPhone), true});
  table.push_back({"synced coworker's phone", std::string(kCoworkerPhone), true});
  return true;
}();

std::string hex(std::string_view bytes, bool upper, bool spaced) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  for (const unsigned char c : bytes) {
    if (spaced && !out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Every form in which `secret` could reach a log, each with its name.
std::vector<std::pair<std::string, std::string>> forms(const Secret& secret) {
  std::vector<std::pair<std::string, std::string>> out;
  // Sized up front: g++ 12 at -O3 warns falsely about the first insertion into an empty vector.
  out.reserve(16);
  const auto& v = secret.value;
  out.emplace_back(std::string("text"), v);
  auto quoted = nlohmann::json(v).dump();
  out.emplace_back("JSON-escaped", quoted.substr(1, quoted.size() - 2));
  quoted = nlohmann::json(v).dump(-1, ' ', true);
  const auto ascii = quoted.substr(1, quoted.size() - 2);
  out.emplace_back("JSON \\u-escaped", ascii);
  std::string upper_escapes = ascii;
  for (std::size_t at = upper_escapes.find("\\u"); at != std::string::npos; at = upper_escapes.find("\\u", at + 2))
    for (std::size_t i = at + 2; i < at + 6 && i < upper_escapes.size(); ++i)
      upper_escapes[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper_escapes[i])));
  out.emplace_back("JSON \\u-escaped (upper case)", upper_escapes);
  const auto cp866 = util::cp866::encode(v);
  for (const bool upper : {true, false})
    for (const bool spaced : {true, false})
      out.emplace_back(std::string("cp866 hex") + (upper ? " upper" : " lower") + (spaced ? " spaced" : ""),
                       hex(cp866, upper, spaced));
  if (secret.phone) {
    std::string digits;
    for (const char c : v)
      if (c >= '0' && c <= '9') digits += c;
    // +7XXXXXXXXXX as 7XXXXXXXXXX, 8XXXXXXXXXX and the ten national digits.
    const auto national = digits.size() > 10 ? digits.substr(digits.size() - 10) : digits;
    for (const auto& form : {digits, "8" + national, national}) {
      out.emplace_back("phone digits", form);
      out.emplace_back("phone digits, cp866 hex", hex(form, true, false));
    }
  }
  // Forms of one value may coincide (an ASCII value's JSON forms): each is searched once.
  std::vector<std::pair<std::string, std::string>> unique;
  for (auto& f : out)
    if (std::ranges::none_of(unique, [&](const auto& u) { return u.second == f.second; })) unique.push_back(std::move(f));
  return unique;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string read_gzip(const std::filesystem::path& path) {
  std::string out;
  gzFile in = ::gzopen(path.c_str(), "rb");
  if (!in) return out;
  char buffer[65536];
  int n;
  while ((n = ::gzread(in, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::gzclose(in);
  return out;
}

// The texts the audit searches: the log, its archives, the service's standard output and error,
// and every file of the add-in's log folder (its log and archives: request, reply and parameter
// lines).
std::vector<std::pair<std::string, std::string>> service_texts(const Rig& rig) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("log", read_text(rig.log_file()));
  std::error_code ec;
  for (std::filesystem::directory_iterator it(rig.log_file().parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".gz") out.emplace_back(it->path().filename().string(), read_gzip(it->path()));
  out.emplace_back("stdout", read_text(rig.service_stdout()));
  out.emplace_back("stderr", read_text(rig.service_stderr()));
  for (std::filesystem::directory_iterator it(rig.addin_logs(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const auto name = "add-in " + it->path().filename().string();
    out.emplace_back(name, it->path().extension() == ".gz" ? read_gzip(it->path()) : read_text(it->path()));
  }
  return out;
}

// Where a secret appears: "<secret> as <form> in <file>: …context…".
std::vector<std::string> search(const Rig& rig, const std::vector<Secret>& secrets) {
  std::vector<std::string> out;
  const auto texts = service_texts(rig);
  for (const auto& secret : secrets) {
    for (const auto& [form, needle] : forms(secret)) {
      for (const auto& [file, text] : texts) {
        const auto at = text.find(needle);
        if (at == std::string::npos) continue;
        const auto from = at > 80 ? at - 80 : 0;
        out.push_back(secret.name + " as " + form + " in " + file + ": …" + text.substr(from, 160 + needle.size()) + "…");
      }
    }
  }
  return out;
}

// An FFD 1.2 cash receipt carrying the buyer's data and `phone_or_email`.
std::string buyer_receipt(const std::string& marker, std::string_view phone_or_email) {
  auto receipt =
      kkt_device::testing::cash_sale<d4::Receipt>(250, {kkt_device::testing::goods(marker, 250)});
  receipt.userInn = "7707083893";
  receipt.kktRegId = std::string(kkt_device::testing::kFittingRegId);
  receipt.operatorInn = "500100732259";
  receipt.fnsSiteUrl = "www.nalog.gov.ru";
  d4::Buyer buyer;
  buyer.buyer = std::string(kBuyerName);
  buyer.buyerInn = std::string(kBuyerInn);
  buyer.buyerBirthday = std::string(kBirthday);
  buyer.documentCode = "21";
  buyer.document = std::string(kDocument);
  buyer.buyerAddress = std::string(kAddress);
  receipt.buyer = buyer;
  receipt.buyerPhoneOrEmail = std::string(phone_or_email);
  std::string out = "{\"document\":";
  d4::Document(receipt).serialize(out);
  return out + "}";
}

std::uint32_t number_in(const Reply& reply) {
  if (!reply.response) return 0;
  const auto json = nlohmann::json::parse(reply.response->body, nullptr, false);
  if (json.is_discarded() || !json.contains("response") || !json["response"].is_object()) return 0;
  for (const auto& [kind, document] : json["response"].items())
    if (document.is_object() && document.contains("fiscalDocumentNumber"))
      return document["fiscalDocumentNumber"].get<std::uint32_t>();
  return 0;
}

using Fail = std::function<void(std::string)>;
using ExpectOk = std::function<void(const Reply&, std::string_view)>;

// The day's back office, plain http on loopback: the connect hands out the token, the listings are
// empty, the access list holds one coworker of the owner's type with secrets of their own.
void script_backoffice(fake_backoffice::FakeBackoffice& fake) {
  using fake_backoffice::Json;
  for (const std::string_view segment : {"lk", "demo"}) {
    fake.set_connect_token(std::string(kSyncToken), segment);
    fake.set_dictionaries(fake_backoffice::sample_dictionaries(), segment);
    for (const std::string_view listing : {"agents", "suppliers", "goods_groups", "goods"})
      fake.set_listing(listing, {}, segment);
    fake.set_coworkers(Json::array({Json{{"id", 500},
                                         {"login", "audit-owner"},
                                         {"fname", "Аудит"},
                                         {"phone", std::string(kCoworkerPhone)},
                                         {"inn", std::string(kCoworkerInn)},
                                         {"accessCode", std::string(kSyncedAccessCode)},
                                         {"sections", Json::array({"shift"})},
                                         {"type", "owner"},
                                         {"isInternetCashier", nullptr}}}),
                       segment);
  }
}

// The configuration's back-office section naming the fake for both modes.
std::string backoffice_config(const fake_backoffice::FakeBackoffice& fake) {
  std::string out;
  for (const auto& [mode, segment] : {std::pair{"prod", "lk"}, std::pair{"demo", "demo"}})
    out += std::string("[backoffice.") + mode + "]\nlk = \"" + fake.lk(segment) +
           "\"\napi = \"v1\"\nws = \"ws://127.0.0.1:" + std::to_string(fake.port()) + "/" + segment + "/ws/\"\n\n";
  return out;
}

// A code session as the front end runs it: a waited check with the marking system, its
// confirmation, the session's close; then the keys brought up to date with the key server. The
// fake's event lines show that both exchanges really happened.
void marking_exchanges(Rig& rig, const ExpectOk& expect_ok, const Fail& fail) {
  expect_ok(rig.request("POST", "/Marking/openSession", "{}"), "marking session opening");
  const auto check = nlohmann::json{{"uid", "audit-1"},
                                    {"rawBarcodeWithSubstitution", std::string(kMarkingCode)},
                                    {"planningProductStatus", 1}}
                         .dump();
  expect_ok(rig.request("POST", "/Marking/checkSync", check), "marking code check");
  expect_ok(rig.request("POST", "/Marking/confirm", R"(["audit-1",true])"), "marking code confirmation");
  expect_ok(rig.request("POST", "/Marking/closeSession", "{}"), "marking session closing");
  expect_ok(rig.request("POST", "/Marking/updateKeys", "{}"), "marking keys update");
  for (const std::string_view kind : {"container 1 ", "container 2 "}) {
    if (std::ranges::none_of(rig.operator_lines(), [&](const std::string& line) { return line.starts_with(kind); }))
      fail(std::string(kind[10] == '1' ? "the marking system" : "the key server") + " received nothing");
  }
}

// The cash box tied to the back office under the sync code, a goods and a coworker synchronisation
// run with the token it handed out, then a sign-in with the coworker's synchronised access code.
void backoffice_day(Rig& rig, fake_backoffice::FakeBackoffice& fake, const ExpectOk& expect_ok, const Fail& fail) {
  expect_ok(rig.request("POST", "/Storage/syncSetCode", std::string(kSyncCode)), "syncSetCode");
  const auto connects = std::ranges::count_if(fake.requests(), [](const auto& r) {
    if (!r.path.ends_with("/sync/connect") || !r.form_data) return false;
    const auto data = nlohmann::json::parse(*r.form_data, nullptr, false);
    return !data.is_discarded() && data.value("syncCode", std::string()) == kSyncCode;
  });
  if (connects != 1) fail("the back office saw " + std::to_string(connects) + " connects with the sync code");
  expect_ok(rig.request("GET", "/Storage/syncGetCode"), "syncGetCode");

  expect_ok(rig.request("POST", "/Storage/syncGoodsRun", "{}"), "syncGoodsRun");
  expect_ok(rig.request("POST", "/Storage/syncCoworkersRun", "{}"), "syncCoworkersRun");
  const auto requested = [&](std::string_view listing) {
    return std::ranges::any_of(fake.requests(),
                               [&](const auto& r) { return r.path.ends_with("/sync/" + std::string(listing)); });
  };
  const std::string null_reply = R"({"status":"ok","response":null})";
  const auto until = Clock::now() + 60s;
  for (;;) {
    if (requested("goods") && requested("access") &&
        rig.request("GET", "/Storage/syncGoodsState").text() == null_reply &&
        rig.request("GET", "/Storage/syncCoworkersState").text() == null_reply)
      break;
    if (Clock::now() > until) {
      fail("the synchronisations did not end in time");
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  // Every synchronisation request carried the token the connect handed out.
  for (const auto& r : fake.requests()) {
    if (!r.path.contains("/sync/") || r.path.ends_with("/sync/connect")) continue;
    if (r.query_value("sync_token") != kSyncToken) fail("a synchronisation request without the token: " + r.path);
  }
  expect_ok(rig.request("POST", "/Storage/login", std::string(kSyncedAccessCode)),
            "login with the synchronised access code");
  // The service really holds what the search must not find in its log.
  auto db = rig.database();
  for (const auto& [what, sql] :
       {std::pair{"the token", "SELECT count(*) > 0 FROM cashbox WHERE token = '" + std::string(kSyncToken) + "'"},
        std::pair{"the synchronised coworker", "SELECT count(*) > 0 FROM coworker WHERE code = '" +
                                                   std::string(kSyncedAccessCode) + "' AND inn = '" +
                                                   std::string(kCoworkerInn) + "'"}})
    if (db.value(sql).value_or("") != "1") fail(std::string("the database does not hold ") + what);
}

struct Day {
  std::string level;
  bool full = true;  // false: the short form (a login, a receipt with a buyer, a Wi-Fi write)
};

std::vector<Outcome> run_day(TrialContext& context, const Day& day) {
  Outcome outcome;
  outcome.group = "audit " + day.level + (day.full ? "" : " (short)");
  const auto fail = [&](std::string text) {
    outcome.failures.push_back("audit seed " + std::to_string(context.seed) + " at " + day.level + ": " +
                               std::move(text));
  };
  RigOptions options;
  options.name = "audit";
  options.log_level = day.level;
  options.extra_config = "[security]\nowner_code_salt = " + nlohmann::json(std::string(kSalt)).dump() + "\n\n";
  // The full day meets the back office and the marking peers too; it must outlive the service.
  std::optional<fake_backoffice::FakeBackoffice> backoffice;
  if (day.full) {
    backoffice.emplace(nullptr);
    script_backoffice(*backoffice);
    options.extra_config += backoffice_config(*backoffice);
    options.marking_peers = true;
    // The drive wants its code-verification keys updated: the key server is met too.
    options.adjust_state = [](kkt_emulator::State& state) { state.marking.key_update_status = 1; };
  }
  auto made = Rig::create(options);
  if (!made) {
    fail(made.error());
    return {outcome};
  }
  auto& rig = **made;
  // The add-in logs at the day's level too.
  const auto addin_config = rig.addin_data_home() / "ORMIX_KKT" / "1c_ext" / "config.toml";
  std::filesystem::create_directories(addin_config.parent_path());
  std::ofstream(addin_config) << "log_level = \"" << day.level << "\"\n";
  if (auto ready = rig.start_service(); !ready) {
    fail(ready.error());
    return {outcome};
  }
  auto secrets = audit_secrets();
  const auto expect_ok = [&](const Reply& reply, std::string_view what) {
    if (!reply.ok()) fail(std::string(what) + ": " + reply.text());
  };

  // A wrong access code, then the owner code (the cash box's number under the salt).
  (void)rig.request("POST", "/Storage/login", std::string(kAccessCode));
  if (day.full) {
    auto number = rig.database().value("SELECT number FROM cashbox WHERE number IS NOT NULL LIMIT 1");
    if (number && !number->empty()) {
      const auto owner_code = backend::utils::md5_hex(*number, kSalt);
      secrets.push_back({"owner code", owner_code, false});
      expect_ok(rig.request("POST", "/Storage/login", owner_code), "login with the owner code");
    } else {
      fail("no cash box number to make the owner code from");
    }
  }
  expect_ok(rig.login(), "login");

  expect_ok(rig.request("POST", "/Kkt/configWriteWiFiAccessPointParameters",
                        nlohmann::json{{"ssid", "audit-net"}, {"password", std::string(kWifiPassword)}}.dump()),
            "Wi-Fi write");
  if (day.full) {
    expect_ok(rig.request("GET", "/Kkt/configReadWiFiAccessPointParameters"), "Wi-Fi read");
    expect_ok(rig.request("POST", "/Kkt/configWriteBluetoothPassword", std::string(kPin)), "PIN write");
    expect_ok(rig.request("GET", "/Kkt/configReadBluetoothPassword"), "PIN read");
  }

  // Receipts with a buyer: written, read back from the drive and from the database.
  std::vector<std::uint32_t> numbers;
  const std::string prefix = "audit-" + std::to_string(context.seed) + "-";
  std::vector<std::string_view> contacts{kEmail};
  if (day.full) contacts.push_back(kPhone);
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    const auto reply = rig.request("POST", "/Storage/documentWrite4", buyer_receipt(prefix + std::to_string(i), contacts[i]));
    expect_ok(reply, "a receipt with a buyer");
    if (const auto number = number_in(reply)) numbers.push_back(number);
    ++outcome.registered;
  }
  if (day.full) {
    for (const auto number : numbers) {
      expect_ok(rig.request("GET", "/Kkt/readDocument/" + std::to_string(number)), "readDocument");
      expect_ok(rig.request("POST", "/Storage/readDocuments",
                            R"({"fiscalDocumentNumber":)" + std::to_string(number) + "}"),
                "readDocuments");
    }
    // Sent to the operator: confirmed in the drive.
    const auto until = Clock::now() + 90s;
    for (;;) {
      std::size_t confirmed = 0;
      if (auto documents = rig.drive_documents()) {
        for (const auto& d : *documents)
          if (d.confirmed && std::ranges::find(numbers, d.number) != numbers.end()) ++confirmed;
      }
      if (confirmed == numbers.size()) break;
      if (Clock::now() > until) {
        fail("the receipts were not confirmed by the operator in time");
        break;
      }
      std::this_thread::sleep_for(200ms);
    }
    marking_exchanges(rig, expect_ok, fail);
    // Last: the coworker synchronisation replaces the owner's access code.
    backoffice_day(rig, *backoffice, expect_ok, fail);
  }
  // The 1C clients' steps, each with a marker of its own.
  std::vector<std::pair<const AuditStep*, std::string>> steps;
  for (const auto& step : audit_day_steps()) {
    steps.emplace_back(&step, prefix + "1c" + std::to_string(steps.size()));
    step.run(rig, steps.back().second, [&](std::string text) { fail(step.name + ": " + std::move(text)); });
  }
  outcome.stored = stored_drive_documents(rig);
  rig.kill_service(SIGTERM);

  // The search means something only if the day's requests reached the log: the receipts' item
  // names (no secret) must be there.
  const auto log = read_text(rig.log_file());
  if (log.find(prefix + "0") == std::string::npos) fail("the log holds no trace of the day's receipts: nothing to audit");
  // Each 1C step reached the service's log, and the add-in's steps its own log with their
  // request and reply lines.
  std::string addin_log;
  for (const auto& [file, text] : service_texts(rig))
    if (file.starts_with("add-in ")) addin_log += text;
  for (const auto& [step, marker] : steps) {
    if (log.find(marker) == std::string::npos) fail(step->name + ": the service's log holds no trace of it");
    if (step->addin && (addin_log.find(marker) == std::string::npos ||
                        addin_log.find("server response: ") == std::string::npos))
      fail(step->name + ": the add-in's log holds no request or reply line of it");
  }
  const auto found = search(rig, secrets);
  for (const auto& hit : found) fail(hit);
  note("audit at " + day.level + ": " + std::to_string(secrets.size()) + " values searched in " +
       std::to_string(service_texts(rig).size()) + " texts, " + std::to_string(found.size()) + " found");
  return {outcome};
}

const bool registered_full = register_trial([] {
  Trial trial;
  trial.name = "audit";
  trial.in_short = false;
  trial.run = [](TrialContext& context) {
    auto out = run_day(context, {"debug", true});
    auto trace = run_day(context, {"trace", true});
    out.insert(out.end(), trace.begin(), trace.end());
    return out;
  };
  trial.long_seeds = 1;
  trial.batch = 1;
  return trial;
}());

const bool registered_short = register_trial([] {
  Trial trial;
  trial.name = "audit-short";
  trial.in_short = true;
  trial.run = [](TrialContext& context) { return run_day(context, {"debug", false}); };
  trial.short_seeds = 1;
  trial.long_seeds = 0;
  trial.batch = 1;
  return trial;
}());

}  // namespace fault_trials::detail_audit
