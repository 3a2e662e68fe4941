#pragma once
// Starting another program that runs on by itself: nothing waits for it, and it may outlive us.
//
// The program is started directly from an argument list (no shell), in a session of its own,
// with our environment and working folder, the default signal handling and an empty signal
// mask, and no descriptor of ours but standard input, output and error. The child is reaped in
// the background when it ends, so it never lingers as a zombie.
//
// A bare program name is looked for in our own program's folder, then in the absolute folders
// of PATH; never in the working folder (nor through PATH's empty or relative entries, which
// would mean it).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct SpawnError {
    enum class Kind {
        NotFound,  // no such program along the search
        System,    // the system refused to start it
    };
    Kind kind;
    int code = 0;  // errno for System
    std::string message;
};

// The folder of the running program.
std::optional<std::filesystem::path> own_program_folder();

// Where `name` would be started from. An absolute path is taken as it is; a name with a "/"
// that is not absolute is refused (it would resolve against the working folder); a bare name is
// searched for in `own_folder`, then in the absolute folders of `path_variable` (PATH's form,
// ":"-separated). Only executable regular files count.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::optional<std::filesystem::path>& own_folder,
                                                  std::string_view path_variable);
// The same with this program's folder and this process's PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Starts `program` (found by find_program) with `args` after the program's name, and returns
// its process id without waiting for it.
std::expected<pid_t, SpawnError> spawn_detached(std::string_view program, std::span<const std::string> args = {});

}  // namespace platform
