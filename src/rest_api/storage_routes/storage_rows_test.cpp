// The row tables of the "Storage" group: how a command finds its row, and the log forms.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rest_api/storage_routes/frame.hpp"

namespace rest_api::storage_routes::detail_rows_test {

// A handler that answers with its arguments unchanged. The rows below then need no backend behind
// them.
boost::asio::awaitable<GetAnswer> answer(backend::Backend, std::string arguments) { co_return arguments; }

// Three shapes of row: a plain name, a name that begins with a slash, and a name ending in "/"
// whose third field set to true lets it take trailing arguments.
constexpr GetRow kRows[] = {
    GetRow{"readNDS", &answer},
    GetRow{"/demo/connected", &answer},
    GetRow{"documentGetReferenceNumber/", &answer, true},
};

TEST(StorageRows, AGetCommandIsItsRowsNameOrForOneRowItsNameAndArguments) {
  struct Case {
    std::string command;
    const char* row;  // null: none
    std::string arguments;
  };
  // Only the row marked true matches by prefix. "documentGetReferenceNumber/9999/12" finds it with
  // arguments "9999/12". Every other match must be exact and case-sensitive, so "readNDS/",
  // "readnds" and "demo/connected" find nothing.
  const std::vector<Case> cases = {
      {"readNDS", "readNDS", ""},
      {"readnds", nullptr, ""},
      {"readNDS/", nullptr, ""},
      {"readND", nullptr, ""},
      {"", nullptr, ""},
      {"/demo/connected", "/demo/connected", ""},
      {"demo/connected", nullptr, ""},
      {"documentGetReferenceNumber/", "documentGetReferenceNumber/", ""},
      {"documentGetReferenceNumber/9999/12", "documentGetReferenceNumber/", "9999/12"},
      {"documentGetReferenceNumber", nullptr, ""},
      {"documentgetReferenceNumber/1/2", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Preset to "unset" so that a match must overwrite it, even when the arguments it should hold
    // are empty.
    std::string_view arguments = "unset";
    const auto* row = find_get_row(kRows, c.command, arguments);
    // For a command with no row only the null result is checked; arguments may hold anything.
    if (!c.row) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, c.row);
    EXPECT_EQ(arguments, c.arguments);
  }
}

TEST(StorageRows, TheGroupsNamesAreUniqueAndTakenWhole) {
  std::set<std::string_view> names;
  for (const auto& row : post_rows()) {
    // insert() returns false for a name already in the set, which flags a duplicate row name.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // Comparing addresses needs post_rows() to give the same rows on every call. The lookup must
    // return that very row, and the name followed by "/" must find nothing.
    EXPECT_EQ(find_post_row(post_rows(), row.name), &row);
    EXPECT_EQ(find_post_row(post_rows(), std::string(row.name) + "/"), nullptr);
  }
  // Each command of the group must have a POST row.
  for (const auto& name : {"connect", "login", "logout", "settingsGetCurrent", "settingsSetCurrent", "settingsGetGlobal",
                           "settingsSetGlobal", "documentWrite", "documentWriteAndPrint", "documentWrite4",
                           "documentWriteAndPrint4", "documentWriteNfd", "documentWriteAndPrintNfd", "readDocuments"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  names.clear();
  for (const auto& row : get_rows()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    std::string_view arguments;
    // GET rows must also be found by their own whole name.
    EXPECT_EQ(find_get_row(get_rows(), row.name, arguments), &row);
  }
  EXPECT_TRUE(names.contains("readAgents"));
  EXPECT_TRUE(names.contains("readProviders"));
}

TEST(StorageRows, SecretsHaveTheirLogForms) {
  const auto* login = find_post_row(post_rows(), "login");
  ASSERT_NE(login, nullptr);
  ASSERT_NE(login->body_form, nullptr);
  // The access code is masked whatever it holds, white space and an empty body included.
  EXPECT_EQ(login->body_form(" 1234\r\n"), "****");
  EXPECT_EQ(login->body_form(""), "****");
  ASSERT_NE(login->reply_form, nullptr);
  // In the login reply only the phone and the INN are masked; the id and the login stay readable.
  EXPECT_EQ(login->reply_form(R"({"status":"ok","response":{"id":5,"login":"x","phone":"+7999","inn":"5001"}})"),
            R"({"status":"ok","response":{"id":5,"login":"x","phone":"****","inn":"****"}})");
  for (const auto& name : {"documentWrite", "documentWriteAndPrint", "documentWrite4", "documentWriteAndPrint4",
                           "documentWriteNfd", "documentWriteAndPrintNfd", "readDocuments"}) {
    SCOPED_TRACE(name);
    const auto* row = find_post_row(post_rows(), name);
    ASSERT_NE(row, nullptr);
    // Both the request form and the reply form of each document command are checked.
    for (const auto form : {row->body_form, row->reply_form}) {
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form(R"({"document":{"receipt":{"buyerInn":"526317984689","totalSum":1}}})"),
                R"({"document":{"receipt":{"buyerInn":"****","totalSum":1}}})");
      // Text that is not JSON logs only as its length: "not json " (9 bytes) plus 12 digits gives
      // 21 bytes, so the digits never reach the log.
      EXPECT_EQ(form("not json 526317984689"), "<21 bytes>");
    }
  }
}

}  // namespace rest_api::storage_routes::detail_rows_test
