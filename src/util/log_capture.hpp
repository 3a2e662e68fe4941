#pragma once
// For tests: while a LogCapture lives, every logger writes to it alone, at the level it was given
// (trace unless told), and its records read back as "level [target] text" lines. Records may come
// from any thread (a worker's, a database thread's). On destruction the loggers go back to
// standard error at info.
//
//   util::log::LogCapture log(util::log::Level::debug);
//   ...
//   EXPECT_TRUE(log.contains("warning [storage] ..."));

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "util/log.hpp"

namespace util::log {

class LogCapture {
 public:
  explicit LogCapture(Level level = Level::trace) : sink_(std::make_shared<Sink>()) {
    set_sinks({sink_});
    set_level(level);
  }
  ~LogCapture() {
    set_sinks({});
    set_level(Level::info);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every record as one line, in the order written.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : sink_->records()) out.push_back(line(r));
    return out;
  }
  // The lines that start with `prefix` ("warning", "debug [kkt_session] Session::").
  std::vector<std::string> lines(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : lines())
      if (l.starts_with(prefix)) out.push_back(std::move(l));
    return out;
  }
  // Whether some record is exactly `line`.
  bool contains(std::string_view line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  // The texts alone of the records of `target`.
  std::vector<std::string> texts(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : sink_->records())
      if (r.target == target) out.push_back(r.text);
    return out;
  }
  // Every line, each ended by a newline.
  std::string text() const {
    std::string out;
    for (const auto& r : sink_->records()) out += line(r) + '\n';
    return out;
  }

 private:
  struct Record {
    Level level;
    std::string target, text;
  };

  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<Record> records() {
      std::lock_guard lock(mutex_);
      return records_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      records_.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                          std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

   private:
    std::vector<Record> records_;
  };

  static std::string line(const Record& r) {
    const auto level = spdlog::level::to_string_view(r.level);
    std::string out(level.data(), level.size());
    return out.append(" [").append(r.target).append("] ").append(r.text);
  }

  std::shared_ptr<Sink> sink_;
};

}  // namespace util::log
