#pragma once
// The update operations the REST storage routes call: the update information for the
// front-end, postponing an offered release, and installing one.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/update/options.hpp"
#include "backend/update/structures.hpp"

namespace backend::update {

// What the stored state offers; never fails (an unreadable state reads as a fresh one).
boost::asio::awaitable<UpdateInfo> update_info(Backend backend);

// Postpones the release `id` (exact text) unless it is critical, and saves the state in every
// case. Holds the update lock from its load to its save, so a background check that is running
// cannot overwrite the postponement with the copy it loaded before (it waits for that check).
boost::asio::awaitable<Result<void>> remind_later(Backend backend, std::string id);

// Under the update lock: the release `id` (exact text) is downloaded when needed, its installer
// unpacked to data/up2.exe, the state's version information reset and saved, and the installer
// started on its own with the resources folder, the data folder, the archive's path, the
// release's version and "1c". BusinessError "Не удалось найти обновление" when the state holds
// no such release (nothing saved); "Ошибка при распаковке обновления." when the unpacking fails;
// IoError when the installer cannot be started (the state is already reset then). Callers on the
// service's runtime pass it as `options.runtime` (see UpdateOptions).
boost::asio::awaitable<Result<void>> install(Backend backend, std::string id, UpdateOptions options = {});

}  // namespace backend::update
