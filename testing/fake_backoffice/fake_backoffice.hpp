#pragma once
// The fake back office on loopback: an HTTP/1.1 server on 127.0.0.1 with a port of its own, over
// TLS (a certificate from a test CA made at run time) or plain http, on a thread of its own.
// Dropping it stops and joins the thread; its files (the CA's PEM) go with the TestPki.
//
//   fake_backoffice::TestPki pki;                        // CA + server certificate, P-256
//   fake_backoffice::FakeBackoffice fake(&pki);          // https://127.0.0.1:<port>/
//   fake.set_listing("goods", {good1, good2});           // paged by start/onpage
//   backoffice::ClientOptions options{.ca_file = pki.ca_file()};
//   backoffice::BackofficeClient client(fake.api_address(), "T", options);
//   ... co_await client.goods(1, 20) ...
//   EXPECT_EQ(fake.requests()[0].target, "/lk/api/v1/sync/goods?sync_token=T&start=1&onpage=20");
//
// Routes. A request is answered by, in this order: the first one-shot reply pushed for its path
// (push), the handler set for its path (on, or the helpers set_connect_token, set_dictionaries,
// set_listing, set_coworkers), else 404 with {"success":false,"error":"not found"}. Paths are exact
// ("/lk/api/v1/sync/goods"); sync_path() builds them for the default lk "/lk/" and api "v1".
//
// Replies are sent whole, or streamed (Reply::body_file, piece_bytes and piece_delay, stall_after)
// for release archives and slow or stalled bodies. The update routes and the release archives
// are in update_routes.hpp and release_archive.hpp.
//
// Every request is recorded, in arrival order, whatever its answer: its connection, method, target, path, query
// text and pairs (form-decoded), headers, body and the multipart field "data" when the body is a
// form.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

namespace fake_backoffice {

using Json = nlohmann::json;

// A test certificate authority and one server certificate it signed, both on P-256 keys, made
// with OpenSSL when constructed. The CA's certificate is written as PEM to a temporary folder
// (removed on destruction) for the client's ClientOptions::ca_file.
class TestPki {
 public:
  // `names`: the server certificate's subject alternative names; entries that parse as an IP
  // address become IP names, the others DNS names.
  explicit TestPki(std::vector<std::string> names = {"127.0.0.1", "localhost"});
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::string& ca_pem() const { return ca_pem_; }
  const std::string& server_certificate_pem() const { return server_pem_; }
  const std::string& server_key_pem() const { return key_pem_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path ca_file_;
  std::string ca_pem_, server_pem_, key_pem_;
};

// One answer, as the fake sends it.
struct Reply {
  std::uint16_t status = 200;
  std::string content_type = "application/json; charset=utf-8";  // empty: no Content-Type header
  std::string body;
  std::chrono::milliseconds delay{0};  // wait this long before answering
  bool cut_short = false;              // announce more bytes than the body has, send it, close

  // Streamed answers (a release archive): the body is read from this file instead of `body`, in
  // pieces, so that an answer of hundreds of MiB never sits in memory.
  std::optional<std::filesystem::path> body_file;
  // A slow body: pieces of this many bytes, each after the first preceded by `piece_delay`.
  std::size_t piece_bytes = 0;
  std::chrono::milliseconds piece_delay{0};
  // A stalled body: after this many bytes nothing more is sent and the connection stays open.
  std::optional<std::size_t> stall_after;

  // {"success":true,"data":<data>} with status 200 (or `status`).
  static Reply data(const Json& data, std::uint16_t status = 200);
  // {"success":false,"error":<message>} with `status`.
  static Reply refusal(std::uint16_t status, std::string_view message);
  // The body as it is, with the given status and Content-Type.
  static Reply raw(std::uint16_t status, std::string body, std::string content_type = "application/json");
  // A release archive: the bytes with status 200 and Content-Type application/zip.
  static Reply archive(std::string bytes);
};

struct RecordedRequest {
  std::size_t connection = 0;  // the connection's number, from 0 in the order accepted
  std::string method;  // "GET", "POST"
  std::string target;  // path and query as sent: "/lk/api/v1/sync/goods?sync_token=T&start=1&onpage=20"
  std::string path;    // "/lk/api/v1/sync/goods"
  std::string query;   // "sync_token=T&start=1&onpage=20" (empty when none)
  std::vector<std::pair<std::string, std::string>> query_pairs;  // form-decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;      // names as sent, in order
  std::string body;
  std::optional<std::string> form_data;  // the multipart field "data" of a form body

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // The first query value of that name, or nothing.
  std::optional<std::string> query_value(std::string_view name) const;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// "/lk/api/v1/sync/<name>" (or with another lk path segment and api).
std::string sync_path(std::string_view name, std::string_view lk = "lk", std::string_view api = "v1");

// The page that a listing of `items` answers `request` with: "start" is the page number from 1,
// "onpage" the page size; {"page":start,"onpage":onpage,"total":items.size(),"items":[…]}.
// A request without readable numbers gets a 400 refusal.
Reply listing_reply(const std::vector<Json>& items, const RecordedRequest& request);

class FakeBackoffice {
 public:
  // HTTPS with `pki`'s server certificate (which must outlive the fake), or plain http when null.
  explicit FakeBackoffice(const TestPki* pki);
  ~FakeBackoffice();
  FakeBackoffice(const FakeBackoffice&) = delete;
  FakeBackoffice& operator=(const FakeBackoffice&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>/" or "http://…/".
  std::string origin() const;
  // The back office's lk address: origin() + "lk/" (or another segment).
  std::string lk(std::string_view segment = "lk") const;
  // The API base address the client is built with: lk(segment) + "api/v1".
  std::string api_address(std::string_view segment = "lk") const;

  // The standing handler of `path` (replaces an earlier one).
  void on(std::string path, Handler handler);
  // A reply used once, before the standing handler; several are used in the order pushed.
  void push(std::string path, Reply reply);

  // Standing handlers of the usual routes under `segment` ("lk" or "demo"):
  // connect answers {"sync_token": token}.
  void set_connect_token(std::string token, std::string_view segment = "lk");
  void set_dictionaries(Json dictionaries, std::string_view segment = "lk");
  // `name`: "agents", "suppliers", "goods_groups" or "goods"; served by listing_reply.
  void set_listing(std::string_view name, std::vector<Json> items, std::string_view segment = "lk");
  // access answers the list as "data".
  void set_coworkers(Json coworkers, std::string_view segment = "lk");

  // Every request so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  void clear_requests();
  // Waits until at least `count` requests arrived, at most `limit`; whether they did.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

  struct Shared;  // routes and records, shared with the server thread

 private:
  std::uint16_t port_ = 0;
  bool tls_ = false;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::thread thread_;
};

// Dictionaries with one entry in each list (ids 1), for tests that only need a valid answer.
Json sample_dictionaries();

}  // namespace fake_backoffice
