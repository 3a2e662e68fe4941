#pragma once
// The back-office client: the service's only HTTP client towards the back office.
//
// A BackofficeClient is built for one job (a synchronisation, the connect command, an
// update check) and holds only texts: the API base address of the chosen mode and the optional
// synchronisation token. Every request makes a transfer of its own (no connection, TLS session
// or cookie is reused), waits at most the time-out for the whole exchange, and reads the answer
// envelope {"success": ..., "data": ..., "error": ...} into the expected record.
//
//   auto client = backoffice::BackofficeClient::create(*config, cashbox.demo == 1, cashbox.token);
//   auto page = co_await client.goods(1, 20);     // Result<SyncPage<SyncGood>>
//   if (!page) log.error("... {}", page.error().text());
//
// Safety: the token and the access codes never reach a log or an error text. Request addresses
// (whose query carries the token) and answer bodies are never logged; an unreadable answer is
// logged with its length only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "backoffice/answer.hpp"
#include "backoffice/error.hpp"
#include "backoffice/http.hpp"
#include "backoffice/records.hpp"
#include "kkt_config/config_store.hpp"

namespace backoffice {

// How the transfers of one client are made. The defaults are the service's.
struct ClientOptions {
  // The bound of one whole exchange: connection, TLS, sending and reading the answer.
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  // Certificates (PEM) to trust instead of the system store: for tests with a CA of their own.
  // Peer and host name are verified either way.
  std::optional<std::filesystem::path> ca_file;
  // The runtime the awaiting tasks run on, kept alive while an exchange is in flight (see
  // HttpRequest::keep_alive).
  std::weak_ptr<const void> keep_alive;
};

class BackofficeClient {
 public:
  // The client of the configured back office: the "backoffice" section (its defaults applied),
  // the demo addresses when `demo` is set, the production ones otherwise. Never fails.
  static BackofficeClient create(const kkt_config::ConfigStore& config, bool demo,
                                 std::optional<std::string> sync_token, ClientOptions options = {});

  // A client of the given API base address (lk + "api/" + api).
  BackofficeClient(std::string api_address, std::optional<std::string> sync_token, ClientOptions options = {});

  const std::string& api_address() const { return api_address_; }
  const std::optional<std::string>& sync_token() const { return sync_token_; }
  const ClientOptions& options() const { return options_; }

  // The one enveloped exchange: `method` on `address` (absolute) with `query` appended in order,
  // `body` sent as given; the answer's "data" read as T. The status is not judged: it travels only
  // inside the two runtime errors.
  template <class T>
  boost::asio::awaitable<Result<T>> request(Method method, std::string address, Query query, Body body) const;

  // POST "/sync/connect" with the multipart field "data" =
  // {"syncCode":…,"kktNumber":…,"model":…,"inn":…}; no token needed. Gives the new sync token.
  boost::asio::awaitable<Result<std::string>> connect(std::string sync_code, std::string kkt_number,
                                                      std::string model, std::string inn) const;
  // GET "/sync/dictionaries?sync_token=…".
  boost::asio::awaitable<Result<GoodsDictionaries>> dictionaries() const;
  // GET "/sync/<listing>?sync_token=…&start=…&onpage=…".
  template <class T>
  boost::asio::awaitable<Result<SyncPage<T>>> page(std::string_view listing, std::uint32_t start,
                                                   std::uint32_t onpage) const;
  boost::asio::awaitable<Result<SyncPage<SyncAgent>>> agents(std::uint32_t start, std::uint32_t onpage) const;
  boost::asio::awaitable<Result<SyncPage<SyncSupplier>>> suppliers(std::uint32_t start, std::uint32_t onpage) const;
  boost::asio::awaitable<Result<SyncPage<SyncGoodGroup>>> goods_groups(std::uint32_t start,
                                                                      std::uint32_t onpage) const;
  boost::asio::awaitable<Result<SyncPage<SyncGood>>> goods(std::uint32_t start, std::uint32_t onpage) const;
  // GET "/sync/access?sync_token=…": the coworkers with access to the cash box.
  boost::asio::awaitable<Result<std::vector<SyncCoworker>>> coworkers() const;
  // POST "/update/check" with `query` and the text `body` (no token sent); gives the "data" text.
  boost::asio::awaitable<Result<std::string>> check_update(Query query, std::string body) const;

 private:
  // The token query pair, or TokenNotInitializedError.
  Result<QueryPair> token_pair() const;

  std::string api_address_;
  std::optional<std::string> sync_token_;
  ClientOptions options_;
};

// GET <api_address>/storage/releases/<id>.zip, the body streamed into folder/file_name (see
// perform_download); the id is joined as it is and no token is sent.
boost::asio::awaitable<Result<void>> download_release(std::string api_address, std::string id,
                                                      std::filesystem::path folder, std::string file_name,
                                                      ClientOptions options = {});

// --- Templates ---------------------------------------------------------------------------------

template <class T>
boost::asio::awaitable<Result<T>> BackofficeClient::request(Method method, std::string address, Query query,
                                                            Body body) const {
  HttpRequest http{.method = method,
                   .address = std::move(address),
                   .query = std::move(query),
                   .body = std::move(body),
                   .timeout = options_.timeout,
                   .ca_file = options_.ca_file,
                   .secrets = {},
                   .keep_alive = options_.keep_alive};
  if (sync_token_ && !sync_token_->empty()) http.secrets.push_back(*sync_token_);
  auto answer = co_await perform(std::move(http));
  if (!answer) co_return std::unexpected(BackofficeError(BackofficeError::HttpClientError{std::move(answer.error())}));
  co_return read_answer<T>(*answer);
}

template <class T>
boost::asio::awaitable<Result<SyncPage<T>>> BackofficeClient::page(std::string_view listing, std::uint32_t start,
                                                                   std::uint32_t onpage) const {
  auto token = token_pair();
  if (!token) co_return std::unexpected(std::move(token.error()));
  // Arguments are built before the co_await: g++ 12 mishandles temporaries inside it.
  Query query{std::move(*token), {"start", std::to_string(start)}, {"onpage", std::to_string(onpage)}};
  std::string address = api_address_ + "/sync/" + std::string(listing);
  auto result = co_await request<SyncPage<T>>(Method::Get, std::move(address), std::move(query), Body{});
  co_return result;
}

}  // namespace backoffice
