// Only in the shared library, never in the tests' object library: when the host unloads the
// library (dlclose) or its process ends, what the start-up made goes with it. The logger
// registry of util::log lives for the whole process in the service; here it would otherwise
// keep the log file's descriptor and the loggers for the life of the host after an unload.
#include "ormix_tessel_ext/logger.hpp"

namespace {

struct ReleaseAtUnload {
  ReleaseAtUnload() = default;
  ReleaseAtUnload(const ReleaseAtUnload&) = delete;
  ReleaseAtUnload& operator=(const ReleaseAtUnload&) = delete;
  ~ReleaseAtUnload() { ormix_tessel_ext::release(); }
};

// Made at load, before any export can run, so its destructor runs after those of the function
// statics the exports make (the run-time ends statics in the reverse order of their making).
const ReleaseAtUnload release_at_unload;

}  // namespace
