#include "rest_api/kkt_routes/firmware.hpp"

#include <boost/asio/this_coro.hpp>

#include <filesystem>
#include <utility>

#include "backend/firmware/file_format.hpp"
#include "backend/firmware/firmware.hpp"
#include "backend/response.hpp"
#include "util/async.hpp"

namespace rest_api::kkt_routes {

namespace detail_firmware {

std::string plain_success() {
  return backend::response::reply_json(
      backend::response::Ok<backend::response::Empty>{std::nullopt, backend::response::Empty{}});
}

}  // namespace detail_firmware

std::string update_firmware_state_reply(const backend::Backend& backend) {
  // Copy first: the record's mutex is never held while JSON is written.
  const auto state = backend.firmware_update->get();
  std::string response;
  backend::firmware::write_json(response, state);
  std::string body;
  backend::response::write_ok_object(body, std::nullopt, response);
  return body;
}

bool is_newer_firmware(std::string_view image_version, std::string_view register_version) {
  return backend::firmware::compare_versions(image_version, register_version) > 0;
}

boost::asio::awaitable<std::string> update_firmware(backend::Backend backend,
                                                    kkt_device::firmware::PortAccess ports) {
  // The guard stays held until the update task ends, or until this command answers without one.
  auto guard = co_await backend.lock_kkt();
  // The job captures by reference only: its folder lives in this frame until the scan is done.
  const std::filesystem::path data_folder = backend.config->data_dir();
  const auto* folder = &data_folder;
  auto file = co_await util::run_blocking([folder] { return backend::firmware::load_firmware_file(*folder); });
  if (!file) co_return backend::response::reply(std::move(file.error()));
  if (!*file) {
    backend.firmware_update->set(backend::firmware::no_firmware_state());
    guard.unlock();
    co_return detail_firmware::plain_success();
  }
  // Not a conditional expression around co_await: g++ 12 destroys its temporaries twice.
  boost::asio::any_io_executor executor = backend.executor;
  if (!executor) executor = co_await boost::asio::this_coro::executor;
  backend::firmware::update_firmware(backend, std::move(guard), std::move(**file), std::move(executor),
                                     std::move(ports));
  co_return detail_firmware::plain_success();
}

boost::asio::awaitable<std::string> activate_secondary_firmware(backend::Backend backend) {
  auto guard = co_await backend.lock_kkt();
  auto activated = co_await backend.kkt.activate_secondary_firmware();
  std::string body = activated ? detail_firmware::plain_success() : backend::response::reply(std::move(activated.error()));
  guard.unlock();
  co_return body;
}

}  // namespace rest_api::kkt_routes
