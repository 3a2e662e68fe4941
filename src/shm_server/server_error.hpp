#pragma once
// What the text protocol's handlers give back: a reply for the client (TextReply) or the reason
// there is none (ServerError). The dispatcher (dispatch.hpp) turns an error into a bare status.

#include <cstdint>
#include <string>
#include <variant>

#include "shared_memory/error.hpp"

namespace tessel_service::shared_mem {

class ServerError {
 public:
  // The channel itself failed; shown as the transport shows it.
  using Transport = tessel_shared_memory::Error;
  // The first line names no method the table serves.
  struct UnknownCommand {
    friend bool operator==(const UnknownCommand&, const UnknownCommand&) = default;
  };
  // The request is no text, is empty, or its body does not hold the method's record.
  struct BodyParse {
    friend bool operator==(const BodyParse&, const BodyParse&) = default;
  };

  ServerError(Transport error) : value_(std::move(error)) {}
  ServerError(UnknownCommand error) : value_(error) {}
  ServerError(BodyParse error) : value_(error) {}

  const std::variant<Transport, UnknownCommand, BodyParse>& value() const { return value_; }
  template <class Variant>
  bool is() const {
    return std::holds_alternative<Variant>(value_);
  }

  // "Неизвестная команда.", "Ошибка разбора тела запроса.", or the transport's display text.
  std::string display() const;
  // The reply status the dispatcher gives it: 400 for the client's own faults, 500 otherwise.
  std::uint16_t status() const;

  friend bool operator==(const ServerError&, const ServerError&) = default;

 private:
  std::variant<Transport, UnknownCommand, BodyParse> value_;
};

inline constexpr std::string_view kUnknownCommandText = "Неизвестная команда.";
inline constexpr std::string_view kBodyParseText = "Ошибка разбора тела запроса.";

// A handler's reply: the status (200 from every handler) and the operation's reply text.
struct TextReply {
  std::uint16_t status = 200;
  std::string body;

  friend bool operator==(const TextReply&, const TextReply&) = default;
};

}  // namespace tessel_service::shared_mem
