#pragma once
// The HTTP/2 side of a connection that began with the connection preface: a server session
// that is fed the bytes the connection receives and gives back the bytes to send. It knows no
// socket, so a connection drives it from its own reading and writing tasks.
//
// A request is handed on once it is complete (its stream ended on the client's side), with its
// body held in memory: only bodies up to the body limit are kept (a route never reads a longer
// one: it rejects it by its declared length first).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http_server/message.hpp"

struct nghttp2_session;

namespace http_server::detail {

struct H2Request {
  std::int32_t stream_id = 0;
  std::string method;
  std::string path;
  std::optional<std::string> authority;
  std::vector<Header> headers;
  std::string body;
};

class H2Session {
 public:
  using OnRequest = std::function<void(H2Request)>;

  // A server session whose SETTINGS are queued at once. `on_request` is called from receive().
  explicit H2Session(OnRequest on_request);
  ~H2Session();
  H2Session(const H2Session&) = delete;
  H2Session& operator=(const H2Session&) = delete;

  // Feeds received bytes (the first ones start with the client's preface). False: the
  // connection broke the protocol; what is left to send (a GOAWAY) should still be sent.
  bool receive(std::string_view bytes);
  // Appends to `out` what the session has to send now. False: the session failed.
  bool take_output(std::string& out);
  // Queues the reply of a stream; a stream that is gone (reset by the client) is left alone.
  // `head_only`: the request was HEAD; the body's length is announced, the body not sent.
  void reply(std::int32_t stream_id, Reply reply, bool head_only);
  // Announces that the connection is going away: no new streams; the open ones finish.
  void shut_down();
  // Whether the session still expects to read or to write; when neither, the connection ends.
  bool want_read() const;
  bool want_write() const;

 private:
  struct Stream;
  struct Callbacks;

  Stream* find(std::int32_t stream_id);

  nghttp2_session* session_ = nullptr;
  OnRequest on_request_;
  std::unordered_map<std::int32_t, std::unique_ptr<Stream>> streams_;
};

}  // namespace http_server::detail
