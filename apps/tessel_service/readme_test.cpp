// The README's command lines, run against the service and a fresh emulated register (the service
// fixture: the emulator on its pty, the fake operator, marking system and key server), so that
// the guide a new user and a 1C integrator follow cannot go stale: every `curl` line of README.md
// that addresses http://127.0.0.1:9401/ is sent, in order, one fresh register per "## " section.
// A line must be answered with an "ok" envelope, or exactly as the "# → " comment under it says:
// "# → <body>" (HTTP 200 and that body) or "# → HTTP <status>[: <body>]" (that status and body,
// empty when none is given).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/v3004/command_names.hpp"
#include "service_fixture/http_client.hpp"
#include "service_fixture/service_fixture.hpp"

namespace tessel_service::detail_readme_test {

constexpr std::string_view kAddress = "http://127.0.0.1:9401";

// What the README's "# → " comment under a line says the reply is.
struct Expected {
  unsigned status = 200;
  std::string body;
};

struct Request {
  std::string line;  // as the README has it
  std::string method = "GET";
  std::string target;
  std::optional<std::string> body;
  std::optional<Expected> expected;  // absent: an "ok" envelope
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

// The text after "# → ": "HTTP <status>[: <body>]", or the body of a 200 reply.
std::optional<Expected> expected_of(std::string_view text) {
  if (!text.starts_with("HTTP ")) return Expected{200, std::string(text)};
  text.remove_prefix(5);
  const auto digits = text.find_first_not_of("0123456789");
  const auto number = text.substr(0, digits);
  if (number.empty()) return std::nullopt;
  Expected expected{static_cast<unsigned>(std::stoul(std::string(number))), ""};
  if (digits == std::string_view::npos) return expected;
  text.remove_prefix(digits);
  if (!text.starts_with(": ")) return std::nullopt;
  expected.body = text.substr(2);
  return expected;
}

struct Section {
  std::string heading;  // the "## " line
  std::vector<std::string> lines;
  std::map<std::size_t, std::string> expectations;  // line index -> the text after "# → "
};

// The curl lines on the service's address of the README's sh blocks, by "## " section, with the
// "# → " comment right under a line.
std::vector<Section> curl_sections(const std::string& readme) {
  constexpr std::string_view kArrow = "# → ";
  std::vector<Section> out;
  std::istringstream in(readme);
  bool in_block = false;
  bool after_curl = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) {
      in_block = !in_block && line == "```sh";
      after_curl = false;
      continue;
    }
    if (!in_block && line.starts_with("## ")) out.push_back(Section{line, {}, {}});
    if (!in_block || out.empty()) continue;
    auto& section = out.back();
    if (after_curl && line.starts_with(kArrow)) {
      section.expectations[section.lines.size() - 1] = line.substr(kArrow.size());
    }
    after_curl = line.starts_with("curl ") && line.find(kAddress) != std::string::npos;
    if (after_curl) section.lines.push_back(line);
  }
  std::erase_if(out, [](const Section& section) { return section.lines.empty(); });
  return out;
}

// The kind key of a document write's "ok" reply: {"status":"ok",…,"response":{"<kind>":…}}.
std::string written_kind(const std::string& body) {
  const auto kind = body.find(R"("response":{")");
  if (kind == std::string::npos) return "";
  const auto start = kind + std::string_view(R"("response":{")").size();
  return body.substr(start, body.find('"', start) - start);
}

// A fresh register, its drive waiting for registration, identifying as scripts/run's does (as one
// that meets the 1C 3.4 requirements, which the 1C route's "open" asks for); waits generous
// enough for a loaded machine.
service_fixture::Options fresh_register() {
  service_fixture::Options options;
  options.register_state.emplace();
  options.register_state->kkt.identification_version = "002";
  options.ready_limit = std::chrono::minutes(3);
  return options;
}

// The replies of one section's lines, run in order on a fresh register; each checked as the
// README says. The bodies of the "ok" envelopes by line, "" for the other replies.
std::vector<std::string> run_section(const Section& section) {
  SCOPED_TRACE(section.heading);
  service_fixture::ServiceFixture service(fresh_register());
  EXPECT_TRUE(service.ready()) << service.failure();
  if (!service.ready()) return {};
  service_fixture::HttpClient client(service.port(), std::chrono::minutes(2));
  std::vector<std::string> ok_bodies;
  for (std::size_t i = 0; i < section.lines.size(); ++i) {
    const auto& line = section.lines[i];
    SCOPED_TRACE(line);
    auto request = request_of(line);
    EXPECT_TRUE(request) << "a curl line this test cannot read";
    if (!request) return ok_bodies;
    if (const auto found = section.expectations.find(i); found != section.expectations.end()) {
      request->expected = expected_of(found->second);
      EXPECT_TRUE(request->expected) << "an expectation this test cannot read: " << found->second;
      if (!request->expected) return ok_bodies;
    }
    const auto reply = client.request(request->method, request->target, request->body.value_or(""));
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return ok_bodies;
    const bool ok = reply->status == 200 && reply->body.starts_with(R"({"status":"ok")");
    if (request->expected) {
      EXPECT_EQ(reply->status, request->expected->status);
      EXPECT_EQ(reply->body, request->expected->body);
    } else {
      EXPECT_TRUE(ok) << reply->status << " " << reply->body;
    }
    ok_bodies.push_back(ok ? reply->body : "");
  }
  return ok_bodies;
}

const Section* section_named(const std::vector<Section>& sections, std::string_view heading) {
  const auto found =
      std::ranges::find_if(sections, [&](const Section& section) { return section.heading == heading; });
  return found == sections.end() ? nullptr : &*found;
}

std::vector<Section> readme_sections() {
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  EXPECT_NE(root, nullptr) << "TESSEL_SOURCE_DIR names the source tree";
  if (root == nullptr) return {};
  return curl_sections(service_fixture::read_file(std::filesystem::path(root) / "README.md"));
}

TEST(Readme, TheWalkThroughReachesReceiptsAndAClosedShift) {
  const auto sections = readme_sections();
  const auto* section = section_named(sections, "## A first receipt against the emulator");
  ASSERT_NE(section, nullptr) << "the walk-through's curl lines are gone from README.md";
  ASSERT_GE(section->lines.size(), 9u);
  const auto bodies = run_section(*section);
  ASSERT_EQ(bodies.size(), section->lines.size());
  std::vector<std::string> kinds_written;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto request = request_of(section->lines[i]);
    if (!bodies[i].empty() && request->target.starts_with("/Storage/documentWrite")) {
      kinds_written.push_back(written_kind(bodies[i]));
    }
  }
  // The drive registered, opened a shift, took both receipts and closed the shift, in this order.
  EXPECT_EQ(kinds_written, (std::vector<std::string>{"fiscalReport", "openShift", "receipt", "receipt", "closeShift"}));
}

TEST(Readme, TheOneCDayRunsEveryCommandOfTheRoute) {
  const auto sections = readme_sections();
  const auto* section = section_named(sections, "## 1C:Enterprise");
  ASSERT_NE(section, nullptr) << "the 1C section's curl lines are gone from README.md";
  const auto bodies = run_section(*section);
  ASSERT_EQ(bodies.size(), section->lines.size());
  // Every one of the commands is shown answered "ok" at least once.
  for (const auto name : tessel_service::api::kCommandNames) {
    const auto command = R"("command":")" + std::string(name) + '"';
    bool answered = false;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      answered = answered || (!bodies[i].empty() && section->lines[i].find(command) != std::string::npos);
    }
    EXPECT_TRUE(answered) << name << " is not run by the README's 1C section";
  }
}

// Every section with curl lines is run by one of the tests above.
TEST(Readme, EverySectionWithCommandLinesIsRun) {
  for (const auto& section : readme_sections()) {
    EXPECT_TRUE(section.heading == "## A first receipt against the emulator" || section.heading == "## 1C:Enterprise")
        << section.heading << " has curl lines that no test runs";
  }
}

}  // namespace tessel_service::detail_readme_test
