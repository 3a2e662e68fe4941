#include "backoffice/http.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <curl/curl.h>

#include "util/async.hpp"

namespace backoffice {
namespace detail_http {

using Outcome = std::expected<HttpAnswer, HttpError>;

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes "+", every
// other byte (UTF-8 included) is written %XX.
void form_encode(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (keep) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0f]);
    }
  }
}

HttpError library_error(CURLcode code) { return HttpError{static_cast<int>(code), curl_easy_strerror(code)}; }

// Where a download's body goes: the file is made when the first piece of a 200 answer arrives
// (or, for an empty body, when the exchange has ended).
struct BodyFile {
  std::filesystem::path folder;
  std::string name;
  int fd = -1;
  bool refused = false;       // the answer's status was not 200
  std::error_code io_error;   // making or writing the file failed

  BodyFile() = default;
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;
  ~BodyFile() {
    if (fd >= 0) ::close(fd);
  }

  std::error_code open() {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error;
    const auto path = folder / name;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {errno, std::system_category()};
    return {};
  }

  std::error_code write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t put = ::write(fd, data, size);
      if (put < 0) {
        if (errno == EINTR) continue;
        return {errno, std::system_category()};
      }
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return {};
  }

  std::error_code close() {
    const int was = fd;
    fd = -1;
    if (was >= 0 && ::close(was) != 0) return {errno, std::system_category()};
    return {};
  }
};

// One exchange in flight: the transfer handle and everything it points into, and the waiter.
struct Transfer {
  std::shared_ptr<const void> keep_alive;  // first: it goes last, after the waiter's handler
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  std::string address;
  std::string text_body;
  std::vector<std::string> secrets;  // never part of an error text
  std::string answer;
  std::shared_ptr<BodyFile> file;  // a download: the body goes here instead of `answer`
  bool too_long = false;
  char error_text[CURL_ERROR_SIZE] = {};
  std::move_only_function<void(Outcome)> complete;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (mime != nullptr) curl_mime_free(mime);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

// A piece of a download's body; a short count aborts the transfer.
std::size_t write_body_file(Transfer& transfer, const char* data, std::size_t bytes) {
  BodyFile& file = *transfer.file;
  if (file.fd < 0) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      file.refused = true;
      return 0;
    }
    if ((file.io_error = file.open())) return 0;
  }
  if ((file.io_error = file.write(data, bytes))) return 0;
  return bytes;
}

std::size_t write_answer(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->file) return write_body_file(*transfer, data, bytes);
  if (transfer->answer.size() + bytes > kMaxAnswerBytes) {
    transfer->too_long = true;
    return 0;  // aborts the transfer
  }
  transfer->answer.append(data, bytes);
  return bytes;
}

// The error of a failed transfer, with the address and the query values cut out of its text.
HttpError failure(const Transfer& transfer, CURLcode code) {
  std::string message = transfer.too_long ? "the answer is longer than " + std::to_string(kMaxAnswerBytes) + " bytes"
                        : transfer.error_text[0] != '\0' ? std::string(transfer.error_text)
                                                         : std::string(curl_easy_strerror(code));
  std::vector<std::string> hidden{transfer.address};
  hidden.insert(hidden.end(), transfer.secrets.begin(), transfer.secrets.end());
  for (const auto& secret : hidden) {
    if (secret.empty()) continue;
    for (auto at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 4)) {
      message.replace(at, secret.size(), "****");
    }
  }
  return HttpError{static_cast<int>(code), std::move(message)};
}

Outcome outcome_of(Transfer& transfer, CURLcode code) {
  if (code != CURLE_OK) return std::unexpected(failure(transfer, code));
  HttpAnswer answer;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
  char* content_type = nullptr;
  if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    answer.content_type = content_type;
  }
  answer.body = std::move(transfer.answer);
  return answer;
}

// The thread that runs every transfer through one multi handle. Connections, TLS sessions and DNS
// answers are still never shared: each transfer forbids reuse (see configure()). The engine
// lives for the whole process; its thread ends with it.
class Engine {
 public:
  static Engine& instance() {
    static Engine* engine = new Engine();  // never destroyed: a transfer may still run at exit
    return *engine;
  }

  void start(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  Engine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::vector<std::unique_ptr<Transfer>> running;
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard lock(mutex_);
        fresh.swap(incoming_);
      }
      for (auto& transfer : fresh) {
        if (const auto added = curl_multi_add_handle(multi_, transfer->easy); added != CURLM_OK) {
          transfer->complete(std::unexpected(HttpError{0, curl_multi_strerror(added)}));
          continue;
        }
        running.push_back(std::move(transfer));
      }

      int active = 0;
      curl_multi_perform(multi_, &active);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* done = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &done);
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi_, message->easy_handle);
        auto owned = std::find_if(running.begin(), running.end(), [done](const auto& t) { return t.get() == done; });
        if (owned == running.end()) continue;
        std::unique_ptr<Transfer> transfer = std::move(*owned);
        running.erase(owned);
        auto keep_alive = std::move(transfer->keep_alive);  // outlives the handler below
        auto complete = std::move(transfer->complete);
        Outcome outcome = outcome_of(*transfer, code);
        transfer.reset();  // the connection is closed before the waiter resumes
        complete(std::move(outcome));
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;
};

// Sets up the transfer of `request` to `address`; a failed option is the error.
std::expected<void, HttpError> configure(Transfer& t, HttpRequest& request) {
  t.easy = curl_easy_init();
  if (t.easy == nullptr) return std::unexpected(library_error(CURLE_FAILED_INIT));
  CURL* e = t.easy;
  CURLcode code = CURLE_OK;
  auto set = [&code](CURLcode result) {
    if (code == CURLE_OK) code = result;
  };
  set(curl_easy_setopt(e, CURLOPT_URL, t.address.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
  // A request of its own: a new connection, closed afterwards, no TLS session or DNS answer kept.
  set(curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L));
  set(curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L));
  set(curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  if (request.ca_file) set(curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file->c_str()));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_text));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &write_answer));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, &t));

  // No header beyond the transfer's own: the library's default form Content-Type of a text body
  // and its "Expect: 100-continue" are taken off.
  t.headers = curl_slist_append(t.headers, "Expect:");
  if (request.method == Method::Post) {
    if (auto* form = std::get_if<FormField>(&request.body)) {
      t.mime = curl_mime_init(e);
      curl_mimepart* part = curl_mime_addpart(t.mime);
      set(curl_mime_name(part, form->name.c_str()));
      set(curl_mime_data(part, form->value.data(), form->value.size()));
      set(curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime));
    } else {
      if (auto* text = std::get_if<std::string>(&request.body)) t.text_body = std::move(*text);
      t.headers = curl_slist_append(t.headers, "Content-Type:");
      set(curl_easy_setopt(e, CURLOPT_POST, 1L));
      set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.text_body.size())));
      set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.text_body.data()));
    }
  } else {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
  }
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers));
  if (code != CURLE_OK) return std::unexpected(library_error(code));
  return {};
}

}  // namespace detail_http

std::optional<std::string> build_address(std::string_view address, const Query& query) {
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  std::string encoded;
  if (url.has_query()) encoded = std::string(url.encoded_query());
  for (const auto& [name, value] : query) {
    if (!encoded.empty()) encoded.push_back('&');
    detail_http::form_encode(name, encoded);
    encoded.push_back('=');
    detail_http::form_encode(value, encoded);
  }
  if (!query.empty()) url.set_encoded_query(encoded);
  return std::string(url.buffer());
}

boost::asio::awaitable<std::expected<HttpAnswer, HttpError>> perform(HttpRequest request) {
  using detail_http::Outcome;
  auto& engine = detail_http::Engine::instance();  // initialises the transfer library first
  auto transfer = std::make_unique<detail_http::Transfer>();
  auto address = build_address(request.address, request.query);
  if (!address) co_return std::unexpected(detail_http::library_error(CURLE_URL_MALFORMAT));
  transfer->address = std::move(*address);
  transfer->secrets = std::move(request.secrets);
  transfer->keep_alive = request.keep_alive.lock();
  if (auto configured = detail_http::configure(*transfer, request); !configured) {
    co_return std::unexpected(std::move(configured.error()));
  }
  auto outcome = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Outcome)>(
      [&transfer, &engine](auto handler) {
        transfer->complete = util::detail::complete_on_own_executor<Outcome>(std::move(handler));
        engine.start(std::move(transfer));
      },
      boost::asio::use_awaitable);
  co_return outcome;
}

boost::asio::awaitable<Result<void>> perform_download(HttpRequest request, std::filesystem::path folder,
                                                      std::string file_name) {
  using detail_http::Outcome;
  auto& engine = detail_http::Engine::instance();
  auto transfer = std::make_unique<detail_http::Transfer>();
  auto address = build_address(request.address, request.query);
  if (!address) co_return std::unexpected(BackofficeError::HttpClientError{detail_http::library_error(CURLE_URL_MALFORMAT)});
  transfer->address = std::move(*address);
  transfer->secrets = std::move(request.secrets);
  transfer->keep_alive = request.keep_alive.lock();
  auto file = std::make_shared<detail_http::BodyFile>();
  file->folder = std::move(folder);
  file->name = std::move(file_name);
  transfer->file = file;
  if (auto configured = detail_http::configure(*transfer, request); !configured) {
    co_return std::unexpected(BackofficeError::HttpClientError{std::move(configured.error())});
  }
  // Larger pieces than the library's default: fewer writes for an archive of hundreds of MiB.
  curl_easy_setopt(transfer->easy, CURLOPT_BUFFERSIZE, 128L * 1024L);
  auto outcome = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Outcome)>(
      [&transfer, &engine](auto handler) {
        transfer->complete = util::detail::complete_on_own_executor<Outcome>(std::move(handler));
        engine.start(std::move(transfer));
      },
      boost::asio::use_awaitable);
  // The transfer thread is done with the file: it ended the exchange before resuming us.
  if (file->refused) co_return std::unexpected(BackofficeError::HttpDownloadError{});
  if (file->io_error) co_return std::unexpected(BackofficeError::IoError{file->io_error});
  if (!outcome) co_return std::unexpected(BackofficeError::HttpClientError{std::move(outcome.error())});
  if (outcome->status != 200) co_return std::unexpected(BackofficeError::HttpDownloadError{});
  if (file->fd < 0) {
    if (auto error = file->open()) co_return std::unexpected(BackofficeError::IoError{error});
  }
  if (auto error = file->close()) co_return std::unexpected(BackofficeError::IoError{error});
  co_return Result<void>{};
}

}  // namespace backoffice
