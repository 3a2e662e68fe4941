// The README's walk-through to a first receipt, run line by line against the service and a fresh
// emulated register (the service fixture: the emulator on its pty, the fake operator), so that
// the guide a new user follows cannot go stale: every `curl` line of README.md that addresses
// http://127.0.0.1:9401/ is sent, in order, and must be answered with an "ok" envelope.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "service_fixture/service_fixture.hpp"

namespace tessel_service::detail_readme_test {

constexpr std::string_view kAddress = "http://127.0.0.1:9401";

struct Request {
  std::string line;  // as the README has it
  std::string method = "GET";
  std::string target;
  std::optional<std::string> body;
};

// The words of a shell command line: blanks split, single and double quotes group (no escapes,
// no expansions: the README's lines use none).
std::optional<std::vector<std::string>> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'' || c == '"') {
      const auto end = line.find(c, i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, end - i - 1));
      in_word = true;
      i = end;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      break;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// A curl line as a request; nothing when it uses an option this reading does not know.
std::optional<Request> request_of(const std::string& line) {
  auto words = shell_words(line);
  if (!words || words->empty() || (*words)[0] != "curl") return std::nullopt;
  Request request{line};
  for (std::size_t i = 1; i < words->size(); ++i) {
    const auto& word = (*words)[i];
    if (word == "-s") continue;
    if (word == "-X" && i + 1 < words->size()) {
      request.method = (*words)[++i];
    } else if (word == "-d" && i + 1 < words->size()) {
      request.body = (*words)[++i];
      if (request.method == "GET") request.method = "POST";
    } else if (word.starts_with(kAddress)) {
      request.target = word.substr(kAddress.size());
    } else {
      return std::nullopt;
    }
  }
  if (request.target.empty()) return std::nullopt;
  return request;
}

// Every line of the README's sh blocks that calls curl on the service's address.
std::vector<std::string> curl_lines(const std::string& readme) {
  std::vector<std::string> out;
  std::istringstream in(readme);
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) {
      in_block = !in_block && line == "```sh";
      continue;
    }
    if (in_block && line.starts_with("curl ") && line.find(kAddress) != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST(Readme, TheWalkThroughReachesAReceiptAndAClosedShift) {
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "TESSEL_SOURCE_DIR names the source tree";
  const auto readme = service_fixture::read_file(std::filesystem::path(root) / "README.md");
  const auto lines = curl_lines(readme);
  ASSERT_GE(lines.size(), 7u) << "the walk-through's curl lines are gone from README.md";

  // A fresh register, its drive waiting for registration, identifying as scripts/run's does (as
  // one that meets the 1C 3.4 requirements, which the 1C route's "open" asks for).
  service_fixture::Options options;
  options.register_state.emplace();
  options.register_state->kkt.identification_version = "002";
  service_fixture::ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  auto client = service.client();
  std::vector<std::string> kinds_written;
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    const auto request = request_of(line);
    ASSERT_TRUE(request) << "a curl line this test cannot read";
    const auto reply = request->method == "GET" ? client.get(request->target)
                                                : client.post(request->target, request->body.value_or(""));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    ASSERT_TRUE(reply->body.starts_with(R"({"status":"ok")")) << reply->body;
    if (request->target == "/Storage/documentWrite") {
      const auto kind = reply->body.find(R"("response":{")");
      ASSERT_NE(kind, std::string::npos) << reply->body;
      const auto start = kind + std::string_view(R"("response":{")").size();
      kinds_written.push_back(reply->body.substr(start, reply->body.find('"', start) - start));
    }
  }
  // The drive registered, opened a shift, took the receipt and closed the shift, in this order.
  EXPECT_EQ(kinds_written, (std::vector<std::string>{"fiscalReport", "openShift", "receipt", "closeShift"}));
}

}  // namespace tessel_service::detail_readme_test
