#pragma once
// The fake back office's update routes, speaking the service's own update codec:
//   POST /<lk>/api/v1/update/check?kind=1c   a scripted release list, signed
//   GET  /<lk>/api/v1/storage/releases/<id>.zip   release archives
//
//   fake_backoffice::set_update_check(fake, {.current_version = "4.1.0", .releases = {release}});
//   fake_backoffice::set_release(fake, "42", fake_backoffice::archives::zip({{"up2.exe", script}}));
//   ... run the check ...
//   auto request = fake_backoffice::decoded_update_request(fake.requests()[0]);   // nonce, checksum, time

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/update/codec.hpp"
#include "fake_backoffice/fake_backoffice.hpp"

namespace fake_backoffice {

struct UpdateCheckScript {
  std::string current_version = "4.1.0";
  std::vector<backend::update::UpdateCheckResponseRelease> releases;
  // The back office's copy of the update salt (the service's built-in one unless told).
  std::string salt{backend::update::codec::kDefaultUpdateSalt};
  std::string mixing = "5307";
  // The answer signed with this salt instead of `salt` (requests are still checked with `salt`).
  std::optional<std::string> answer_salt;
  // The answer's signature with one character changed.
  bool break_signature = false;
};

// "/lk/api/v1/update/check"
std::string update_check_path(std::string_view segment = "lk");
// "/lk/api/v1/storage/releases/<id>.zip"
std::string release_path(std::string_view id, std::string_view segment = "lk");

// The standing handler of the update check. A request that is no POST with kind=1c, whose body
// the codec cannot read, or whose signature is not the one the script's salt gives, is refused
// with 400; any other request gets the scripted answer.
void set_update_check(FakeBackoffice& fake, UpdateCheckScript script, std::string_view segment = "lk");

// The update check request as the fake read it; nothing when its body cannot be read.
std::optional<backend::update::codec::DecodedRequest> decoded_update_request(const RecordedRequest& request);

// The standing answer of a release archive's address: the bytes with status 200.
void set_release(FakeBackoffice& fake, std::string_view id, std::string archive, std::string_view segment = "lk");

}  // namespace fake_backoffice
