/*
 * Wraps an nghttp2 server session. The constructor registers the static Callbacks with this object
 * as user data, and receive() feeds bytes through nghttp2_session_mem_recv, which runs those
 * callbacks before it returns. A Stream entry exists from the first request HEADERS until nghttp2
 * reports the stream closed. The request is collected in that entry and handed to on_request_ at
 * END_STREAM; reply() later keeps the body in the same entry for read_reply to copy out.
 * take_output() collects whatever nghttp2 has queued, including the replies.
 */
#include "http_server/h2_session.hpp"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace http_server::detail {

namespace detail_h2 {
// What one request's header block may hold in all before its stream is refused.
constexpr std::size_t kHeaderBytesLimit = 64 * 1024;
// Announced to the client in the SETTINGS that the constructor queues.
constexpr std::uint32_t kMaxConcurrentStreams = 100;
}  // namespace detail_h2

// One per open request stream: header_bytes counts toward the header limit; body_over_limit stops
// further body collection; dispatched makes sure the request is handed on at most once; reply_body
// and reply_sent track how much of the reply read_reply has copied out.
struct H2Session::Stream {
  H2Request request;
  std::size_t header_bytes = 0;
  bool body_over_limit = false;
  bool dispatched = false;
  std::string reply_body;
  std::size_t reply_sent = 0;
};

struct H2Session::Callbacks {
  static H2Session& self(void* user_data) { return *static_cast<H2Session*>(user_data); }

  // Only request HEADERS open an entry; a later header block on the same stream, such as trailers,
  // has a different category and is skipped here and in on_header.
  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto stream = std::make_unique<Stream>();
    stream->request.stream_id = frame->hd.stream_id;
    self(user_data).streams_[frame->hd.stream_id] = std::move(stream);
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    Stream* stream = self(user_data).find(frame->hd.stream_id);
    if (stream == nullptr) return 0;
    stream->header_bytes += namelen + valuelen;
    // Counts only name and value lengths; once the total passes 64 KiB this return value makes
    // nghttp2 reset this stream, not the whole connection.
    if (stream->header_bytes > detail_h2::kHeaderBytesLimit) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    std::string v(reinterpret_cast<const char*>(value), valuelen);
    auto& request = stream->request;
    if (n == ":method") {
      request.method = std::move(v);
    } else if (n == ":path") {
      request.path = std::move(v);
    } else if (n == ":authority") {
      request.authority = std::move(v);
    } else if (!n.starts_with(':')) {
      request.headers.push_back({std::string(n), std::move(v)});
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                           std::size_t len, void* user_data) {
    Stream* stream = self(user_data).find(stream_id);
    // After the limit is passed, later chunks are ignored; the collected bytes are cleared and
    // their memory released, and the request is still handed on at its END_STREAM with an empty
    // body.
    if (stream == nullptr || stream->body_over_limit) return 0;
    auto& body = stream->request.body;
    if (body.size() + len > kBodyLimit) {
      stream->body_over_limit = true;
      body.clear();
      body.shrink_to_fit();
      return 0;
    }
    body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_DATA && frame->hd.type != NGHTTP2_HEADERS) return 0;
    // Dispatch happens on the frame that ends the client's side: a HEADERS frame with END_STREAM
    // for a request without a body, or the last DATA frame of one with a body.
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) return 0;
    auto& session = self(user_data);
    Stream* stream = session.find(frame->hd.stream_id);
    if (stream == nullptr || stream->dispatched) return 0;
    stream->dispatched = true;
    // The stream keeps its id until it closes; everything else goes to the request's handler.
    H2Request request = std::move(stream->request);
    stream->request = H2Request{};
    stream->request.stream_id = request.stream_id;
    // Runs synchronously inside receive(), so the handler must not feed the session more bytes
    // from within this call.
    session.on_request_(std::move(request));
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
    // Closing also frees any reply body still waiting, and a later reply() for this id finds
    // nothing and does nothing.
    self(user_data).streams_.erase(stream_id);
    return 0;
  }

  static ssize_t read_reply(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                            std::uint32_t* data_flags, nghttp2_data_source*, void* user_data) {
    Stream* stream = self(user_data).find(stream_id);
    // A stream that is already gone has nothing to send; this return value makes nghttp2 reset
    // that stream.
    if (stream == nullptr) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::size_t left = stream->reply_body.size() - stream->reply_sent;
    const std::size_t n = std::min(left, length);
    if (n > 0) std::memcpy(buf, stream->reply_body.data() + stream->reply_sent, n);
    stream->reply_sent += n;
    // Copies at most `length` bytes per call; for example, a 20000-byte body read in 16384-byte
    // pieces ends on the second call with 3616 bytes and EOF, and the buffer is then released.
    if (stream->reply_sent == stream->reply_body.size()) {
      *data_flags |= NGHTTP2_DATA_FLAG_EOF;
      stream->reply_body.clear();
      stream->reply_body.shrink_to_fit();
      stream->reply_sent = 0;
    }
    return static_cast<ssize_t>(n);
  }
};

H2Session::H2Session(OnRequest on_request) : on_request_(std::move(on_request)) {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) throw std::bad_alloc();
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Callbacks::on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Callbacks::on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Callbacks::on_data_chunk);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Callbacks::on_frame_recv);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Callbacks::on_stream_close);
  const int made = nghttp2_session_server_new(&session_, callbacks, this);
  // nghttp2 copies the callbacks into the session, so the callbacks object can be deleted whether
  // or not the session was made.
  nghttp2_session_callbacks_del(callbacks);
  if (made != 0) throw std::bad_alloc();
  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, detail_h2::kMaxConcurrentStreams}};
  // The SETTINGS frame is only queued here; it goes out with the first take_output().
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
}

H2Session::~H2Session() { nghttp2_session_del(session_); }

H2Session::Stream* H2Session::find(std::int32_t stream_id) {
  const auto it = streams_.find(stream_id);
  return it == streams_.end() ? nullptr : it->second.get();
}

bool H2Session::receive(std::string_view bytes) {
  // A negative result is a fatal protocol or library error; bytes queued by then, such as a
  // GOAWAY, can still be taken out.
  const auto n = nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return n >= 0;
}

bool H2Session::take_output(std::string& out) {
  // mem_send hands out one piece at a time, valid only until the next call, so each piece is
  // appended at once and the loop runs until it returns 0.
  for (;;) {
    const std::uint8_t* data = nullptr;
    const auto n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
}

void H2Session::reply(std::int32_t stream_id, Reply reply, bool head_only) {
  Stream* stream = find(stream_id);
  if (stream == nullptr) return;
  // These strings and the lowered names must stay alive until nghttp2_submit_response copies the
  // pairs, which is why they are locals of this function.
  const std::string status = std::to_string(reply.status);
  const std::string length = std::to_string(reply.body.size());
  std::vector<nghttp2_nv> nva;
  const auto add = [&nva](std::string_view name, std::string_view value) {
    nva.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                   reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                   NGHTTP2_NV_FLAG_NONE});
  };
  std::vector<std::string> names;
  names.reserve(reply.headers.size());
  for (const auto& h : reply.headers) {
    // HTTP/2 header names must be lowercase, so ASCII capitals are lowered; for example,
    // "Content-Type" is sent as "content-type".
    std::string name = h.name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    names.push_back(std::move(name));
  }
  add(":status", status);
  for (std::size_t i = 0; i < reply.headers.size(); ++i) add(names[i], reply.headers[i].value);
  // Always sent, even for HEAD, so a HEAD reply announces the length of the body it leaves out.
  add("content-length", length);
  // Without a data provider, nghttp2 ends the stream with the HEADERS frame itself.
  if (head_only || reply.body.empty()) {
    nghttp2_submit_response(session_, stream_id, nva.data(), nva.size(), nullptr);
    return;
  }
  // The body moves into the Stream entry, where read_reply copies it out piece by piece.
  stream->reply_body = std::move(reply.body);
  stream->reply_sent = 0;
  nghttp2_data_provider provider{};
  provider.read_callback = &Callbacks::read_reply;
  nghttp2_submit_response(session_, stream_id, nva.data(), nva.size(), &provider);
}

void H2Session::shut_down() {
  // Passing the last processed stream id lets the streams already begun finish while no new ones
  // are taken.
  nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                        NGHTTP2_NO_ERROR, nullptr, 0);
}

// The connection ends once both want_read() and want_write() are false.
bool H2Session::want_read() const { return nghttp2_session_want_read(session_) != 0; }
bool H2Session::want_write() const { return nghttp2_session_want_write(session_) != 0; }

}  // namespace http_server::detail
