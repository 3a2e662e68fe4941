/*
 * Runs one update check against the back office as a coroutine. It computes the build checksum as
 * a blocking job, builds a signed request from a nonce, the time and that checksum, and sends it.
 * It then proves the signed answer, records it in the caller's UpdateState and downloads the first
 * offered release. Each failure returns an UpdateCheckError whose Kind sorts it: a local failure,
 * a 400 refusal or an unreadable answer is Critical, while any other request failure or a failed
 * download is Transport. The configured salt both signs the request and checks the answer, so the
 * back office must use the same salt for both.
 */
#include "backend/update/check.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <random>
#include <utility>

#include "backend/update/blocking.hpp"
#include "backend/update/codec.hpp"
#include "backend/update/download.hpp"
#include "backend/update/paths.hpp"
#include "backoffice/client.hpp"
#include "kkt_config/records.hpp"
#include "util/log.hpp"

namespace backend::update {
namespace detail_check {

// UpdateCheckError::message only views these texts, which is sound because string literals have
// static storage and outlive every error.
constexpr std::string_view kChecksumFailed = "Не удалось рассчитать контрольную сумму сборки";
constexpr std::string_view kRequestUnwritable = "Ошибка при сериализации запроса на проверку обновлений";
constexpr std::string_view kRefused = "Ошибка валидации со стороны backoffice";
constexpr std::string_view kRequestFailed = "Не удалось запросить у backoffice проверку обновлений";
constexpr std::string_view kAnswerUnreadable = "Ошибка при десериализации результата проверки обновлений";
constexpr std::string_view kWrongSignature = "Не верная подпись результата проверки обновлений";
constexpr std::string_view kDownloadFailed = "Не удалось скачать последнее обновление";

using Outcome = std::expected<void, UpdateCheckError>;

// Pairs a fixed message with its cause as a Critical error; transport below does the same with the
// Transport kind.
std::unexpected<UpdateCheckError> critical(std::string_view message, Error cause) {
  return std::unexpected(UpdateCheckError{UpdateCheckError::Kind::Critical, message, std::move(cause)});
}

std::unexpected<UpdateCheckError> transport(std::string_view message, Error cause) {
  return std::unexpected(UpdateCheckError{UpdateCheckError::Kind::Transport, message, std::move(cause)});
}

// The blocking job of the build checksum, built outside the awaiting expression.
auto checksum_job(std::filesystem::path resources, std::filesystem::path program) {
  // The lambda takes both paths by move, so the job owns its arguments and does not depend on the
  // coroutine's locals.
  return [resources = std::move(resources), program = std::move(program)] { return build_checksum(resources, program); };
}

// Whole seconds since the Unix epoch, truncated; used only when the options give no clock.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Maps the codec's answer failure to the error's cause. A framing or value-decoding failure
// becomes a crypto cause with the codec's text. A JSON failure becomes a business2 cause, and a
// signature mismatch becomes a business cause.
Error answer_cause(codec::AnswerError error) {
  switch (error.kind) {
    case codec::AnswerError::Kind::Encoding:
      return Error::crypto(std::move(error.text));
    case codec::AnswerError::Kind::Json:
      return Error::business2(std::move(error.text));
    case codec::AnswerError::Kind::Signature:
      break;
  }
  // The Signature case breaks out of the switch to this line, so its cause text is always the
  // fixed signature message, never the codec's own text.
  return Error::business(kWrongSignature);
}

}  // namespace detail_check

// Example from the download test: the message plus the cause text gives "<message> (Ошибка при
// скачивании)".
std::string UpdateCheckError::text() const { return std::string(message) + " (" + cause.text() + ")"; }

// The uniform distribution keeps every nonce within 1000000..9999998, so its decimal string is
// always seven characters long.
std::uint32_t draw_nonce() {
  std::random_device source;
  std::uniform_int_distribution<std::uint32_t> range(1000000, 9999998);
  return range(source);
}

// A failure to read the section is returned as an error; an absent section, or one without the
// key, falls back to the built-in salt.
Result<std::string> update_salt(const kkt_config::ConfigStore& config) {
  auto section = config.read_section<kkt_config::SecurityConfig>(kkt_config::kSecuritySection);
  if (!section) return std::unexpected(Error(section.error()));
  if (*section && (*section)->update_salt) return std::move(*(*section)->update_salt);
  return std::string(codec::kDefaultUpdateSalt);
}

boost::asio::awaitable<std::expected<void, UpdateCheckError>> do_check(Backend backend, UpdateState& state,
                                                                       UpdateOptions options) {
  using namespace detail_check;
  auto& log = util::log::get("backend::update");
  log.trace("Вызов do_check");
  log.trace("Рассчитываем контрольную сумму сборки");
  prepare_file_digests();
  auto job = checksum_job(backend.config->defaults_dir(), options.program);
  // This is a weak_ptr copy, so handing it to the blocking job does not extend the runtime's
  // lifetime.
  std::weak_ptr<const void> runtime = options.runtime;
  std::expected<std::string, std::error_code> checksum;
  // An exception escaping the job is logged and becomes a Critical error with a business cause. An
  // error code returned by the job becomes an io cause, as the missing-package test expects with
  // no_such_file_or_directory.
  try {
    checksum = co_await detail_blocking::run_kept(std::move(job), std::move(runtime));
  } catch (const std::exception& failure) {
    log.error("cannot calc md5: {}", failure.what());
    co_return critical(kChecksumFailed, Error::business(kChecksumFailed));
  }
  if (!checksum) co_return critical(kChecksumFailed, Error::io(checksum.error()));

  log.trace("Определяем текущее время");
  // Injected clock and nonce generators let tests fix both values; without them the real time and
  // a random nonce are used.
  const std::int64_t now = options.clock ? options.clock() : now_seconds();
  log.trace("Формируем запрос в backoffice");
  const std::uint32_t nonce = options.nonce ? options.nonce() : draw_nonce();
  // The salt is read once and reused later to prove the answer's signature.
  auto salt = update_salt(*backend.config);
  if (!salt) co_return critical(kRequestUnwritable, std::move(salt.error()));
  // Nonce and time travel as decimal strings, alongside the checksum.
  const UpdateCheckRequest request{std::to_string(nonce), std::move(*checksum), std::to_string(now)};
  auto body = codec::encode_request(request, *salt);
  if (!body) co_return critical(kRequestUnwritable, Error::crypto(std::move(body.error())));
  log.trace("Запрос на проверку обновлений: {}", *body);

  log.trace("Отправляем запрос в backoffice");
  backoffice::ClientOptions client_options = options.client;
  // keep_alive is always taken from the runtime handle, overriding any value the caller put in
  // options.client.
  client_options.keep_alive = options.runtime;
  const auto client = backoffice::BackofficeClient::create(*backend.config, false, std::nullopt, client_options);
  backoffice::Query query{{"kind", "1c"}};
  auto data = co_await client.check_update(std::move(query), std::move(*body));
  if (!data) {
    // Only a back-office API error with HTTP status 400 counts as a refusal and is Critical. Any
    // other status, a non-JSON reply, a time-out or a failed connection is Transport.
    const auto* refusal = data.error().get<backoffice::BackofficeError::BackofficeApiRuntimeError>();
    if (refusal != nullptr && refusal->status == 400) co_return critical(kRefused, Error(std::move(data.error())));
    co_return transport(kRequestFailed, Error(std::move(data.error())));
  }
  log.trace("Ответ от backoffice: {}", *data);

  // Nothing has been written to the state yet, so any decoding or signature failure leaves it
  // exactly as the caller passed it.
  auto answer = codec::decode_answer(*data, *salt);
  if (!answer) co_return critical(kAnswerUnreadable, answer_cause(std::move(answer.error())));

  log.trace("Обновляем в состоянии дату последней версии на {}", answer->current_version);
  log.trace("Обновляем в состоянии информацию об имеющихся новых релизах");
  // The state changes only here, after the answer is fully proved, so a later download failure
  // still leaves the new version and releases recorded.
  record_answer(state, std::move(answer->current_version), answer->releases);
  if (state.releases.empty()) co_return Outcome{};

  log.trace("Пытаемся скачать последнее обновление");
  std::filesystem::path data_dir = backend.config->data_dir();
  // A copy of the first release, so the download does not refer into state.releases; releases
  // after it are never fetched by this call.
  const UpdateStateRelease newest = state.releases.front();
  auto archive = co_await download(client, std::move(data_dir), newest);
  // The downloaded archive itself is not used here; only its failure matters, and it is reported
  // as Transport.
  if (!archive) co_return transport(kDownloadFailed, std::move(archive.error()));
  co_return Outcome{};
}

}  // namespace backend::update
