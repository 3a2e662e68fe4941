/*
 * Implements the back-office client's concrete requests on top of the templated request in the
 * header. Each token-bearing method first gets the sync_token query pair from token_pair and
 * builds the absolute address from the stored API base. It then awaits request, which lists the
 * token among the transfer's secrets and reads the answer envelope. connect needs no token: it
 * writes its four texts as a JSON object, sends it as a multipart field and returns the token from
 * the answer. download_release stands apart from the client and hands its transfer to
 * perform_download.
 */
#include "backoffice/client.hpp"

#include "docs_parser/json_write.hpp"
#include "kkt_config/backoffice.hpp"
#include "util/utf.hpp"

namespace backoffice {
namespace detail_client {

// The connect body: {"syncCode":…,"kktNumber":…,"model":…,"inn":…}. A text that is no UTF-8
// cannot be written as JSON.
std::optional<std::string> connect_body(const std::string& sync_code, const std::string& kkt_number,
                                        const std::string& model, const std::string& inn) {
  // Each text must be unchanged by UTF-8 repair, that is, already well-formed. A single failing
  // text gives nothing, and connect turns that into RequestSerializationError before any transfer.
  for (const std::string* text : {&sync_code, &kkt_number, &model, &inn}) {
    if (util::repair_utf8(*text) != *text) return std::nullopt;
  }
  std::string out;
  // The writer appends into out. Keys go in this fixed order, and out is returned only after
  // close.
  docs_parser::json_write::ObjectWriter object(out);
  docs_parser::json_write::write_string(object.plain_key("syncCode"), sync_code);
  docs_parser::json_write::write_string(object.plain_key("kktNumber"), kkt_number);
  docs_parser::json_write::write_string(object.plain_key("model"), model);
  docs_parser::json_write::write_string(object.plain_key("inn"), inn);
  object.close();
  return out;
}

}  // namespace detail_client

// The base address comes from the configuration, chosen by the demo flag.
BackofficeClient BackofficeClient::create(const kkt_config::ConfigStore& config, bool demo,
                                          std::optional<std::string> sync_token, ClientOptions options) {
  return BackofficeClient(kkt_config::backoffice_api_address(config, demo), std::move(sync_token),
                          std::move(options));
}

BackofficeClient::BackofficeClient(std::string api_address, std::optional<std::string> sync_token,
                                   ClientOptions options)
    : api_address_(std::move(api_address)), sync_token_(std::move(sync_token)), options_(std::move(options)) {}

// An absent token fails every token-bearing request before anything is sent. An empty token still
// forms the pair.
Result<QueryPair> BackofficeClient::token_pair() const {
  if (!sync_token_) return std::unexpected(BackofficeError::TokenNotInitializedError{});
  return QueryPair{"sync_token", *sync_token_};
}

boost::asio::awaitable<Result<std::string>> BackofficeClient::connect(std::string sync_code, std::string kkt_number,
                                                                      std::string model, std::string inn) const {
  auto json = detail_client::connect_body(sync_code, kkt_number, model, inn);
  if (!json) co_return std::unexpected(BackofficeError::RequestSerializationError{});
  // The JSON travels as the multipart field "data", not as a JSON body.
  Body body = FormField{"data", std::move(*json)};
  std::string address = api_address_ + "/sync/connect";
  // The answer reads as GetTokenResult, and only its sync_token is handed back.
  auto answer = co_await request<GetTokenResult>(Method::Post, std::move(address), Query{}, std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::move(answer->sync_token);
}

boost::asio::awaitable<Result<GoodsDictionaries>> BackofficeClient::dictionaries() const {
  auto token = token_pair();
  // The token error is returned without any transfer.
  if (!token) co_return std::unexpected(std::move(token.error()));
  Query query{std::move(*token)};
  std::string address = api_address_ + "/sync/dictionaries";
  auto answer = co_await request<GoodsDictionaries>(Method::Get, std::move(address), std::move(query), Body{});
  co_return answer;
}

boost::asio::awaitable<Result<SyncPage<SyncAgent>>> BackofficeClient::agents(std::uint32_t start,
                                                                            std::uint32_t onpage) const {
  // Each listing method differs only in the path segment and record type passed to page.
  auto answer = co_await page<SyncAgent>("agents", start, onpage);
  co_return answer;
}

boost::asio::awaitable<Result<SyncPage<SyncSupplier>>> BackofficeClient::suppliers(std::uint32_t start,
                                                                                  std::uint32_t onpage) const {
  auto answer = co_await page<SyncSupplier>("suppliers", start, onpage);
  co_return answer;
}

boost::asio::awaitable<Result<SyncPage<SyncGoodGroup>>> BackofficeClient::goods_groups(std::uint32_t start,
                                                                                      std::uint32_t onpage) const {
  auto answer = co_await page<SyncGoodGroup>("goods_groups", start, onpage);
  co_return answer;
}

boost::asio::awaitable<Result<SyncPage<SyncGood>>> BackofficeClient::goods(std::uint32_t start,
                                                                          std::uint32_t onpage) const {
  auto answer = co_await page<SyncGood>("goods", start, onpage);
  co_return answer;
}

boost::asio::awaitable<Result<std::vector<SyncCoworker>>> BackofficeClient::coworkers() const {
  auto token = token_pair();
  if (!token) co_return std::unexpected(std::move(token.error()));
  Query query{std::move(*token)};
  std::string address = api_address_ + "/sync/access";
  auto answer = co_await request<std::vector<SyncCoworker>>(Method::Get, std::move(address), std::move(query), Body{});
  co_return answer;
}

// The caller's query and body pass through unchanged, and token_pair is not consulted, so no token
// query is added.
boost::asio::awaitable<Result<std::string>> BackofficeClient::check_update(Query query, std::string body) const {
  std::string address = api_address_ + "/update/check";
  Body text = std::move(body);
  auto answer = co_await request<std::string>(Method::Post, std::move(address), std::move(query), std::move(text));
  co_return answer;
}

boost::asio::awaitable<Result<void>> download_release(std::string api_address, std::string id,
                                                      std::filesystem::path folder, std::string file_name,
                                                      ClientOptions options) {
  // Query and secrets stay empty, so no token is attached. The address is the base +
  // "/storage/releases/" + id + ".zip", so id "42" ends in /storage/releases/42.zip.
  HttpRequest http{.method = Method::Get,
                   .address = std::move(api_address) + "/storage/releases/" + id + ".zip",
                   .query = {},
                   .body = {},
                   .timeout = options.timeout,
                   .ca_file = std::move(options.ca_file),
                   .secrets = {},
                   .keep_alive = std::move(options.keep_alive)};
  // The result is perform_download's own, with no envelope reading, since the body is streamed to
  // a file.
  auto done = co_await perform_download(std::move(http), std::move(folder), std::move(file_name));
  co_return done;
}

}  // namespace backoffice
