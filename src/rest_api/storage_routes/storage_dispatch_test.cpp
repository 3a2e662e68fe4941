// Which commands the "Storage" group's two frames take, over HTTP on loopback with the service
// wired as it runs: every GET and POST command reaches its operation (its reply line is logged),
// and the names that differ from them only a little are answered 404.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rest_api/storage_routes/frame.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"

namespace rest_api::storage_routes::detail_dispatch_test {

using testing::StorageService;
using Lines = std::vector<std::string>;

const std::vector<std::string> kGetCommands = {
    "readGoodMeasures", "readGoodTypes", "readNDS",           "readSNO",            "readAgentTypes",
    "readAgents",       "readProviders", "readGoods",         "readCoworkers",      "syncGetCode",
    "syncGoodsState",   "syncCoworkersState", "syncIsGoodsChanged", "updateInfo",   "/demo/connected",
    "documentGetReferenceNumber/",
};

// Each with a body that its operation answers at once without changing anything that matters
// here (an unreadable or unknown value, where there is one).
struct PostCommand {
  std::string name;
  std::string body;
};
const std::vector<PostCommand> kPostCommands = {
    {"connect", ""},
    {"login", ""},
    {"logout", ""},
    {"settingsGetCurrent", "no-such-key"},
    {"settingsSetCurrent", "k=v"},
    {"settingsGetGlobal", "no-such-key"},
    {"settingsSetGlobal", "k=v"},
    {"documentWrite", ""},
    {"documentWriteAndPrint", ""},
    {"documentWrite4", ""},
    {"documentWriteAndPrint4", ""},
    {"documentWriteNfd", ""},
    {"documentWriteAndPrintNfd", ""},
    {"readDocuments", "[]]"},
    {"syncSetCode", "code"},
    {"syncGoodsRun", ""},
    {"syncCoworkersRun", ""},
    {"updateInstall", "no-such-release"},
    {"updateRemindLater", "no-such-release"},
    {"/demo/signIn", ""},
    {"/demo/signUp", ""},
    {"/demo/signOut", ""},
    {"createGood", "{}"},
    {"updateGood", "{}"},
    {"deleteGood", "{}"},
    {"createGoodGroup", "{}"},
    {"updateGoodGroup", "{}"},
    {"deleteGoodGroup", "{}"},
};

TEST(StorageDispatch, TheRowTablesHoldTheGroupsCommands) {
  std::set<std::string> get, post;
  for (const auto& row : get_rows()) get.insert(std::string(row.name));
  for (const auto& row : post_rows()) post.insert(std::string(row.name));
  EXPECT_EQ(get, std::set<std::string>(kGetCommands.begin(), kGetCommands.end()));
  std::set<std::string> want_post;
  for (const auto& c : kPostCommands) want_post.insert(c.name);
  EXPECT_EQ(post, want_post);
  EXPECT_EQ(get_rows().size(), 16u);
  EXPECT_EQ(post_rows().size(), 28u);
}

// The back office at a closed port of the loopback: whatever a command sends there fails at once.
service_fixture::Options closed_backoffice() {
  service_fixture::Options options;
  options.config =
      "[backoffice]\n"
      "prod = { lk = \"https://127.0.0.1:1/lk/\", api = \"v1\", ws = \"wss://127.0.0.1:1/ws/\" }\n"
      "demo = { lk = \"https://127.0.0.1:1/demo/\", api = \"v1\", ws = \"wss://127.0.0.1:1/demo/\" }\n";
  return options;
}

TEST(StorageDispatch, EveryCommandReachesItsOperationAndNearNamesAreNotFound) {
  StorageService service(closed_backoffice());
  ASSERT_TRUE(service.ready()) << service.failure();

  for (const auto& command : kGetCommands) {
    SCOPED_TRACE("GET " + command);
    // A path of a command that begins with "/" has a double slash after the group.
    const auto got = service.get("/Storage/" + command);
    if (command == "documentGetReferenceNumber/") {
      // Its arguments are empty: refused by its own argument reader.
      EXPECT_EQ(got.status, 400u);
      EXPECT_EQ(got.log, Lines{"no fs number or doc number"});
      continue;
    }
    EXPECT_EQ(got.status, 200u);
    EXPECT_TRUE(got.body.starts_with(R"({"status":)")) << got.body;
    // The reply line (in the command's log form: a secret as "****").
    ASSERT_EQ(got.log.size(), 1u);
    EXPECT_TRUE(got.log[0].starts_with("GET /Storage/" + command + " -> ")) << got.log[0];
  }
  for (const auto& command : kPostCommands) {
    SCOPED_TRACE("POST " + command.name);
    const auto got = service.post("/Storage/" + command.name, command.body);
    EXPECT_EQ(got.status, 200u);
    EXPECT_TRUE(got.body.starts_with(R"({"status":)")) << got.body;
    ASSERT_EQ(got.log.size(), 2u);
    EXPECT_TRUE(got.log[0].starts_with("POST /Storage/" + command.name + " ")) << got.log[0];
    EXPECT_TRUE(got.log[1].starts_with("POST /Storage/" + command.name + " -> ")) << got.log[1];
  }

  // A query is no part of the command.
  EXPECT_EQ(service.get("/Storage/readNDS?x=1").body, service.get("/Storage/readNDS").body);

  struct NotFound {
    std::string method;
    std::string target;
    Lines log;
  };
  const std::vector<NotFound> not_found = {
      {"GET", "/Storage/readnds", {}},
      {"GET", "/Storage/readNDS/", {}},
      {"GET", "/Storage/documentGetReferenceNumber", {}},
      {"GET", "/Storage/demo/connected", {}},
      {"GET", "/Storage/createGood", {}},
      {"POST", "/Storage/demo/signIn", {"POST /Storage/demo/signIn <0 bytes>"}},
      {"POST", "/Storage/readGoods", {"POST /Storage/readGoods <0 bytes>"}},
      {"POST", "/Storage/creategood", {"POST /Storage/creategood <0 bytes>"}},
  };
  for (const auto& c : not_found) {
    SCOPED_TRACE(c.method + " " + c.target);
    const auto got = service.send(c.method, c.target, "");
    EXPECT_EQ(got.status, 404u);
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(got.own_headers, 0u);
    EXPECT_EQ(got.log, c.log);
  }
}

}  // namespace rest_api::storage_routes::detail_dispatch_test
