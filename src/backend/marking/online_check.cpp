#include "backend/marking/online_check.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "backend/marking/check_answer.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/marking.hpp"
#include "ofd_client/client.hpp"
#include "util/hex.hpp"
#include "util/log.hpp"

namespace backend::marking {

namespace detail_online_check {

constexpr std::string_view kLogTarget = "backend::marking";
// The format version a kind-1 container carries (FFD 1.2); the marking system does not read it.
constexpr std::uint8_t kMarkingFfdVersion = 4;

// The flags are only merged, never cleared here: a failure costs the shift a flag, not the check.
boost::asio::awaitable<Result<void>> merge_shift_flags(const Backend& backend, CheckFlags flags) {
  auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  if (!flags.tag2112_bit1 && !flags.tag2113_bit0) co_return Result<void>{};
  storage::marking_shift_state::MarkingShiftState merged;
  merged.tag2112_bit1 = flags.tag2112_bit1;
  merged.tag2113_bit0 = flags.tag2113_bit0;
  auto written = co_await storage::marking_shift_state::merge(backend.storage, current->fiscal_drive_id, merged);
  if (!written) co_return std::unexpected(Error(std::move(written.error())));
  co_return Result<void>{};
}

// Everything of the check up to its verdict. `client` is the check's connection to the marking
// system; the caller keeps it open until the check has ended, whatever the outcome.
boost::asio::awaitable<Result<CheckResult>> run_check(const Backend& backend, const MarkingSystemAddress& address,
                                                      const CodeRequestData& data, const MarkingOptions& options,
                                                      std::optional<ofd_client::OfdClient>& client) {
  auto& log = util::log::get(kLogTarget);
  const kkt_device::Device& device = backend.kkt.device();

  auto request = co_await kkt_device::marking::form_code_request(device, data);
  if (!request) co_return std::unexpected(Error(std::move(request.error())));
  auto fs_number = co_await kkt_device::fs_get_number(device);
  if (!fs_number) co_return std::unexpected(Error(std::move(fs_number.error())));

  client.emplace(address.host, address.port, options.online_check);
  if (auto connected = co_await client->connect(); !connected) {
    co_return std::unexpected(Error::marking2(connected.error().text()));
  }
  ofd_client::OfdMessage message{std::move(*fs_number), kMarkingFfdVersion, std::move(*request), std::nullopt};
  auto reply = co_await client->exchange_marking(std::move(message));
  if (!reply) co_return std::unexpected(Error::marking2(reply.error().text()));

  // Session opening, 0xB6 and the closing of the session under one hold of the device lock.
  auto answer = co_await kkt_device::marking::pass_check_answer(device, std::move(reply->body),
                                                                options.drive_write_timeout, options.drive_read_timeout);
  if (!answer) co_return std::unexpected(Error(std::move(answer.error())));
  if (!answer->data) {
    log.error("wrong marking response: {}", static_cast<unsigned>(answer->result));
  } else if (log.should_log(util::log::Level::debug)) {
    log.debug("code check resp: {}", util::to_spaced_hex(*answer->data));
  }
  auto result = read_check_answer(CheckAnswer{answer->result, std::move(answer->data)});
  if (!result) co_return std::unexpected(std::move(result.error()));

  if (auto merged = co_await merge_shift_flags(backend, check_flags(*result)); !merged) {
    log.error("cannot update shift state: {}", merged.error().text());
  }
  co_return std::move(*result);
}

}  // namespace detail_online_check

std::expected<CheckResult, Error> read_check_answer(const CheckAnswer& answer) {
  if (!answer.data) {
    return std::unexpected(
        Error::marking2("Ошибка при обработке ответа ИСМ (" + std::to_string(answer.result_byte) + ")."));
  }
  auto records = read_check_answer_records(*answer.data);
  CheckResult result;
  result.result_byte = answer.result_byte;
  result.product_id = std::move(records.product_id);
  result.code_type = records.code_type;
  result.processing_mode = records.processing_mode;
  result.processing_code = records.processing_code;
  result.request_result = records.request_result;
  return result;
}

CheckFlags check_flags(const CheckResult& result) {
  return CheckFlags{raises_tag2112_bit1(result.request_result), raises_tag2113_bit0(result.processing_code)};
}

boost::asio::awaitable<Result<void>> check_code_online(Backend backend, MarkingSystemAddress address,
                                                       CodeRequestData data, std::shared_ptr<ResultSlot> slot,
                                                       util::AsyncMutex::Guard permit, MarkingOptions options) {
  // Declared first so that it ends last: its connection stays open until the check is over.
  std::optional<ofd_client::OfdClient> client;
  auto outcome = co_await detail_online_check::run_check(backend, address, data, options, client);
  if (!outcome) {
    util::log::get(detail_online_check::kLogTarget).error("cannot check marking code: {}", outcome.error().text());
    permit.unlock();
    co_return std::unexpected(std::move(outcome.error()));
  }
  slot->check_result = std::move(*outcome);
  permit.unlock();
  co_return Result<void>{};
}

boost::asio::awaitable<void> spawn_online_check(Backend backend, MarkingSystemAddress address, CodeRequestData data,
                                                std::shared_ptr<ResultSlot> slot, util::AsyncMutex::Guard permit,
                                                MarkingOptions options) {
  // The slot carries the outcome; the error was logged by the check.
  (void)co_await check_code_online(std::move(backend), std::move(address), std::move(data), std::move(slot),
                                   std::move(permit), std::move(options));
}

}  // namespace backend::marking
