#pragma once
// The encoding of the update check exchange, shared by the service and the fake back office of
// the tests: pure and two-way (each message can be written and read back).
//
// Text encoding. A text is taken as its Unicode scalar values and put through three steps, each
// with a small parameter; a parameter set belongs to one key (or to a whole message):
//   1. shift: every printable ASCII character (U+0020..U+007E) moves `shift` places forward
//      within that range, wrapping round; every other character stays;
//   2. reverse: the text is cut into blocks of `block` characters (the last one may be shorter)
//      and each block is reversed;
//   3. rotate: the text is rotated left by `rotate` places (modulo its length).
// Decoding runs the inverse steps in the opposite order. A text that is no well-formed UTF-8
// cannot be encoded or decoded.
//
// Request (the body of POST …/update/check?kind=1c): the object
//   {"skgmtsgi":E1(nonce),"rfjtuskm":E2(nonce+checksum+nonce),"agkjtnssv":E3(nonce+nonce+time+nonce+nonce)}
// written compact, the whole text encoded with the request's set, the 32 characters of the
// request signature md5(salt+nonce+checksum+time) interleaved with its first 32 characters
// (t1 s1 t2 s2 … t32 s32, then the rest of the text), and the result written in Base64.
//
// Answer (the "data" text of the back office's envelope): the same framing with the answer's set
// and the answer signature, around the object
//   {"hkgjdfs":E(mix),"wrdgfgff":E(mix+version+mix),"rnlkjf":[{"ksdjv":E(mix+id+mix),
//    "mzqpw":E(mix+md5+mix),"tyrbn":E(mix+version+mix),"hwqex":E(mix+note+mix),
//    "cgzlo":E(mix+critical+mix)}, …]}
// where mix is the answer's mixing value. The answer signature is the MD5 text digest of the
// salt followed by every decoded value (mixing value, version, then each release's five values
// in order), each preceded by its length in bytes in decimal and ":".
//
// The salt is the update salt of the configuration (section "security"); it is a secret and
// never logged.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backend/update/structures.hpp"

namespace backend::update {

// The three plain texts of one request.
struct UpdateCheckRequest {
  std::string nonce;     // 7 decimal digits
  std::string checksum;  // the build checksum
  std::string time;      // seconds since 1970 in decimal

  friend bool operator==(const UpdateCheckRequest&, const UpdateCheckRequest&) = default;
};

// An answer, decoded.
struct UpdateCheckResponse {
  std::string mixing;
  std::string current_version;
  std::vector<UpdateCheckResponseRelease> releases;

  friend bool operator==(const UpdateCheckResponse&, const UpdateCheckResponse&) = default;
};

}  // namespace backend::update

namespace backend::update::codec {

// The salt when the configuration names none: 25 ASCII characters.
inline constexpr std::string_view kDefaultUpdateSalt = "tq7Vw2mLx9Rk4bZs8Hn3Pd6Jf";

struct Params {
  std::uint32_t shift = 0;
  std::uint32_t block = 1;
  std::uint32_t rotate = 0;
};

// The encoding steps; the error is an English description.
std::expected<std::string, std::string> encode_text(std::string_view text, Params params);
std::expected<std::string, std::string> decode_text(std::string_view text, Params params);

// The signature's characters interleaved into the first 32 characters of `text`; both must hold
// at least 32 characters (Unicode scalar values).
std::expected<std::string, std::string> interleave(std::string_view text, std::string_view signature);
// The inverse: the text and the 32-character signature.
struct Split {
  std::string text;
  std::string signature;
};
std::expected<Split, std::string> split(std::string_view interleaved);

// --- Request ------------------------------------------------------------------------------------

// md5(salt + nonce + checksum + time) as 32 lower-case hexadecimal digits.
std::string request_signature(std::string_view salt, const UpdateCheckRequest& fields);

// The request body (Base64 text).
std::expected<std::string, std::string> encode_request(const UpdateCheckRequest& fields, std::string_view salt);

struct DecodedRequest {
  UpdateCheckRequest fields;
  std::string signature;  // as the request carried it
};
// Reads a request body back; the error describes the first fault. The signature is not judged.
std::expected<DecodedRequest, std::string> decode_request(std::string_view body);

// --- Answer -------------------------------------------------------------------------------------

std::string answer_signature(std::string_view salt, const UpdateCheckResponse& answer);

// The "data" text of an answer carrying `signature` (answer_signature for a true one).
std::expected<std::string, std::string> encode_answer(const UpdateCheckResponse& answer, std::string_view signature);

// Why an answer could not be read.
struct AnswerError {
  enum class Kind : std::uint8_t {
    Encoding,   // a decoding or unwrapping step failed
    Json,       // the decoded text is not the answer record
    Signature,  // the signatures differ
  };
  Kind kind;
  std::string text;  // English, without values of the answer
};

// Decodes the "data" text and proves its signature with `salt`.
std::expected<UpdateCheckResponse, AnswerError> decode_answer(std::string_view data, std::string_view salt);

}  // namespace backend::update::codec
