#pragma once
// For the "Storage" group's tests: the service in-process through the service fixture (the
// emulator on its pty, a fresh storage.sqlite, debug logging), requests over loopback HTTP with
// the group's debug messages each one logged, and looks into the service's database.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service_fixture/service_fixture.hpp"
#include "storage/test_support.hpp"

namespace rest_api::storage_routes::testing {

inline constexpr std::string_view kGroupTarget = "rest_api::storage_routes";

// What one request got back, and what the group logged for it.
struct Exchange {
  unsigned status = 0;
  std::optional<std::string> content_type;
  std::string body;
  std::vector<std::string> log;  // the debug messages of `kGroupTarget`, in order
  std::vector<std::string> reader_log;  // the debug messages of "rest_api::common"

  // The header count a reply carries besides the server's own framing.
  std::size_t own_headers = 0;
};

// The messages of the debug records of `target` in a log text ("… DEBUG [target] message" lines).
inline std::vector<std::string> debug_messages(std::string_view text, std::string_view target) {
  const std::string marker = " DEBUG [" + std::string(target) + "] ";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    if (const auto at = line.find(marker); at != std::string_view::npos) {
      out.emplace_back(line.substr(at + marker.size()));
    }
    start = end + 2;
  }
  return out;
}

class StorageService {
 public:
  explicit StorageService(service_fixture::Options options = {}) : fixture(std::move(options)) {}

  service_fixture::ServiceFixture fixture;

  bool ready() const { return fixture.ready(); }
  std::string failure() const { return fixture.failure(); }

  Exchange get(std::string_view target) { return send("GET", target, {}); }
  Exchange post(std::string_view target, std::string body,
                std::vector<std::pair<std::string, std::string>> headers = {}) {
    return send("POST", target, std::move(body), std::move(headers));
  }

  Exchange send(std::string_view method, std::string_view target, std::string body,
                std::vector<std::pair<std::string, std::string>> headers = {}) {
    const auto before = fixture.log_text().size();
    auto client = fixture.client();
    auto reply = client.request(method, target, std::move(body), std::move(headers));
    Exchange out;
    EXPECT_TRUE(reply.has_value()) << method << " " << target << ": " << reply.error();
    if (!reply) return out;
    out.status = reply->status;
    out.content_type = reply->header("content-type");
    out.body = reply->body;
    for (const auto& [name, value] : reply->headers) {
      const auto lower = lowered(name);
      if (lower != "content-length" && lower != "date" && lower != "connection" && lower != "server" &&
          lower != "keep-alive") {
        ++out.own_headers;
      }
    }
    const auto text = fixture.log_text();
    const std::string_view added = before <= text.size() ? std::string_view(text).substr(before) : std::string_view();
    out.log = debug_messages(added, kGroupTarget);
    out.reader_log = debug_messages(added, "rest_api::common");
    return out;
  }

  // The service object as start-up made it.
  backend::Backend backend() const { return fixture.context()->service_object; }

  // Runs `operation` on the service's runtime to its end.
  template <class T>
  T run(boost::asio::awaitable<T> operation) {
    return fixture.context()->runtime->block_on(std::move(operation));
  }

  // SQL on the service's database thread; a failure fails the test.
  void exec(const std::string& sql) {
    auto r = backend().storage.run_blocking([&sql](storage::Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().text();
  }
  // Every row of `sql`, columns as text ("NULL" for NULL) joined by '|'.
  std::vector<std::string> rows(const std::string& sql) {
    auto r = backend().storage.run_blocking(
        [&sql](storage::Connection& c) -> storage::DbResult<std::vector<std::string>> { return storage::test::rows(c, sql); });
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? *r : std::vector<std::string>{};
  }
  std::string row(const std::string& sql) {
    auto all = rows(sql);
    return all.empty() ? std::string("no row") : all.front();
  }

 private:
  static std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
};

}  // namespace rest_api::storage_routes::testing
