#pragma once
// The operations of a code registration session that clients call: opening and closing it, the
// code request, the result query and the confirmation. Callers hold the service's register lock
// (Backend::lock_kkt) around each call; the register steps inside take the device lock per
// command.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/marking/session.hpp"

namespace backend::marking {

// A code request as the clients send it (field names are the REST body's).
struct FractionQuantity {
  std::optional<std::uint64_t> numerator;
  std::optional<std::uint64_t> denominator;

  friend bool operator==(const FractionQuantity&, const FractionQuantity&) = default;
};

struct CheckRequest {
  std::optional<std::string> uid;
  std::optional<std::string> rawBarcodeBase64;
  std::optional<std::string> rawBarcodeWithSubstitution;
  std::optional<std::vector<std::uint8_t>> binBarcode;  // ignored
  std::optional<std::uint8_t> planningProductStatus;
  std::optional<double> quantity;
  std::optional<std::uint8_t> measure;
  std::optional<FractionQuantity> fractionQuantity;
  std::optional<bool> waitForResult;

  friend bool operator==(const CheckRequest&, const CheckRequest&) = default;
};

// The result query's answer, and the marking-system part of a waited request.
struct ProcessingResult {
  enum class State : std::uint8_t { done, inProgress, noResponse };
  State state = State::noResponse;
  std::string uid;
  bool result = false;                     // bit 1 of tag 2005
  std::uint8_t checkMarkingCodeResult = 0;  // the result byte
  std::optional<std::uint8_t> productStatus;
  std::uint8_t requestProcessingCode = 0;  // tag 2105

  friend bool operator==(const ProcessingResult&, const ProcessingResult&) = default;
};

// The code request's answer: the drive's check (0xB1) and, when the request waited, the
// marking system's part.
struct CheckReply {
  bool checked = false;  // bit 0 of the drive's result byte
  bool result = false;   // bit 1
  std::optional<ProcessingResult> processing;

  friend bool operator==(const CheckReply&, const CheckReply&) = default;
};

// Opens or reopens the session (0xB3 first).
boost::asio::awaitable<Result<void>> open_session(Backend backend);
// Closes the session (0xB3 first).
boost::asio::awaitable<Result<void>> close_session(Backend backend);

// `may_wait`: whether the caller lets the request wait for the online check (checkSync and the
// 1C request do; check does not).
boost::asio::awaitable<Result<CheckReply>> request_marking_code(Backend backend, CheckRequest request, bool may_wait);
boost::asio::awaitable<Result<ProcessingResult>> get_processing_result(Backend backend);
// `accept`: true accepts the code, false rejects it.
boost::asio::awaitable<Result<void>> confirm_marking_code(Backend backend, std::string uid, bool accept);

namespace codes {
// Resets the session: closed, emptied, its timer told to stop. Cannot fail.
void clear_session(MarkingSession& session);
}  // namespace codes

}  // namespace backend::marking
