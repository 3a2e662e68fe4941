#pragma once
// A release archive in data/updates/releases/<id>.zip with the MD5 sum the back office announced:
// kept when it is already there with that sum, fetched (again) otherwise, and checked after the
// fetch. A fetched archive whose sum differs is a failure: it stays on disk (the next call finds
// the wrong sum and fetches again) but nothing may unpack or start it.
//
// Callers hold the update lock: two downloads of one release would write the same file.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "backend/error.hpp"
#include "backend/update/structures.hpp"
#include "backoffice/client.hpp"

namespace backend::update {

// The archive's path. A release id that could leave the releases folder (see valid_release_id)
// is refused before anything touches the disk or the network.
boost::asio::awaitable<Result<std::filesystem::path>> download(const backoffice::BackofficeClient& client,
                                                               std::filesystem::path data_dir,
                                                               const UpdateStateRelease& release);

// file_md5 of `path` on the blocking pool (with `runtime` kept, see UpdateOptions::runtime).
boost::asio::awaitable<Result<std::string>> verify_file_sum(std::filesystem::path path,
                                                            std::weak_ptr<const void> runtime = {});

}  // namespace backend::update
