// GET /Kkt/<command> over real HTTP: the service in-process as its start-up list wires it, the
// register emulator on its pty, a real database file, the service's own debug log (its link lines
// show every frame sent to the register).

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/firmware/test_files.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/reports/archive/archive_script.hpp"
#include "rest_api/kkt_routes/kkt_routes.hpp"
#include "rest_api/storage_routes.hpp"
#include "service_fixture/service_fixture.hpp"
#include "util/async.hpp"

namespace rest_api::kkt_routes::detail_get_kkt_test {

using namespace std::chrono_literals;
using service_fixture::Options;
using service_fixture::ServiceFixture;

// How many times `part` occurs in `text`.
std::size_t count_of(std::string_view text, std::string_view part) {
  // Counts occurrences that do not overlap: each search resumes just past the previous match, so
  // "aa" occurs twice in "aaaa".
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Frames the service sent to the register, as its link logs them ("id id cmd class len len").
std::size_t frames_sent(const ServiceFixture& service) { return count_of(service.log_text(), " >> "); }

// Frames of the register's document store reads (0x50, 0x51) and the drive's archive reads
// (0x40 to 0x47), which no background task of the service sends.
std::size_t document_frames_sent(const ServiceFixture& service) {
  // The groups after " >> " are the two id bytes and the command byte, which must be 50 or 51, or
  // 40 to 47; the regex is static, so it is built once for all calls.
  static const std::regex frame(R"( >> [0-9a-f]{2} [0-9a-f]{2} (5[01]|4[0-7]) )");
  const auto log = service.log_text();
  // Counts every match in the whole log, so callers compare a count taken before a request with
  // one taken after it.
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), frame), std::sregex_iterator()));
}

// Polls the condition every 10 ms until it holds (true) or the limit has passed (false); the
// condition is checked at least once before the clock is looked at.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The log part written after `mark` (the whole log when `mark` is absent).
std::string log_after(const ServiceFixture& service, std::size_t mark) { return service.log_text().substr(mark); }

// ---------------------------------------------------------------------------------------------
// The document number.

TEST(KktDocumentNumber, ReadsAnOptionalPlusAndDigitsUpToTheLargestU32) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> number;
  };
  // Leading zeros and one plus are accepted; a second plus, a minus, spaces on either side, a
  // trailing slash, a hex prefix and a full-width digit all fail, as do 4294967296 and a 20-digit
  // number.
  const Case cases[] = {
      {"7", 7u},          {"+7", 7u},         {"007", 7u},       {"0", 0u},
      {"4294967295", 4294967295u},            {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"-1", std::nullopt}, {"5/", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt},
      {"++5", std::nullopt}, {"0x10", std::nullopt}, {"１", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_document_number(c.text), c.number) << "'" << c.text << "'";
}

// ---------------------------------------------------------------------------------------------
// A register that has never been registered, its drive working in format 1.0, its firmware 1.2.9.

class KktGetFresh : public ::testing::Test {
 protected:
  // One service and emulator serve every test of this suite, so tests must leave the shared state
  // as they found it; the register's drive reports ffd_current 1 of ffd_max 4, and its firmware
  // version 1.2.9 is what the firmware comparisons run against.
  static void SetUpTestSuite() {
    kkt_emulator::State state;
    state.fs_docs.ffd_current = 1;
    state.fs_docs.ffd_max = 4;
    state.kkt.firmware_version = "1.2.9";
    Options options;
    options.register_state = state;
    service_ = std::make_unique<ServiceFixture>(std::move(options));
  }
  // Destroys the shared service after the last test of the suite, before the next suite starts its
  // own.
  static void TearDownTestSuite() { service_.reset(); }
  // Runs before each test, so a service that failed to start fails every test with its failure
  // text instead of crashing on a dead connection.
  void SetUp() override { ASSERT_TRUE(service_->ready()) << service_->failure(); }

  static ServiceFixture& service() { return *service_; }
  // The folder under the service's data directory that the firmware check scans for images; tests
  // create and remove it themselves.
  static std::filesystem::path firmware_folder() { return service_->data() / "firmware"; }

  static std::unique_ptr<ServiceFixture> service_;
};
// The one definition of the static member, left empty until SetUpTestSuite fills it.
std::unique_ptr<ServiceFixture> KktGetFresh::service_;

TEST_F(KktGetFresh, TheFrameAnswers404And400WithoutLoggingAReplyAndRunsKnownCommands) {
  struct Case {
    std::string_view target;
    unsigned status;
    std::string_view log_line;  // what the debug log must now hold ("" for nothing)
    std::string_view body_start;
  };
  // Each case gives the path, the expected status, a text the new log lines must contain ("" for
  // no check) and the start of a 200 body.
  const Case cases[] = {
      // Names match whole and by case.
      {"/Kkt/gettime", 404, "", ""},
      {"/Kkt/getTime2", 404, "", ""},
      {"/Kkt/readDocumentDirect", 404, "", ""},
      {"/Kkt/report/fdStatus/", 404, "", ""},
      // The query string is no part of the command.
      {"/Kkt/getTime?now=1", 200, "GET /Kkt/getTime -> {\"status\":\"ok\",\"response\":\"", "{\"status\":\"ok\""},
      // Numbers that do not parse.
      {"/Kkt/readDocument/", 400, "cannot parse number ''", ""},
      {"/Kkt/readDocument/-1", 400, "cannot parse number '-1'", ""},
      {"/Kkt/readDocument/5/", 400, "cannot parse number '5/'", ""},
      {"/Kkt/readDocument/4294967296", 400, "cannot parse number '4294967296'", ""},
      {"/Kkt/readArchiveDocument/x", 400, "cannot parse number 'x'", ""},
      // Numbers that do: the document reads answer JSON, and log their size only.
      {"/Kkt/readDocument/+7", 200, "GET /Kkt/readDocument/+7 -> (", "{\"status\":"},
      {"/Kkt/readDocumentDirect/4294967295", 200, "GET /Kkt/readDocumentDirect/4294967295 -> (", "{\"status\":"},
      {"/Kkt/readFiscalReport/12", 200, "GET /Kkt/readFiscalReport/12 -> (", "{\"status\":"},
  };
  auto client = service().client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Taken before each request, so the log checks below see only what that request wrote.
    const auto mark = service().log_text().size();
    const auto reply = client.get(c.target);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    const auto log = log_after(service(), mark);
    // Only successful commands carry the JSON type; a body is checked by its start because times
    // and document contents vary.
    if (c.status == 200) {
      EXPECT_EQ(reply->header("content-type"), "application/json");
      EXPECT_EQ(reply->body.rfind(c.body_start, 0), 0u) << reply->body;
    } else {
      // A 404 or 400 must have no body and no content-type header, and no " -> " reply line must
      // have been logged for it.
      EXPECT_TRUE(reply->body.empty());
      EXPECT_FALSE(reply->header("content-type").has_value());
      EXPECT_EQ(log.find(" -> "), std::string::npos) << log;
    }
    // For the 400 cases this finds the quoted number text, which shows exactly what the parser was
    // given.
    if (!c.log_line.empty()) {
      EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
  }
}

TEST_F(KktGetFresh, ExactBodies) {
  struct Case {
    std::string_view target;
    std::string_view body;
  };
  // Each body is compared byte for byte, so key order, compact writing and unescaped Cyrillic are
  // checked as well as the values.
  const Case cases[] = {
      // A drive that reports format 1.0 is reported as FFD 1.05.
      {"/Kkt/fsGetFfd", R"({"status":"ok","response":{"used":2,"supported":4}})"},
      {"/Kkt/getUpdateFirmwareState", R"({"status":"ok","response":null})"},
      {"/Kkt/report/fdStatus", R"({"status":"ok","response":{"state":"done"}})"},
      {"/Kkt/report/markingStatus", R"({"status":"ok","response":{"state":"done"}})"},
      {"/Kkt/getFirmwareVersion", R"({"status":"ok","response":"1.2.9"})"},
      {"/Kkt/getCapabilities", R"({"status":"ok","response":{"ffd12":false}})"},
      {"/Kkt/fsCheckConnected", R"({"status":"ok","response":true})"},
      {"/Kkt/fsGetNumber", R"({"status":"ok","response":"9999078900012345"})"},
      {"/Kkt/checkConnection", R"({"status":"ok","response":true})"},
      {"/Kkt/getKktInfo",
       R"({"status":"ok","response":{"model":"ЭМУЛЯТОР ККТ","version":"1.2.9","number":"00000000000000012345","hasFiscalStorage":true,"hasPrinter":true}})"},
      // An unregistered drive: no registration data kept.
      {"/Kkt/getLastFiscalReport", R"({"status":"ok","response":null})"},
      // The register holds no Wi-Fi access point and no marking-key server address.
      {"/Kkt/configReadWiFiAccessPointParameters", R"({"status":"ok","response":null})"},
      // A number above 255 names no registration: no document, and nothing asked of the register.
      {"/Kkt/readFiscalReport/300", R"({"status":"error","code":202,"reason":"Ошибка чтения ФД из ФН"})"},
      {"/Kkt/readFiscalReport/4294967295", R"({"status":"error","code":202,"reason":"Ошибка чтения ФД из ФН"})"},
  };
  auto client = service().client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Error replies such as the 202 document error still come back with status 200 and the JSON
    // type.
    const auto reply = client.get(c.target);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->header("content-type"), "application/json");
    EXPECT_EQ(reply->body, c.body);
  }
}

TEST_F(KktGetFresh, ReadsThatNeedNoRegisterSendNoFrame) {
  auto client = service().client();
  // Each of these is answered from the service alone: a fiscal report number above 255 names no
  // registration, and the others read state the service keeps.
  for (std::string_view target : {"/Kkt/readFiscalReport/300", "/Kkt/report/fdStatus", "/Kkt/report/markingStatus",
                                  "/Kkt/getUpdateFirmwareState", "/Kkt/utilGetSerialPorts"}) {
    SCOPED_TRACE(target);
    // The frame count before and after each request must be equal; any frame sent to the register
    // would show as one more " >> " line.
    const auto before = frames_sent(service());
    const auto reply = client.get(target);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(frames_sent(service()), before);
  }
}

TEST_F(KktGetFresh, StatusBodiesCarryEveryKeyInOrder) {
  auto client = service().client();
  const auto status = client.get("/Kkt/fsGetStatus");
  ASSERT_TRUE(status) << status.error();
  // The whole body is compared, so every key of the status record must be present and in this
  // order.
  EXPECT_EQ(status->body,
            R"({"status":"ok","response":{"state":1,"currentDocument":0,"currentDocumentHasData":false,)"
            R"("shiftIsOpened":false,"warningFlags":0,"lastDocumentDateTime":0,"number":"9999078900012345",)"
            R"("lastDocumentNumber":0}})");
  const auto validity = client.get("/Kkt/fsGetValidity");
  ASSERT_TRUE(validity) << validity.error();
  // The validity date depends on the emulator's clock, so only the start of the body and the
  // presence of the reports-left key are checked.
  EXPECT_EQ(validity->body.rfind(R"({"status":"ok","response":{"date":)", 0), 0u) << validity->body;
  EXPECT_NE(validity->body.find(R"(,"fiscalReportsLeft":)"), std::string::npos) << validity->body;
  const auto shift = client.get("/Kkt/fsGetShiftState");
  ASSERT_TRUE(shift) << shift.error();
  EXPECT_EQ(shift->body, R"({"status":"ok","response":"closed"})");
}

TEST_F(KktGetFresh, FirmwareCheckComparesVersionsBytewise) {
  namespace ft = backend::firmware::testing;
  struct Case {
    std::string_view name;
    // An empty files list means no folder at all; a non-empty one creates the folder and writes
    // each file into it.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;  // none: no folder
    std::string_view body;
  };
  // A well-formed image except for its check value; with the highest version of all, the skip case
  // shows that a bad image never becomes the new version.
  auto broken = ft::FileBuilder{.version = "9.9", .check_value = 0x1234}.build();
  const Case cases[] = {
      {"no folder", {}, R"({"hasFirmwareToUpdate":false,"currentVersion":"1.2.9","newVersion":null})"},
      {"1.2.10 is not above 1.2.9 byte by byte",
       {{"a.bin", ft::file_of("1.2.10")}},
       R"({"hasFirmwareToUpdate":false,"currentVersion":"1.2.9","newVersion":"1.2.10"})"},
      {"equal versions", {{"a.bin", ft::file_of("1.2.9")}},
       R"({"hasFirmwareToUpdate":false,"currentVersion":"1.2.9","newVersion":"1.2.9"})"},
      {"a longer text with the same start is greater", {{"a.bin", ft::file_of("1.2.9.1")}},
       R"({"hasFirmwareToUpdate":true,"currentVersion":"1.2.9","newVersion":"1.2.9.1"})"},
      {"a broken image is skipped", {{"a.bin", broken}, {"b.bin", ft::file_of("1.2")}},
       R"({"hasFirmwareToUpdate":false,"currentVersion":"1.2.9","newVersion":"1.2"})"},
      {"only broken images", {{"a.bin", broken}},
       R"({"hasFirmwareToUpdate":false,"currentVersion":"1.2.9","newVersion":null})"},
  };
  auto client = service().client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so no file left from the case before can change the scan result.
    std::filesystem::remove_all(firmware_folder());
    if (!c.files.empty()) std::filesystem::create_directories(firmware_folder());
    for (const auto& [name, bytes] : c.files) {
      service_fixture::write_file(firmware_folder() / name, std::string(bytes.begin(), bytes.end()));
    }
    const auto reply = client.get("/Kkt/hasFirmwareToUpdate");
    ASSERT_TRUE(reply) << reply.error();
    // The case bodies hold only the response object; the envelope around it is added here.
    EXPECT_EQ(reply->body, R"({"status":"ok","response":)" + std::string(c.body) + "}");
  }
  // Removed again at the end, so later tests of this shared service see no firmware folder.
  std::filesystem::remove_all(firmware_folder());
}

TEST_F(KktGetFresh, SecretsStayOutOfTheLogWhileTheRepliesCarryThem) {
  auto context = service().context();
  ASSERT_TRUE(context.has_value());
  const auto& kkt = context->service_object.kkt;
  // The settings are written through the service object directly, not over HTTP, so the only log
  // lines that could carry them are those of the GET replies below.
  ASSERT_TRUE(context->runtime->block_on(kkt.write_bluetooth_password("73915")));
  ASSERT_TRUE(context->runtime->block_on(
      kkt.write_wifi_access_point_parameters({.ssid = std::string("shop-net"), .password = std::string("w1f1-S3cr3t")})));
  auto client = service().client();
  const auto pin = client.get("/Kkt/configReadBluetoothPassword");
  ASSERT_TRUE(pin) << pin.error();
  EXPECT_EQ(pin->body, R"({"status":"ok","response":"73915"})");
  const auto wifi = client.get("/Kkt/configReadWiFiAccessPointParameters");
  ASSERT_TRUE(wifi) << wifi.error();
  EXPECT_EQ(wifi->body, R"({"status":"ok","response":{"ssid":"shop-net","password":"w1f1-S3cr3t"}})");
  // The full log, from service start on, must hold neither secret even though both replies above
  // carry them.
  const auto log = service().log_text();
  EXPECT_EQ(log.find("73915"), std::string::npos);
  EXPECT_EQ(log.find("w1f1-S3cr3t"), std::string::npos);
  // 34 is the length of the password reply body checked above, the only trace of that reply the
  // log may hold.
  EXPECT_NE(log.find("GET /Kkt/configReadBluetoothPassword -> (34 bytes)"), std::string::npos);
  // Settings the register does hold come back as they were written; a port-less address has a
  // null port.
  ASSERT_TRUE(context->runtime->block_on(kkt.write_ism_address({.address = std::string("ism.example"), .port = {}})));
  const auto ism = client.get("/Kkt/configReadIsmAddress");
  ASSERT_TRUE(ism) << ism.error();
  // An address written without a port reads back with the port key present and null.
  EXPECT_EQ(ism->body, R"({"status":"ok","response":{"address":"ism.example","port":null}})");
}

TEST_F(KktGetFresh, SerialPortsAreAListOfTexts) {
  auto client = service().client();
  const auto reply = client.get("/Kkt/utilGetSerialPorts");
  ASSERT_TRUE(reply) << reply.error();
  // The list of serial ports depends on the host, so only the shape is checked: the envelope start
  // and the closing "]}".
  EXPECT_EQ(reply->body.rfind(R"({"status":"ok","response":[)", 0), 0u) << reply->body;
  EXPECT_EQ(reply->body.substr(reply->body.size() - 2), "]}");
}

// ---------------------------------------------------------------------------------------------
// A service without register connection settings.

TEST(KktGetUnconfigured, RegisterReadsAnswerTheErrorFormAndFsCheckConnectedFalse) {
  Options options;
  // Starts the service with no register connection settings, so no emulator link is set up.
  options.connect_register = false;
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  auto client = service.client();
  const std::string unconfigured = R"({"status":"error","code":1,"reason":"Требуется настройка подключения к ККТ."})";
  struct Case {
    std::string_view target;
    std::string body;
  };
  // Register reads answer the error envelope with code 1, while fsCheckConnected answers false
  // rather than an error and the archive report status needs no register at all.
  const Case cases[] = {
      {"/Kkt/getTime", unconfigured},
      {"/Kkt/fsGetNumber", unconfigured},
      {"/Kkt/checkConnection", unconfigured},
      {"/Kkt/readDocumentDirect/1", unconfigured},
      {"/Kkt/fsCheckConnected", R"({"status":"ok","response":false})"},
      {"/Kkt/report/fdStatus", R"({"status":"ok","response":{"state":"done"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = client.get(c.target);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->body, c.body);
  }
}

// ---------------------------------------------------------------------------------------------
// A register registered in FFD 1.2 with its shift 3 open; documents up to 10 in its drive.

class KktGetRegistered : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Options options;
    // A separate service from KktGetFresh, so the documents these tests register never reach the
    // unregistered register's tests.
    options.register_state = backend::fiscal::testing::register_state(4, true);
    service_ = std::make_unique<ServiceFixture>(std::move(options));
  }
  static void TearDownTestSuite() { service_.reset(); }
  void SetUp() override { ASSERT_TRUE(service_->ready()) << service_->failure(); }
  static ServiceFixture& service() { return *service_; }
  static std::unique_ptr<ServiceFixture> service_;
};
std::unique_ptr<ServiceFixture> KktGetRegistered::service_;

using service_fixture::hold_register;

TEST_F(KktGetRegistered, AReceiptReadFromTheRegisterAndFromTheDatabaseGivesTheSameMembers) {
  namespace ft = backend::fiscal::testing;
  auto context = service().context();
  ASSERT_TRUE(context.has_value());
  // Writes the receipt through the storage route, so the database holds a copy; the register state
  // ends at document 10, so this receipt is read back as number 11 below.
  const auto written = context->runtime->block_on(rest_api::storage_routes::write_document_v4(
      context->service_object, ft::body_of(ft::d4::Document(ft::receipt4())), false));
  ASSERT_EQ(written.rfind("{\"status\":\"ok\"", 0), 0u) << written;
  auto client = service().client();
  const auto direct = client.get("/Kkt/readDocumentDirect/11");
  ASSERT_TRUE(direct) << direct.error();
  // The direct read from the register must give code 3 with an "items" list and no "receipt" key.
  EXPECT_EQ(direct->body.rfind(R"({"status":"ok","response":{"code":3,)", 0), 0u) << direct->body;
  EXPECT_EQ(direct->body.find("\"receipt\""), std::string::npos) << direct->body;
  EXPECT_NE(direct->body.find("\"items\":[{"), std::string::npos) << direct->body;
  const auto stored = client.get("/Kkt/readDocument/11");
  ASSERT_TRUE(stored) << stored.error();
  // The database copy must produce the very same body as the register read.
  EXPECT_EQ(stored->body, direct->body);

  // The drive's archive summary of the same receipt.
  const auto found = client.get("/Kkt/readArchiveDocument/11");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->body.rfind(R"({"status":"ok","response":{"code":3,"dateTime":")", 0), 0u) << found->body;
  // The archive read gives the drive's summary of the same receipt, with its operation type and
  // total.
  EXPECT_NE(found->body.find(R"("operationType":1,"totalSum":150})"), std::string::npos) << found->body;
}

TEST_F(KktGetRegistered, AnUnstoredDocumentIsReadFromTheRegisterOnceThenFromTheDatabase) {
  namespace ft = backend::fiscal::testing;
  auto context = service().context();
  ASSERT_TRUE(context.has_value());
  // Registered on the drive straight away, so the database has no copy of it.
  const auto registered = context->runtime->block_on(context->service_object.kkt.ffd4_make_receipt(ft::receipt4(), false));
  ASSERT_TRUE(registered) << registered.error();
  const auto target = "/Kkt/readDocument/" + std::to_string(registered->document_number);
  auto client = service().client();
  auto before = document_frames_sent(service());
  const auto first = client.get(target);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->body.rfind(R"({"status":"ok","response":{"code":3,)", 0), 0u) << first->body;
  // The first read must send document frames (the store reads or archive reads), since no copy
  // exists yet.
  EXPECT_GT(document_frames_sent(service()), before);
  before = document_frames_sent(service());
  const auto mark = service().log_text().size();
  const auto second = client.get(target);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->body, first->body);
  // The second read sends no document frame and gives the same body, so it came from the database
  // copy the first read left.
  EXPECT_EQ(document_frames_sent(service()), before) << log_after(service(), mark);
}

TEST_F(KktGetRegistered, NoDocumentGivesTheSameErrorForEveryRead) {
  auto client = service().client();
  // Number 5000 is past the last document and 200 names no registration; all four read paths must
  // give the same 202 error.
  for (std::string_view target : {"/Kkt/readDocument/5000", "/Kkt/readDocumentDirect/5000",
                                  "/Kkt/readArchiveDocument/5000", "/Kkt/readFiscalReport/200"}) {
    SCOPED_TRACE(target);
    const auto reply = client.get(target);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->body, R"({"status":"error","code":202,"reason":"Ошибка чтения ФД из ФН"})");
  }
}

TEST_F(KktGetRegistered, DocumentReadsWaitForTheRegisterLockWhileOtherReadsDoNot) {
  auto context = service().context();
  ASSERT_TRUE(context.has_value());
  // Set by the holder once it has the register lock, and read from this thread through eventually.
  auto held = std::make_shared<std::atomic<bool>>(false);
  util::CancellationToken release;
  // Cancels the token when the test leaves by any path, so a failed ASSERT never leaves the lock
  // held for the tests that follow on this shared service.
  struct CancelAtEnd {
    util::CancellationToken token;
    ~CancelAtEnd() { token.cancel(); }
  } release_at_end{release};
  boost::asio::co_spawn(context->runtime->executor(), hold_register(context->service_object, held, release),
                        boost::asio::detached);
  // The document read below is sent only once the lock is surely held, so its wait is caused by
  // the lock and not by timing.
  ASSERT_TRUE(eventually([&] { return held->load(); }));

  // The document read runs on its own thread with its own client, because it is expected to block
  // until the lock is released.
  auto waiting = std::async(std::launch::async, [port = service().port()] {
    service_fixture::HttpClient client(port);
    return client.get("/Kkt/readDocumentDirect/10");
  });
  // After 300 ms the document read must still be waiting for the lock.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  // Reads without the lock go on meanwhile.
  auto client = service().client();
  // getTime answers while the lock is held, so it does not wait for the register lock.
  const auto time = client.get("/Kkt/getTime");
  ASSERT_TRUE(time) << time.error();
  EXPECT_EQ(time->body.rfind(R"({"status":"ok","response":")", 0), 0u) << time->body;
  // Checked again after getTime, so the document read did not slip through in the meantime.
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  release.cancel();
  const auto reply = waiting.get();
  ASSERT_TRUE(reply) << reply.error();
  // After the release the waiting read finishes, with code 2 as the start of document 10 from the
  // register state.
  EXPECT_EQ(reply->body.rfind(R"({"status":"ok","response":{"code":2,)", 0), 0u) << reply->body;
}

// Each document read holds the register from its first frame to its last: two clients reading
// different documents at once get the same bodies as one after the other, and on the link every
// read start is followed by that read's blocks before the next start.
TEST_F(KktGetRegistered, ConcurrentDocumentReadsNeverInterleaveOnTheLink) {
  namespace ft = backend::fiscal::testing;
  auto context = service().context();
  ASSERT_TRUE(context.has_value());
  // Receipts of 40 items each: too long for one answer, so each read takes several frames.
  std::vector<ft::d4::Row> items;
  // Long item names make the body too long for one frame; each item costs 150, so each receipt
  // totals 40 × 150 = 6000.
  for (int i = 0; i < 40; ++i) items.push_back(ft::kt::goods("Товар с длинным названием номер " + std::to_string(i), 150));
  const auto receipt = ft::sale<ft::d4::Receipt, ft::d4::Row>(1, 40 * 150, 40 * 150, items);
  std::string targets[2];
  // Two receipts with the same items get two different document numbers, so each reader below has
  // its own target.
  for (auto& target : targets) {
    const auto registered = context->runtime->block_on(context->service_object.kkt.ffd4_make_receipt(receipt, false));
    ASSERT_TRUE(registered) << registered.error();
    target = "/Kkt/readDocumentDirect/" + std::to_string(registered->document_number);
  }
  auto client = service().client();
  std::string expected[2];
  // Read one after the other first, to give each target its expected body for the concurrent
  // rounds.
  for (int i = 0; i < 2; ++i) {
    const auto reply = client.get(targets[i]);
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->body.rfind(R"({"status":"ok","response":{)", 0), 0u) << reply->body;
    expected[i] = reply->body;
  }
  // The two bodies must differ, or a reply given to the wrong reader could not be caught.
  ASSERT_NE(expected[0], expected[1]);
  const auto mark = service().log_text().size();
  std::vector<std::future<std::vector<std::string>>> readers;
  for (int i = 0; i < 2; ++i) {
    // Two threads, each with its own connection, read their own target six times, so 12 reads run
    // with the two readers racing.
    readers.push_back(std::async(std::launch::async, [port = service().port(), target = targets[i]] {
      service_fixture::HttpClient reader(port);
      std::vector<std::string> bodies;
      for (int n = 0; n < 6; ++n) {
        const auto reply = reader.get(target);
        // A failed request stores its error text, so the comparison below fails and shows the
        // error.
        bodies.push_back(reply ? reply->body : reply.error());
      }
      return bodies;
    }));
  }
  for (int i = 0; i < 2; ++i) {
    for (const auto& body : readers[static_cast<std::size_t>(i)].get()) EXPECT_EQ(body, expected[i]);
  }
  // The start frames (0x50) and block frames (0x51) in the order the service sent them.
  const auto log = service().log_text().substr(mark);
  // Only the start frames (50) and block frames (51) are kept, reduced to S and b in send order.
  static const std::regex frame(R"( >> [0-9a-f]{2} [0-9a-f]{2} (5[01]) )");
  std::string order;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), frame); it != std::sregex_iterator(); ++it) {
    order += (*it)[1] == "50" ? 'S' : 'b';
  }
  // 12 starts, one for each of the 2 × 6 reads, and only reads made after mark are counted.
  EXPECT_EQ(std::count(order.begin(), order.end(), 'S'), 12) << order;
  // No "SS" means every start was followed by at least one block before the next start, and ending
  // on b means the last read ran to its blocks.
  EXPECT_EQ(order.find("SS"), std::string::npos) << order;
  EXPECT_EQ(order.back(), 'b') << order;
}

// An archive build over a line at 115200 baud takes long enough to be watched: polling its state
// shows it going through the drive's documents, with their count, before it is done.
TEST(KktArchiveBuild, ProgressShowsTheDocumentsBeingExported) {
  namespace archive = backend::reports::archive::testing;
  archive::ArchiveScript script(1'699'999'980);  // on a whole minute
  script.registration({.ffd_version = 4});
  script.shift_opening(1);
  for (int i = 0; i < 12; ++i) script.receipt(3, 1, 100 + static_cast<std::uint64_t>(i));
  script.shift_closing(1);
  Options options;
  options.register_state = script.state;
  // The slow line makes the build take long enough for polling to see its stages.
  options.emulator_args = {"--baud", "115200"};
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  auto client = service.client();
  // The request body is the path of the report file the build writes.
  const auto started = client.post("/Kkt/report/fdBuild", (service.data() / "fd.report").string());
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(started->body, R"({"status":"ok","response":null})");
  std::vector<std::string> states;
  // Polls for up to 60 s, keeping a state only when it differs from the one before, and stops at
  // "done" or "error".
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    const auto reply = client.get("/Kkt/report/fdStatus");
    ASSERT_TRUE(reply) << reply.error();
    if (states.empty() || states.back() != reply->body) states.push_back(reply->body);
    if (reply->body.find(R"("state":"done")") != std::string::npos ||
        reply->body.find(R"("state":"error")") != std::string::npos) {
      break;
    }
  }
  std::string seen;
  for (const auto& state : states) seen += state + "\n";
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), R"({"status":"ok","response":{"state":"done"}})") << seen;
  // Counts distinct export states with a total of 15, the registration, shift opening, 12 receipts
  // and shift closing; two or more shows the current count moving during the build.
  const auto exporting = std::count_if(states.begin(), states.end(), [](const std::string& state) {
    return state.rfind(R"({"status":"ok","response":{"state":"exportingDocuments","current":)", 0) == 0 &&
           state.find(R"(,"total":15}})") != std::string::npos;
  });
  EXPECT_GE(exporting, 2) << seen;
  // The build must have written a non-empty report file at the path given.
  EXPECT_TRUE(std::filesystem::file_size(service.data() / "fd.report") > 0);
}

TEST_F(KktGetRegistered, RegistrationDataLeavesOutWhatIsAbsent) {
  auto client = service().client();
  const auto reply = client.get("/Kkt/getLastFiscalReport");
  ASSERT_TRUE(reply) << reply.error();
  // The registration record must leave out absent fields entirely: no paymentAgentTypes key and no
  // null anywhere in the body.
  EXPECT_EQ(reply->body.rfind(R"({"status":"ok","response":{)", 0), 0u) << reply->body;
  EXPECT_NE(reply->body.find(R"("userInn":"7707083893","taxationTypes":[0],"kktRegId":")"), std::string::npos)
      << reply->body;
  EXPECT_EQ(reply->body.find("paymentAgentTypes"), std::string::npos) << reply->body;
  EXPECT_EQ(reply->body.find("null"), std::string::npos) << reply->body;
}

}  // namespace rest_api::kkt_routes::detail_get_kkt_test
