// The POST /Kkt body readers on their own: what each takes, what each refuses, and that no
// refusal quotes the body.

#include "rest_api/kkt_routes/post_bodies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rest_api::kkt_routes {
namespace detail_post_bodies_test {

using kkt_config::ConnectionMedia;

// Builds `depth` opening brackets followed by as many closers, e.g. 3 gives "[[[]]]", a valid
// array nested exactly `depth` levels.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each case sets either the expected seconds or the expected fault, never both. Both range ends
// are checked at their exact second and one second outside.
TEST(SetTimeText, TakesExactlyTheUtcWallClockWithinTheRegistersRange) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> seconds;
    std::optional<SetTimeFault> fault;
  };
  // The leap-day pair shows that is_valid follows the calendar: 2024-02-29 is taken, while
  // 2023-02-29 is NoSuchTime.
  const std::vector<Case> cases = {
      {"2024-03-05T17:08:00", 1709658480u, {}},
      {"2000-01-01T00:00:00", 946684800u, {}},
      {"2106-02-07T06:28:15", 4294967295u, {}},
      {"2024-02-29T23:59:59", 1709251199u, {}},
      {"1999-12-31T23:59:59", {}, SetTimeFault::BeforeRange},
      {"1970-01-01T00:00:00", {}, SetTimeFault::BeforeRange},
      {"2106-02-07T06:28:16", {}, SetTimeFault::AfterRange},
      {"2024-02-30T10:00:00", {}, SetTimeFault::NoSuchTime},
      {"2023-02-29T10:00:00", {}, SetTimeFault::NoSuchTime},
      {"2024-03-05T24:00:00", {}, SetTimeFault::NoSuchTime},
      {"2024-03-05T17:08:60", {}, SetTimeFault::NoSuchTime},
      {"2024-13-05T17:08:00", {}, SetTimeFault::NoSuchTime},
      {"2024-03-05 17:08:00", {}, SetTimeFault::Malformed},
      {"2024-03-05T17:08:00 ", {}, SetTimeFault::Malformed},
      {" 2024-03-05T17:08:00", {}, SetTimeFault::Malformed},
      {"2024-03-05T17:08:00Z", {}, SetTimeFault::Malformed},
      {"2024-03-05T17:08", {}, SetTimeFault::Malformed},
      {"2024-3-05T17:08:00", {}, SetTimeFault::Malformed},
      {"2024-03-05T+7:08:00", {}, SetTimeFault::Malformed},
      {"", {}, SetTimeFault::Malformed},
  };
  for (const auto& c : cases) {
    const auto read = read_set_time(c.text);
    if (c.seconds) {
      // ASSERT stops the test at the first unexpected refusal, and describe is called only when
      // read holds an error.
      ASSERT_TRUE(read.has_value()) << c.text << ": " << describe(read.error());
      EXPECT_EQ(*read, *c.seconds) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      // The exact fault is compared, so each stage (shape, calendar, range) is tied to its own
      // inputs.
      EXPECT_EQ(read.error(), *c.fault) << c.text;
    }
  }
}

TEST(MediaBody, TakesTheThreeNamesAsAJsonStringOnly) {
  struct Case {
    std::string body;
    std::optional<ConnectionMedia> media;
  };
  // Blanks around the string are accepted. Case variants, the one-key object, an array wrapper, a
  // bare word, a number, null, trailing text and two adjacent strings are all refused.
  const std::vector<Case> cases = {
      {R"("WIRE")", ConnectionMedia::WIRE},
      {R"("BLUETOOTH")", ConnectionMedia::BLUETOOTH},
      {" \r\n\t\"WIFI\" \n", ConnectionMedia::WIFI},
      {R"("wifi")", {}},
      {R"("Wifi")", {}},
      {R"({"WIFI":null})", {}},
      {R"(["WIFI"])", {}},
      {"WIFI", {}},
      {R"("WIFI" x)", {}},
      {R"("WIFI""WIRE")", {}},
      {"8", {}},
      {"null", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto read = read_media(c.body);
    if (c.media) {
      ASSERT_TRUE(read.has_value()) << c.body << ": " << read.error();
      EXPECT_EQ(*read, *c.media) << c.body;
    } else {
      EXPECT_FALSE(read.has_value()) << c.body;
    }
  }
}

TEST(ConnectionInfoBody, ObjectAndArrayFormsRepeatsAndUnknownKeys) {
  using Info = kkt_device::KktConnectionInfo;
  struct Case {
    std::string body;
    std::optional<Info> info;
  };
  // Accepted cases show that unknown keys, a key differing only in case, and repeats of unknown
  // keys all leave defaults. A 200-deep array under an unknown key is also skipped, unlike the
  // 128-level cap of the archive body.
  const std::vector<Case> cases = {
      {R"({"currentMedia":"WIRE","wiredSerialConnectionName":"COM3"})",
       Info{.wiredSerialConnectionName = "COM3", .currentMedia = ConnectionMedia::WIRE}},
      {R"({"currentMedia":"WIRE","wiredSerialConnectionName":"COM3","connectionStatus":true,"extra":{"x":[1,2]}})",
       Info{.wiredSerialConnectionName = "COM3", .currentMedia = ConnectionMedia::WIRE, .connectionStatus = true}},
      {R"({"currentmedia":"WIRE"})", Info{}},
      {R"({"radioDevices":["WIFI","WIRE"],"wifiTcpConnectionAddress":null})",
       Info{.radioDevices = std::vector{ConnectionMedia::WIFI, ConnectionMedia::WIRE}}},
      {R"(["a","b","c","BLUETOOTH",false,null])",
       Info{"a", "b", "c", ConnectionMedia::BLUETOOTH, false, std::nullopt}},
      {"{}", Info{}},
      {R"({"x":1,"x":2})", Info{}},
      {R"({"extra":)" + nested_arrays(200) + "}", Info{}},
      // Refused: a repeated key (even after null), wrong kinds, lengths, trailing text.
      {R"({"currentMedia":null,"currentMedia":"WIRE"})", {}},
      {R"({"wiredSerialConnectionName":"a","wiredSerialConnectionName":"a"})", {}},
      {R"({"currentMedia":{"WIFI":null}})", {}},
      {R"({"currentMedia":"wifi"})", {}},
      {R"({"connectionStatus":1})", {}},
      {R"({"radioDevices":"WIFI"})", {}},
      {R"({"wiredSerialConnectionName":5})", {}},
      {R"(["a","b","c","WIRE",false])", {}},
      {R"(["a","b","c","WIRE",false,null,null])", {}},
      {R"({} x)", {}},
      {R"("WIRE")", {}},
      {"", {}},
      {"  ", {}},
  };
  // Comparing with a whole Info checks the untouched members too, so a stray write into another
  // field would show up.
  for (const auto& c : cases) {
    const auto read = read_connection_info(c.body);
    if (c.info) {
      ASSERT_TRUE(read.has_value()) << c.body << ": " << read.error();
      EXPECT_EQ(*read, *c.info) << c.body;
    } else {
      EXPECT_FALSE(read.has_value()) << c.body;
    }
  }
}

TEST(WifiBody, RefusalsNeverQuoteThePassword) {
  using Wifi = kkt_device::WiFiAccessPointParameters;
  // The positional form assigns by field order, and null there leaves the optional password empty.
  EXPECT_EQ(read_wifi_access_point(R"({"ssid":"net","password":"pw-1"})"), (Wifi{"net", "pw-1"}));
  EXPECT_EQ(read_wifi_access_point(R"(["net",null])"), (Wifi{"net", std::nullopt}));
  // Keys are matched case-sensitively, so "Password" is an unknown key and the result is a default
  // record.
  EXPECT_EQ(read_wifi_access_point(R"({"Password":"x"})"), Wifi{});

  // Every body places the marker "secret-77" where the password goes and breaks one rule: a
  // trailing comma, a repeated key, a wrong kind, an extra element, trailing text or an
  // unterminated string.
  const std::vector<std::string> refused = {
      R"({"ssid":"net","password":"secret-77",})",
      R"({"ssid":"net","password":"secret-77","password":"secret-77"})",
      R"({"ssid":"net","password":["secret-77"]})",
      R"(["net","secret-77","secret-77"])",
      R"({"ssid":"net","password":"secret-77"} "secret-77")",
      R"({"ssid":"net","password":"secret-77)",
  };
  for (const auto& body : refused) {
    const auto read = read_wifi_access_point(body);
    ASSERT_FALSE(read.has_value()) << body;
    // A refusal that quoted any part of the body would contain the marker and fail here.
    EXPECT_EQ(read.error().find("secret"), std::string::npos) << read.error();
  }
}

TEST(TextDocumentBody, RowsInTheirFormsAndTheDocumentsOwnRules) {
  using namespace docs_parser::ffd2;
  struct Case {
    std::string body;
    std::optional<std::vector<Row>> rows;
  };
  // A Text or Barcode row whose own key repeats falls through to the goods Item form. A repeated
  // Item key, a wrong kind, a repeated top-level "rows", a null or missing "rows", or an array
  // form without exactly one element fails the whole document.
  const std::vector<Case> cases = {
      {R"({"rows":[{"text":"A"},{"kind":"QR","value":"X"},{"name":"N"}],"title":1})",
       std::vector<Row>{Text{"A"}, Barcode{"QR", "X"}, Item{.name = "N"}}},
      {R"([[{"text":"A"}]])", std::vector<Row>{Text{"A"}}},
      {R"({"rows":[]})", std::vector<Row>{}},
      // A text key given twice is no text row: the row is an empty goods item.
      {R"({"rows":[{"text":"A","text":"B"}]})", std::vector<Row>{Item{}}},
      {R"({"rows":[{"kind":"QR","value":"X","kind":"QR"}]})", std::vector<Row>{Item{}}},
      {R"({"rows":[{"text":"A","comment":1,"comment":2}]})", std::vector<Row>{Text{"A"}}},
      {R"({"rows":[{"name":"A","name":"B"}]})", {}},
      {R"({"rows":[5]})", {}},
      {R"({"rows":[{"price":1.5}]})", {}},
      {R"({"rows":[],"rows":[]})", {}},
      {R"({"rows":null})", {}},
      {"{}", {}},
      {"[]", {}},
      {R"([[],[]])", {}},
      {R"({"rows":[]} x)", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto read = read_text_document(c.body);
    if (c.rows) {
      ASSERT_TRUE(read.has_value()) << c.body << ": " << read.error();
      EXPECT_EQ(read->rows, *c.rows) << c.body;
    } else {
      EXPECT_FALSE(read.has_value()) << c.body;
    }
  }
}

TEST(ArchiveDocumentBody, AnyJsonValueNestedUpTo128Levels) {
  EXPECT_TRUE(read_archive_document(R"({"code":3,"fiscalSign":"123"})").has_value());
  EXPECT_TRUE(read_archive_document("null").has_value());
  // 128 is exactly kArchiveDocumentDepth and passes; 129 is one level past it.
  EXPECT_TRUE(read_archive_document(nested_arrays(128)).has_value());
  EXPECT_FALSE(read_archive_document(nested_arrays(129)).has_value());
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(read_archive_document("\"" + std::string(300, '[') + "\"").has_value());
  // The escaped quote keeps the scanner inside the string, so the brackets after it are not
  // counted.
  EXPECT_TRUE(read_archive_document(R"({"a":"\"[[[["})").has_value());
  EXPECT_FALSE(read_archive_document("").has_value());
  // Two top-level values are refused by the parser even though each is only one level deep.
  EXPECT_FALSE(read_archive_document("{} {}").has_value());
}

}  // namespace detail_post_bodies_test
}  // namespace rest_api::kkt_routes
