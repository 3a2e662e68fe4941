/*
 * Builds a SQLite VFS that sits over the process's default VFS and injects SQLITE_FULL or
 * SQLITE_READONLY for files under one folder. The constructor saves the default VFS into
 * process-wide shared state, fills the static wrapper and registers it as the new default. Each
 * open through the wrapper places the real VFS's file right after a small File header and gives
 * SQLite a method table that forwards every call to that real file. Writes and truncations of
 * affected files, and opens of them, ask fails() whether the armed fault applies, which first uses
 * up the pass count. arm() can change the fault from the test's thread while SQLite calls in from
 * the connections' threads, and the destructor restores the previous default.
 */
#include "fault_trials/fault_vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace fault_trials {
namespace detail_fault_vfs {

// SQLite calls the VFS from any connection's thread; the state is process-wide, as the default
// VFS is.
struct Shared {
  // Guards folder and opened, the two fields that are not atomic. The fault and the counters are
  // atomics, so the write paths take no lock.
  std::mutex mutex;
  std::string folder;
  std::string opened;
  // The VFS that was the default when the wrapper was made. Every call the wrapper does not alter
  // goes to it.
  sqlite3_vfs* real = nullptr;
  std::atomic<DbFault> fault{DbFault::none};
  // Calls of the armed kind still to let through before failures start. Once it reaches zero it
  // stays there, so every later call of that kind fails until arm is called again.
  std::atomic<std::uint64_t> pass{0};
  std::atomic<std::uint64_t> failed{0};
  std::atomic<std::uint64_t> writes{0};
};

Shared& shared() {
  static Shared state;
  return state;
}

// A file opened through the wrapper: the real VFS's file follows it in the same allocation.
struct File {
  // Must come first: SQLite treats the File as its sqlite3_file and reads pMethods from it.
  sqlite3_file base;
  bool affected;
  // The bytes after the header, sized by the real VFS's szOsFile, as the constructor's szOsFile
  // allows.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* file_of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

// Whether the armed fault `kind` fails this call; counts the calls let through first.
bool fails(DbFault kind) {
  auto& s = shared();
  if (s.fault.load() != kind) return false;
  // Example: after arm(full, 2), the first two affected writes each take one from pass and go
  // through. The third finds pass at 0 and fails, and so does every later one. The
  // compare-exchange loop keeps two threads from both taking the last pass.
  auto left = s.pass.load();
  while (left > 0) {
    if (s.pass.compare_exchange_weak(left, left - 1)) return false;
  }
  ++s.failed;
  return true;
}

int file_close(sqlite3_file* file) {
  auto* f = file_of(file);
  const int rc = f->real()->pMethods ? f->real()->pMethods->xClose(f->real()) : SQLITE_OK;
  return rc;
}
int file_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  auto* f = file_of(file);
  return f->real()->pMethods->xRead(f->real(), out, amount, offset);
}
int file_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* f = file_of(file);
  // Only affected files are counted and failed. A full fault returns before the real write, so
  // none of that write reaches the disk.
  if (f->affected) {
    ++shared().writes;
    if (fails(DbFault::full)) return SQLITE_FULL;
  }
  return f->real()->pMethods->xWrite(f->real(), data, amount, offset);
}
int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  auto* f = file_of(file);
  // Truncations share the pass count with writes but are not added to writes.
  if (f->affected && fails(DbFault::full)) return SQLITE_FULL;
  return f->real()->pMethods->xTruncate(f->real(), size);
}
int file_sync(sqlite3_file* file, int flags) {
  auto* f = file_of(file);
  return f->real()->pMethods->xSync(f->real(), flags);
}
int file_size(sqlite3_file* file, sqlite3_int64* size) {
  auto* f = file_of(file);
  return f->real()->pMethods->xFileSize(f->real(), size);
}
int file_lock(sqlite3_file* file, int level) {
  auto* f = file_of(file);
  return f->real()->pMethods->xLock(f->real(), level);
}
int file_unlock(sqlite3_file* file, int level) {
  auto* f = file_of(file);
  return f->real()->pMethods->xUnlock(f->real(), level);
}
int file_reserved(sqlite3_file* file, int* out) {
  auto* f = file_of(file);
  return f->real()->pMethods->xCheckReservedLock(f->real(), out);
}
int file_control(sqlite3_file* file, int op, void* arg) {
  auto* f = file_of(file);
  return f->real()->pMethods->xFileControl(f->real(), op, arg);
}
int file_sector(sqlite3_file* file) {
  auto* f = file_of(file);
  return f->real()->pMethods->xSectorSize(f->real());
}
int file_characteristics(sqlite3_file* file) {
  auto* f = file_of(file);
  return f->real()->pMethods->xDeviceCharacteristics(f->real());
}

// Version 1: no shared memory (WAL) and no memory mapping, which the database's rollback
// journal does not need; SQLite falls back to plain reads without them.
const sqlite3_io_methods kMethods = {
    1,          file_close, file_read,   file_write,   file_truncate,   file_sync,           file_size,
    file_lock,  file_unlock, file_reserved, file_control, file_sector, file_characteristics,
    nullptr,    nullptr,    nullptr,     nullptr,      nullptr,         nullptr,
};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto& s = shared();
  auto* f = file_of(file);
  // With pMethods null, SQLite does not close a file whose open failed. Zeroing the real part lets
  // the check after xOpen tell whether the real VFS set methods.
  f->base.pMethods = nullptr;
  std::memset(f->real(), 0, static_cast<std::size_t>(s.real->szOsFile));
  const std::string_view path = name ? std::string_view(name) : std::string_view();
  bool affected = false;
  {
    std::lock_guard lock(s.mutex);
    // A plain prefix test against the folder. Files opened without a name are never affected. Each
    // affected open appends its base name and a newline to opened, including opens that then fail.
    affected = !path.empty() && !s.folder.empty() && path.starts_with(s.folder);
    if (affected) {
      const auto slash = path.rfind('/');
      s.opened += std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
      s.opened += '\n';
    }
  }
  // A readonly fault fails the open before the real VFS sees it, so the file is never created.
  // Here pass counts opens, not writes.
  if (affected && fails(DbFault::readonly)) return SQLITE_READONLY;
  const int rc = s.real->xOpen(s.real, name, f->real(), flags, out_flags);
  // The real open set no methods, so the wrapper sets none either, and SQLite will not close the
  // file.
  if (f->real()->pMethods == nullptr) return rc;
  // SQLite closes a file whose methods are set even when the open failed.
  f->affected = affected;
  f->base.pMethods = &kMethods;
  return rc;
}

int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return shared().real->xDelete(shared().real, name, sync_dir);
}
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return shared().real->xAccess(shared().real, name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return shared().real->xFullPathname(shared().real, name, size, out);
}
void* vfs_dl_open(sqlite3_vfs*, const char* name) { return shared().real->xDlOpen(shared().real, name); }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) { shared().real->xDlError(shared().real, size, out); }
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return shared().real->xDlSym(shared().real, handle, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* handle) { shared().real->xDlClose(shared().real, handle); }
int vfs_randomness(sqlite3_vfs*, int size, char* out) { return shared().real->xRandomness(shared().real, size, out); }
int vfs_sleep(sqlite3_vfs*, int micros) { return shared().real->xSleep(shared().real, micros); }
int vfs_current_time(sqlite3_vfs*, double* out) { return shared().real->xCurrentTime(shared().real, out); }
int vfs_last_error(sqlite3_vfs*, int size, char* out) {
  // A real VFS without xGetLastError reports 0.
  return shared().real->xGetLastError ? shared().real->xGetLastError(shared().real, size, out) : 0;
}
int vfs_current_time64(sqlite3_vfs*, sqlite3_int64* out) {
  return shared().real->xCurrentTimeInt64(shared().real, out);
}

sqlite3_vfs wrapper{};

}  // namespace detail_fault_vfs

using namespace detail_fault_vfs;

FaultVfs::FaultVfs(const std::filesystem::path& folder) {
  auto& s = shared();
  previous_ = sqlite3_vfs_find(nullptr);
  if (previous_ == nullptr || previous_ == &wrapper) std::abort();  // one wrapper at a time
  s.real = previous_;
  {
    std::lock_guard lock(s.mutex);
    // Made canonical for the prefix test in vfs_open.
    s.folder = std::filesystem::weakly_canonical(folder).string();
    s.opened.clear();
  }
  // The fault and the counters start afresh with each wrapper, because the shared state outlives
  // it.
  s.fault = DbFault::none;
  s.pass = 0;
  s.failed = 0;
  s.writes = 0;
  wrapper = sqlite3_vfs{};
  // Version 2 ends at xCurrentTimeInt64; the system-call hooks of later versions stay unset.
  wrapper.iVersion = 2;
  // Each file SQLite allocates holds the File header followed by the real VFS's own file.
  wrapper.szOsFile = static_cast<int>(sizeof(File)) + previous_->szOsFile;
  wrapper.mxPathname = previous_->mxPathname;
  wrapper.zName = "tessel-fault-trials";
  wrapper.xOpen = vfs_open;
  wrapper.xDelete = vfs_delete;
  wrapper.xAccess = vfs_access;
  wrapper.xFullPathname = vfs_full_pathname;
  wrapper.xDlOpen = vfs_dl_open;
  wrapper.xDlError = vfs_dl_error;
  wrapper.xDlSym = vfs_dl_sym;
  wrapper.xDlClose = vfs_dl_close;
  wrapper.xRandomness = vfs_randomness;
  wrapper.xSleep = vfs_sleep;
  wrapper.xCurrentTime = vfs_current_time;
  wrapper.xGetLastError = vfs_last_error;
  wrapper.xCurrentTimeInt64 = vfs_current_time64;
  if (sqlite3_vfs_register(&wrapper, 1) != SQLITE_OK) std::abort();
}

FaultVfs::~FaultVfs() {
  shared().fault = DbFault::none;
  // The previous VFS becomes the default before the wrapper leaves the list, so a default exists
  // throughout.
  sqlite3_vfs_register(previous_, 1);
  sqlite3_vfs_unregister(&wrapper);
}

void FaultVfs::arm(DbFault fault, std::uint64_t pass) {
  auto& s = shared();
  // Disarming first means no call sees the new fault before its pass count is in place.
  s.fault = DbFault::none;
  s.pass = pass;
  s.fault = fault;
}

DbFault FaultVfs::fault() const { return shared().fault.load(); }
std::uint64_t FaultVfs::failed() const { return shared().failed.load(); }
std::uint64_t FaultVfs::writes() const { return shared().writes.load(); }

std::string FaultVfs::opened() const {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  return s.opened;
}

}  // namespace fault_trials
