/*
 * Registers fake back-office handlers for the update service. set_update_check installs a standing
 * handler that checks the method and kind query, decodes the body with the service's own codec,
 * verifies its signature with the script's salt, and answers with the scripted version and
 * releases, signed with answer_salt or else salt. set_release serves fixed archive bytes at a
 * release address.
 */
#include "fake_backoffice/update_routes.hpp"

#include <utility>

namespace fake_backoffice {

std::string update_check_path(std::string_view segment) { return "/" + std::string(segment) + "/api/v1/update/check"; }

std::string release_path(std::string_view id, std::string_view segment) {
  return "/" + std::string(segment) + "/api/v1/storage/releases/" + std::string(id) + ".zip";
}

std::optional<backend::update::codec::DecodedRequest> decoded_update_request(const RecordedRequest& request) {
  auto decoded = backend::update::codec::decode_request(request.body);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

void set_update_check(FakeBackoffice& fake, UpdateCheckScript script, std::string_view segment) {
  namespace codec = backend::update::codec;
  fake.on(update_check_path(segment), [script = std::move(script)](const RecordedRequest& request) {
    // query_value gives nothing when "kind" is absent, and nothing never equals "1c", so a request
    // without kind is refused too.
    if (request.method != "POST" || request.query_value("kind") != "1c") return Reply::refusal(400, "bad request");
    const auto decoded = decoded_update_request(request);
    if (!decoded) return Reply::refusal(400, "unreadable request");
    if (decoded->signature != codec::request_signature(script.salt, decoded->fields)) {
      return Reply::refusal(400, "wrong signature");
    }
    const backend::update::UpdateCheckResponse answer{script.mixing, script.current_version, script.releases};
    std::string signature = codec::answer_signature(script.answer_salt.value_or(script.salt), answer);
    // Character 7 becomes '1' when it was '0' and '0' otherwise, so it always differs from the
    // correct signature.
    if (script.break_signature) signature[7] = signature[7] == '0' ? '1' : '0';
    auto data = codec::encode_answer(answer, signature);
    if (!data) return Reply::refusal(500, "answer not encoded");
    return Reply::data(Json(std::move(*data)));
  });
}

void set_release(FakeBackoffice& fake, std::string_view id, std::string archive, std::string_view segment) {
  fake.on(release_path(id, segment),
          [archive = std::move(archive)](const RecordedRequest&) { return Reply::archive(archive); });
}

}  // namespace fake_backoffice
