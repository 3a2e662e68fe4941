#pragma once
// Commands of the "Storage" group that tie the cash box to the back office, follow its
// synchronisations, offer, postpone and install updates, and answer the demo-mode requests.
// Each gives the whole reply text: its success envelope or the error envelope of
// backend::response::reply.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"
#include "rest_api/storage_routes/frame.hpp"

namespace rest_api::storage_routes {

// POST syncSetCode: the whole body is the synchronisation code; {"status":"ok","response":null}.
// Its request line is logged as "****".
boost::asio::awaitable<std::string> sync_set_code(backend::Backend backend, std::string body);
// POST syncGoodsRun / syncCoworkersRun (body ignored): start the synchronisation in the
// background unless one of its kind runs; {"status":"ok","response":null} at once.
boost::asio::awaitable<std::string> sync_goods_run(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> sync_coworkers_run(backend::Backend backend, std::string body);

// POST updateInstall / updateRemindLater: the whole body is the release id (exact bytes);
// {"status":"ok","response":null}.
boost::asio::awaitable<std::string> update_install(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> update_remind_later(backend::Backend backend, std::string body);

// POST /demo/signIn, /demo/signUp, /demo/signOut (body ignored): the refusal of demo mode.
boost::asio::awaitable<std::string> demo_sign_in(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> demo_sign_up(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> demo_sign_out(backend::Backend backend, std::string body);

// GET syncGetCode: the connected cash box's code, or null; its reply line is logged as "****".
boost::asio::awaitable<GetAnswer> sync_get_code(backend::Backend backend, std::string arguments);
// GET syncGoodsState / syncCoworkersState: the progress in percent (30.0), or null.
boost::asio::awaitable<GetAnswer> sync_goods_state(backend::Backend backend, std::string arguments);
boost::asio::awaitable<GetAnswer> sync_coworkers_state(backend::Backend backend, std::string arguments);
// GET syncIsGoodsChanged: true or false, never an error.
boost::asio::awaitable<GetAnswer> sync_is_goods_changed(backend::Backend backend, std::string arguments);
// GET /demo/connected: whether the connected cash box holds a back-office token.
boost::asio::awaitable<GetAnswer> demo_connected(backend::Backend backend, std::string arguments);
// GET updateInfo: {"currentVersion","lastUpdateId","lastUpdateVersion","critical","updates"}.
boost::asio::awaitable<GetAnswer> update_info(backend::Backend backend, std::string arguments);

}  // namespace rest_api::storage_routes
