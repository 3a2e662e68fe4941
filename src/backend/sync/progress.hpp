#pragma once
// The progress of one kind of back-office synchronisation (goods, coworkers): a percentage while
// a run is going on, absent at start-up and after a successful run; a failed run leaves its last
// value. The service object holds one cell per kind; the synchronisation task and its database
// job write it, the REST sync-state commands read it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace backend {
struct Backend;
}

namespace backend::sync {

class SyncProgress {
 public:
  // Told every stored value, in the order of the stores (tests record the whole run with it).
  using Recorder = std::function<void(std::optional<float>)>;

  // Stores `value` under the lock, which is held for nothing else (and the recorder's call).
  void set(std::optional<float> value);
  std::optional<float> get() const;

  // Installs (or with an empty function removes) the recorder.
  void set_recorder(Recorder recorder);

 private:
  mutable std::mutex mutex_;
  std::optional<float> value_;
  Recorder recorder_;
};

// "None", or "Some(30.0)", "Some(12.5)": the shortest decimal that reads back as the same float,
// always with a fraction part.
std::string debug_text(std::optional<float> value);

// The goods synchronisation's progress, with one trace record (target "backend::sync"):
// "sync_get_goods_state() -> " and its debug text.
std::optional<float> sync_get_goods_state(const Backend& backend);
// The same for the coworker synchronisation ("sync_get_coworkers_state() -> ...").
std::optional<float> sync_get_coworkers_state(const Backend& backend);

}  // namespace backend::sync
