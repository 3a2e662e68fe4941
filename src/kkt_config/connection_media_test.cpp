/*
 * Checks the names and order of ConnectionMedia, the JSON it writes, and which JSON values are
 * accepted or refused. Every input is read through both connection_media_from_json and
 * get<ConnectionMedia>(), so the path that returns an error and the path that throws must agree.
 */
#include "kkt_config/connection_media.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kkt_config {
namespace {

using nlohmann::json;

TEST(ConnectionMedia, NamesInOrder) {
  EXPECT_EQ(name(ConnectionMedia::WIRE), "WIRE");
  EXPECT_EQ(name(ConnectionMedia::BLUETOOTH), "BLUETOOTH");
  EXPECT_EQ(name(ConnectionMedia::WIFI), "WIFI");
  // The enumerators compare in the order WIRE, BLUETOOTH, WIFI. Name lookup is case-sensitive, so
  // "Wifi" is not found.
  EXPECT_LT(ConnectionMedia::WIRE, ConnectionMedia::BLUETOOTH);
  EXPECT_LT(ConnectionMedia::BLUETOOTH, ConnectionMedia::WIFI);
  EXPECT_EQ(connection_media_from_name("Wifi"), std::nullopt);
}

TEST(ConnectionMedia, WritesTheJsonString) {
  EXPECT_EQ(json(ConnectionMedia::BLUETOOTH).dump(), R"("BLUETOOTH")");
  EXPECT_EQ(connection_media_to_json(ConnectionMedia::WIFI).dump(), R"("WIFI")");
}

// json::parse drops the whitespace around each value, so only the string form and the one-key null
// form are being read.
TEST(ConnectionMedia, ReadsBothJsonForms) {
  const std::pair<std::string_view, ConnectionMedia> accepted[] = {
      {R"("WIRE")", ConnectionMedia::WIRE},
      {R"(  "BLUETOOTH"  )", ConnectionMedia::BLUETOOTH},
      {R"({"WIFI": null})", ConnectionMedia::WIFI},
      {"\n{ \"WIRE\" :\tnull }\n", ConnectionMedia::WIRE},
  };
  for (const auto& [text, media] : accepted) {
    EXPECT_EQ(connection_media_from_json(json::parse(text)), media) << text;
    EXPECT_EQ(json::parse(text).get<ConnectionMedia>(), media) << text;
  }
}

TEST(ConnectionMedia, RefusesOtherJson) {
  // Names in the wrong case, unknown names and the empty name all give a message listing the three
  // names, and get throws other_error.
  const std::string_view unknown_names[] = {R"("wifi")", R"("USB")", R"({"Wire": null})", R"("")"};
  for (auto text : unknown_names) {
    const auto result = connection_media_from_json(json::parse(text));
    ASSERT_FALSE(result) << text;
    for (auto listed : {"\"WIRE\"", "\"BLUETOOTH\"", "\"WIFI\""}) {
      EXPECT_NE(result.error().find(listed), std::string::npos) << result.error();
    }
    EXPECT_THROW(json::parse(text).get<ConnectionMedia>(), json::other_error) << text;
  }
  // Values of the wrong kind give a message starting with "invalid type" and make get throw
  // type_error. These include objects whose value is not null, that have no key, or that have two
  // keys.
  const std::string_view wrong_kinds[] = {"1",     "null",           "true", R"(["WIFI"])", R"({"WIFI": 1})",
                                          R"({})", R"({"WIFI": null, "WIRE": null})"};
  for (auto text : wrong_kinds) {
    const auto result = connection_media_from_json(json::parse(text));
    ASSERT_FALSE(result) << text;
    EXPECT_TRUE(result.error().starts_with("invalid type")) << result.error();
    EXPECT_THROW(json::parse(text).get<ConnectionMedia>(), json::type_error) << text;
  }
}

}  // namespace
}  // namespace kkt_config
