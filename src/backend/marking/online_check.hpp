#pragma once
// The online check of one marking code: the drive forms the code-check request (0xB5), the
// marking system answers it in a kind-1 container, the drive judges that answer (0xB6), and the
// verdict goes into the request's ResultSlot; the shift flags it raises are merged into the
// current drive's per-shift marking state.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/marking/session.hpp"
#include "storage/queries/marking_shift_state.hpp"

namespace backend::marking {

// The marking system's host and port (the register's parameter 0xE110).
struct MarkingSystemAddress {
  std::string host;
  std::uint16_t port = 0;

  friend bool operator==(const MarkingSystemAddress&, const MarkingSystemAddress&) = default;
};

// Runs the check for `slot`, whose permit `permit` is; the permit goes back when the check ends,
// whatever the outcome (a check result in the slot only on success). `options` are the session's.
boost::asio::awaitable<Result<void>> check_code_online(Backend backend, MarkingSystemAddress address,
                                                       CodeRequestData data, std::shared_ptr<ResultSlot> slot,
                                                       util::AsyncMutex::Guard permit, MarkingOptions options);

// The body of a check started as its own task: runs it and drops its result (the slot carries it).
boost::asio::awaitable<void> spawn_online_check(Backend backend, MarkingSystemAddress address, CodeRequestData data,
                                                std::shared_ptr<ResultSlot> slot, util::AsyncMutex::Guard permit,
                                                MarkingOptions options);

// The pure part of the check over the drive's accepted 0xB6 answer: the result byte and, unless
// the drive's answer code was 0x20, the TLV data. Without data: the MarkingError2 text
// "Ошибка при обработке ответа ИСМ (N).".
struct CheckAnswer {
  std::uint8_t result_byte = 0;
  std::optional<std::vector<std::uint8_t>> data;  // absent: answer code 0x20
};
std::expected<CheckResult, Error> read_check_answer(const CheckAnswer& answer);
// The shift flags a check result raises (tag2112_bit1 and tag2113_bit0 only).
struct CheckFlags {
  bool tag2112_bit1 = false;
  bool tag2113_bit0 = false;

  friend bool operator==(const CheckFlags&, const CheckFlags&) = default;
};
CheckFlags check_flags(const CheckResult& result);

}  // namespace backend::marking
