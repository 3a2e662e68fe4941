/*
 * Starts a program detached: find_program resolves the name in the own program folder, then the
 * absolute PATH folders, and accepts a name with a slash only when absolute. spawn_detached builds
 * a null-terminated argv whose first entry is the name as given, sets posix_spawn to close
 * descriptors from 3 up, clear the signal mask, reset common signals to default and open a new
 * session, then hands the pid to a detached thread that reaps it. SpawnSetup frees the spawn
 * attributes and file actions on every return.
 */
#include "platform/spawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {
namespace detail_spawn {

bool executable_file(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to an executable regular file counts; access checks
    // execute permission with the process's real ids.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Waits for the child in a thread of its own, so its exit status is collected without anyone
// blocking on it.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            // Retries only on EINTR; any other failure simply ends the thread.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until we end, which is all it costs.
    }
}

// The attributes and file actions of one start, released on every road.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        ::posix_spawnattr_init(&attr);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace detail_spawn

using namespace detail_spawn;

std::optional<std::filesystem::path> own_program_folder() {
    std::error_code ec;
    // Reads Linux's /proc link to the running executable; if that fails the result is empty and
    // the search skips this folder.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self.parent_path();
}

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::optional<std::filesystem::path>& own_folder,
                                                  std::string_view path_variable) {
    if (name.empty()) return std::nullopt;
    // Any slash makes the name a path, so "./e" or "bin/x" are refused rather than resolved
    // against the working folder.
    if (name.find('/') != std::string_view::npos) {
        const std::filesystem::path path(name);
        if (path.is_absolute() && executable_file(path)) return path;
        return std::nullopt;
    }
    if (own_folder && own_folder->is_absolute() && executable_file(*own_folder / name)) return *own_folder / name;
    while (!path_variable.empty()) {
        const auto colon = path_variable.find(':');
        const std::filesystem::path folder(path_variable.substr(0, colon));
        // Without a colon this entry is the last, so the view is emptied; substr(npos + 1) would
        // wrap to the whole string and loop forever. Example: "/a::/b" yields "/a", "" (skipped),
        // "/b".
        path_variable = colon == std::string_view::npos ? std::string_view() : path_variable.substr(colon + 1);
        if (!folder.is_absolute()) continue;  // "", "." and the like name the working folder
        if (executable_file(folder / name)) return folder / name;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_program(name, own_program_folder(), path ? path : "");
}

std::expected<pid_t, SpawnError> spawn_detached(std::string_view program, std::span<const std::string> args) {
    const auto path = find_program(program);
    if (!path)
        return std::unexpected(
            SpawnError{SpawnError::Kind::NotFound, ENOENT, "program not found: " + std::string(program)});

    std::vector<std::string> texts;
    // argv[0] is the name as passed, not the resolved path; texts owns the strings, so argv's
    // pointers stay valid through posix_spawn.
    texts.emplace_back(program);
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    // Only standard input, output and error go over: descriptors opened without close-on-exec
    // by any library of ours stay behind.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // These signals return to their default action in the child whatever this process ignores or
    // handles; the flags set below make the mask, the defaults and the new session take effect.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
    ::posix_spawnattr_setsigmask(&setup.attr, &none);
    ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    // posix_spawn returns the error number itself rather than setting errno.
    if (rc != 0)
        return std::unexpected(SpawnError{SpawnError::Kind::System, rc,
                                          "cannot start " + path->string() + ": " + errno_text(rc)});
    reap_in_background(pid);
    return pid;
}

}  // namespace platform
