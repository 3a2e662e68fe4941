#pragma once
// The transport's one error type, shared by both channel transports and both sides.

#include <string>

namespace tessel_shared_memory {

struct Error {
  enum class Kind {
    Create,  // building the configuration, creating or (server side) opening the mapping failed
    Open,    // the client cannot open the mapping
    Lock,    // a region is too small for its use, or a lock cannot be taken
    Signal,  // setting an event failed
    Other,   // a client wait failed or timed out, or a reply chunk lies outside its message
    // The client failed after the service had taken the last chunk of its request: the request
    // may have run (or be running) on the service, and its reply is lost. Every other kind on the
    // client side means the request did not run and will not run.
    OutcomeUnknown,
  };
  Kind kind;
  std::string text;

  // The fixed prefix of the kind followed by the text ("Other" and "OutcomeUnknown" have none).
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace tessel_shared_memory
