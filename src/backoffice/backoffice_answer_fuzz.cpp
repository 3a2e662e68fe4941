// Fuzz target of the reading of a back-office answer: the input is one answer (two bytes of HTTP
// status, big-endian; one byte choosing the Content-Type from a table of charsets; the rest the
// body), read as the envelope of every record a request can expect. Besides crashes and sanitizer
// reports it checks that the outcome is a record or one of the three errors of an answer, and
// that whether the envelope is a refusal or no envelope at all does not depend on the record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "backoffice/answer.hpp"
#include "backoffice/records.hpp"

namespace backoffice::detail_answer_fuzz {

constexpr std::string_view kContentTypes[] = {
    "",
    "application/json",
    "application/json; charset=utf-8",
    "application/json; charset=windows-1251",
    "text/html; charset=\"koi8-r\"",
    "application/json; charset=utf-16",
    "application/json; charset=iso-8859-5",
    "application/json; charset=no-such-charset",
};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The envelope's verdict that every record must share: the refusal or non-envelope error, or
// nothing for the other outcomes.
template <class T>
std::optional<BackofficeError> verdict(const HttpAnswer& answer) {
  const auto result = read_answer<T>(answer);
  if (result) return std::nullopt;
  const BackofficeError& error = result.error();
  if (const auto* api = error.get<BackofficeError::BackofficeApiRuntimeError>()) {
    check(api->status == answer.status);
    return error;
  }
  if (const auto* server = error.get<BackofficeError::BackofficeServerRuntimeError>()) {
    check(server->status == answer.status);
    return error;
  }
  check(error.get<BackofficeError::ResponseDeserializationError>() != nullptr);
  return std::nullopt;
}

}  // namespace backoffice::detail_answer_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace backoffice;
  using namespace backoffice::detail_answer_fuzz;
  if (size < 3) return 0;
  HttpAnswer answer;
  answer.status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  answer.content_type = std::string(kContentTypes[data[2] % std::size(kContentTypes)]);
  answer.body.assign(reinterpret_cast<const char*>(data + 3), size - 3);

  const auto first = verdict<GetTokenResult>(answer);
  check(verdict<GoodsDictionaries>(answer) == first);
  check(verdict<SyncPage<SyncAgent>>(answer) == first);
  check(verdict<SyncPage<SyncSupplier>>(answer) == first);
  check(verdict<SyncPage<SyncGoodGroup>>(answer) == first);
  check(verdict<SyncPage<SyncGood>>(answer) == first);
  check(verdict<std::vector<SyncCoworker>>(answer) == first);
  check(verdict<std::string>(answer) == first);
  return 0;
}
