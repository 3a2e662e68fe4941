#pragma once
// For tests and benchmarks: the kkt-emulator program on a child process, its standard output on
// a pipe. Needs KKT_EMULATOR_PROGRAM, the program's path, defined by the build.
//
// read_line() gives "ready PATH\n" once it serves; stop(signal) and wait() give the exit status.

#include <string>
#include <vector>

#include "child_program.hpp"

namespace kkt_emulator::testing {

class EmulatorProgram : public test_programs::ChildProgram {
public:
    explicit EmulatorProgram(std::vector<std::string> args) : ChildProgram(with_program(std::move(args))) {}

private:
    static std::vector<std::string> with_program(std::vector<std::string> args) {
        args.insert(args.begin(), KKT_EMULATOR_PROGRAM);
        return args;
    }
};

}  // namespace kkt_emulator::testing
