#pragma once
// Why a request to the service failed; its text is what a driver method stores as the last error.

#include <cstdint>
#include <string>

namespace ormix_tessel_ext::client_3_4 {

struct ClientError {
  enum class Kind : std::uint8_t {
    NotInitialized,
    Connection,       // the channel cannot be opened, or the exchange over it failed: the request did not run
    OutcomeUnknown,   // the exchange failed after the service took the request: it may have run
    Request,
    Serialization,    // the request cannot be written
    ReplyParse,       // the reply breaks the reading rules
    UnexpectedReply,  // the reply is empty or not UTF-8
    Service,          // the service answered "error"; `text` is its reason
    Xml,              // the driver description cannot be formed
    Io,               // `text` is the system's error text
  };
  // The exchange's own names for the same kinds.
  static constexpr Kind ChannelError = Kind::Connection;
  static constexpr Kind SerializeError = Kind::Serialization;
  static constexpr Kind ParseError = Kind::ReplyParse;
  static constexpr Kind BadResponse = Kind::UnexpectedReply;
  static constexpr Kind ServiceError = Kind::Service;
  static constexpr Kind XmlError = Kind::Xml;

  Kind kind = Kind::Connection;
  std::string text;  // the reason of Service, the system's text of Io; empty otherwise

  // The text the driver stores as the last error.
  std::string fmt() const;

  friend bool operator==(const ClientError&, const ClientError&) = default;
};

}  // namespace ormix_tessel_ext::client_3_4
