#include "util/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace {

TEST(LogLevel, WordsInAnyCaseOtherWordsMeanInfo) {
  using L = util::log::Level;
  const std::pair<const char*, L> cases[] = {
      {"off", L::off},     {"OFF", L::off},     {"error", L::err},  {"Error", L::err},
      {"warn", L::warn},   {"WARN", L::warn},   {"info", L::info},  {"debug", L::debug},
      {"DeBuG", L::debug}, {"trace", L::trace}, {"TRACE", L::trace}, {"warning", L::info},
      {"", L::info},       {"verbose", L::info},
  };
  for (auto [word, level] : cases) EXPECT_EQ(util::log::parse_level(word), level) << word;
}

TEST(Log, NamedLoggersShareSinksAndLevel) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%l [%n] %v");
  util::log::set_sinks({sink});
  util::log::set_level(util::log::Level::info);

  auto& codec = util::log::get("kkt_session::codec");
  EXPECT_EQ(&codec, &util::log::get("kkt_session::codec"));
  EXPECT_FALSE(util::log::enabled("kkt_session::codec", util::log::Level::debug));
  codec.debug("hidden");
  codec.info("shown {}", 1);
  util::log::set_level(util::log::Level::debug);
  EXPECT_TRUE(util::log::enabled("storage", util::log::Level::debug));
  util::log::get("storage").debug("late logger");

  EXPECT_EQ(out.str(), "info [kkt_session::codec] shown 1\ndebug [storage] late logger\n");
  util::log::set_sinks({});
}

}  // namespace
