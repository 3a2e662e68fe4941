#pragma once
// For the in-process database fault trials: a SQLite VFS that wraps the process's default one
// and, from a moment the test chooses, fails the writes of the files under one folder with
// SQLITE_FULL (a full disk) or their opens with SQLITE_READONLY (a read-only folder: the open
// database keeps reading, but no rollback journal can be created, so no transaction writes).
//
//   fault_trials::FaultVfs vfs(service.data());   // becomes the default VFS
//   ... start the service: its connection opens through the wrapper ...
//   vfs.arm(fault_trials::DbFault::full);         // from here on every write fails
//   vfs.arm(fault_trials::DbFault::none);         // writable again
//
// SQLite takes the default VFS when a connection opens, so the wrapper must exist before the
// service opens its database; it stays registered while this object lives and the previous
// default is restored when it goes. One wrapper at a time per process.

#include <cstdint>
#include <filesystem>
#include <string>

struct sqlite3_vfs;

namespace fault_trials {

enum class DbFault {
  none,      // everything passes to the wrapped VFS
  full,      // writes and truncations fail with SQLITE_FULL
  readonly,  // opens fail with SQLITE_READONLY; files already open stay readable
};

class FaultVfs {
 public:
  // Wraps the current default VFS; only files whose path starts with `folder` are affected.
  explicit FaultVfs(const std::filesystem::path& folder);
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // Arms `fault` after `pass` more writes (full) or opens (readonly) of affected files have gone
  // through: 0 fails the next one.
  void arm(DbFault fault, std::uint64_t pass = 0);
  DbFault fault() const;

  // How many writes or opens the wrapper has failed since it was made.
  std::uint64_t failed() const;
  // How many writes of affected files went through (all of them, armed or not).
  std::uint64_t writes() const;
  // The names of affected files opened since it was made, in order (the database, its journals).
  std::string opened() const;

 private:
  sqlite3_vfs* previous_ = nullptr;
};

}  // namespace fault_trials
