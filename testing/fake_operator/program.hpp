#pragma once
// For tests: the fake-operator program on a child process, its standard output on a pipe. Needs
// FAKE_OPERATOR_PROGRAM, the program's path, defined by the build. The child is killed and
// reaped when the object goes, whatever the test's outcome.

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "child_program.hpp"

namespace fake_operator::testing {

class FakeOperatorProgram {
 public:
  // Starts `fake-operator --kinds <kinds> <extra...>` and reads its "ready <kind> <port>" lines,
  // one per kind.
  explicit FakeOperatorProgram(std::string kinds, std::vector<std::string> extra = {})
      : program_(arguments(kinds, std::move(extra))) {
    const std::size_t count = 1 + static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), ','));
    for (std::size_t i = 0; i < count; ++i) {
      const std::string line = program_.read_line();
      if (line.empty()) break;
      int kind = 0;
      unsigned port = 0;
      if (std::sscanf(line.c_str(), "ready %d %u", &kind, &port) == 2) ports_[kind] = static_cast<std::uint16_t>(port);
    }
  }

  // The port of each kind that reported ready.
  const std::map<int, std::uint16_t>& ports() const { return ports_; }

  // Sends `signal` and gives the exit status (-1 when it did not exit normally).
  int stop(int signal = SIGTERM) { return program_.stop(signal); }
  // The next line after the ready lines (its "container" lines), "" at the end of its output.
  std::string read_line() { return program_.read_line(); }

 private:
  static std::vector<std::string> arguments(const std::string& kinds, std::vector<std::string> extra) {
    std::vector<std::string> args{FAKE_OPERATOR_PROGRAM, "--kinds", kinds};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  test_programs::ChildProgram program_;
  std::map<int, std::uint16_t> ports_;
};

}  // namespace fake_operator::testing
