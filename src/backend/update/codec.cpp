/*
 * Encodes and decodes the messages of the update exchange. Each text goes through encode_text, a
 * reversible per-character scheme driven by a Params set: a shift within printable ASCII, reversal
 * of fixed-size blocks, then a left rotation. decode_text undoes these steps in reverse order. A
 * message is JSON with fixed keys and encoded values: request values are wrapped in copies of the
 * nonce, and answer values in copies of the mixing value. The whole JSON is then encoded with the
 * message's set, a 32-character md5 signature is interleaved into it, and the result is Base64.
 * Decoding runs the same path backwards, and for answers it recomputes the signature from the salt
 * and the decoded values.
 */
#include "backend/update/codec.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"
#include "docs_parser/strict_json.hpp"
#include "util/base64.hpp"
#include "util/md5.hpp"
#include "util/utf.hpp"

namespace backend::update::codec {
namespace detail_codec {

namespace json_read = docs_parser::json_read;
namespace json_write = docs_parser::json_write;

// The parameter sets, one per key and one per message.
constexpr Params kNonceParams{.shift = 17, .block = 3, .rotate = 5};
constexpr Params kChecksumParams{.shift = 29, .block = 4, .rotate = 11};
constexpr Params kTimeParams{.shift = 41, .block = 5, .rotate = 7};
constexpr Params kRequestParams{.shift = 13, .block = 6, .rotate = 19};
constexpr Params kAnswerParams{.shift = 23, .block = 7, .rotate = 3};
constexpr Params kMixingParams{.shift = 31, .block = 2, .rotate = 1};
constexpr Params kVersionParams{.shift = 37, .block = 3, .rotate = 4};
constexpr Params kReleaseParams{.shift = 43, .block = 4, .rotate = 6};

// The length of an md5 hex digest, which request_signature and answer_signature produce.
constexpr std::size_t kSignatureLength = 32;
// Only code points 0x20..0x7E are shifted, cyclically among these 95 (0x7E - 0x20 + 1); anything
// else, including non-ASCII, passes through unchanged.
constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kLastPrintable = 0x7E;
constexpr std::uint32_t kPrintableCount = kLastPrintable - kFirstPrintable + 1;

using CodePoints = std::u32string;

std::expected<CodePoints, std::string> code_points(std::string_view text) {
  CodePoints out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto step = util::decode_utf8_step(text, pos);
    if (!step.valid) return std::unexpected("ill-formed UTF-8 at byte " + std::to_string(pos));
    out.push_back(step.code_point);
    pos += step.length;
  }
  return out;
}

std::string utf8(const CodePoints& points) {
  std::string out;
  out.reserve(points.size());
  for (char32_t cp : points) util::append_utf8(cp, out);
  return out;
}

// Example: with the nonce set's shift of 17, '0' (0x30) goes to 0x20 + (16 + 17) % 95 = 0x41,
// which is 'A'. With a shift of 1, '~' wraps around to ' '.
void shift(CodePoints& points, std::uint32_t by) {
  by %= kPrintableCount;
  for (auto& cp : points) {
    if (cp >= kFirstPrintable && cp <= kLastPrintable) {
      cp = kFirstPrintable + (cp - kFirstPrintable + by) % kPrintableCount;
    }
  }
}

// Reverses each run of `block` characters in place; a shorter final run is reversed on its own,
// and a block of 0 or 1 leaves the text unchanged. Because the boundaries depend only on length
// and block size, applying this twice restores the text, so decode_text calls it as is. Example:
// "abcdefg" with block 3 becomes "cbafedg".
void reverse_blocks(CodePoints& points, std::uint32_t block) {
  if (block < 2) return;
  for (std::size_t at = 0; at < points.size(); at += block) {
    const auto end = std::min(points.size(), at + block);
    std::reverse(points.begin() + static_cast<std::ptrdiff_t>(at), points.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

// The rotation is taken modulo the length, so any amount works on any non-empty text. Example:
// rotating "abcde" by 7 acts as a rotation by 2, giving "cdeab".
void rotate_left(CodePoints& points, std::size_t by) {
  if (points.empty()) return;
  by %= points.size();
  std::rotate(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(by), points.end());
}

// encode_text can fail only on ill-formed UTF-8.
std::string encoded(std::string_view text, Params params) {
  // Only texts of our own (digits, digests, JSON we wrote) come here.
  auto done = encode_text(text, params);
  return done ? std::move(*done) : std::string();
}

// `inner` between two copies of `mixing`.
std::string wrapped(std::string_view mixing, std::string_view inner) {
  // Example: mixing "xy" and inner "4.1" give "xy4.1xy".
  std::string out(mixing);
  out += inner;
  out += mixing;
  return out;
}

// This is the inverse of wrapped. The text must be at least two mixing values long and must start
// and end with one; only the middle part is returned.
std::expected<std::string, std::string> unwrapped(std::string_view text, std::string_view mixing) {
  if (text.size() < 2 * mixing.size() || !text.starts_with(mixing) || !text.ends_with(mixing)) {
    return std::unexpected("a value is not enclosed in the mixing value");
  }
  return std::string(text.substr(mixing.size(), text.size() - 2 * mixing.size()));
}

// The framing both messages share: encoded with the message's set, signature interleaved, Base64.
std::expected<std::string, std::string> frame(std::string_view json, Params params, std::string_view signature) {
  // Encoding keeps the number of characters, so interleave needs JSON of at least 32 characters.
  auto text = encode_text(json, params);
  if (!text) return std::unexpected(std::move(text.error()));
  auto mixed = interleave(*text, signature);
  if (!mixed) return std::unexpected(std::move(mixed.error()));
  return util::base64::encode(*mixed);
}

struct Unframed {
  std::string json;
  std::string signature;
};

// Reverses frame: decode the Base64, split off the signature, then decode the JSON with the
// message's set. The signature is returned unchecked, for the caller to compare.
std::expected<Unframed, std::string> unframe(std::string_view base64, Params params) {
  auto bytes = util::base64::decode(base64);
  if (!bytes) return std::unexpected("not Base64: " + bytes.error());
  const std::string text(bytes->begin(), bytes->end());
  auto parts = split(text);
  if (!parts) return std::unexpected(std::move(parts.error()));
  auto json = decode_text(parts->text, params);
  if (!json) return std::unexpected(std::move(json.error()));
  return Unframed{std::move(*json), std::move(parts->signature)};
}

// A JSON text with no key given twice anywhere.
std::expected<docs_parser::JsonValue, std::string> parse_once(std::string_view text) {
  auto parsed = docs_parser::parse_strict_json_text(text);
  if (!parsed) return std::unexpected(parsed.error().log_text());
  // Only the first repeated key is reported: by its object's JSON pointer, or as top level when
  // that pointer is empty.
  if (!parsed->repeated_keys.empty()) {
    const auto& repeat = parsed->repeated_keys.front();
    return std::unexpected(repeat.object_pointer.empty() ? "a key is repeated at the top level"
                                                         : "a key is repeated in " + repeat.object_pointer);
  }
  return std::move(parsed->value);
}

// The request object as it travels (values encoded).
struct RequestRecord {
  std::string nonce;
  std::string checksum;
  std::string time;
};

// Gives read_record the field names and presence rules for a request record; all three keys are
// required.
struct RequestSchema {
  using Record = RequestRecord;
  static constexpr std::string_view name = "UpdateCheckRequest";
  static constexpr auto fields = std::tuple{
      json_read::field<&RequestRecord::nonce>("skgmtsgi", json_read::Presence::required),
      json_read::field<&RequestRecord::checksum>("rfjtuskm", json_read::Presence::required),
      json_read::field<&RequestRecord::time>("agkjtnssv", json_read::Presence::required),
  };
};

// One release of the answer as it travels.
struct ReleaseRecord {
  std::string id;
  std::string md5;
  std::string version;
  std::string release_note;
  std::string critical;

  // Reads one release through ReleaseSchema.
  static docs_parser::Result<ReleaseRecord> deserialize(const docs_parser::JsonValue& value);
};

struct ReleaseSchema {
  using Record = ReleaseRecord;
  static constexpr std::string_view name = "UpdateCheckResponseRelease";
  static constexpr auto fields = std::tuple{
      json_read::field<&ReleaseRecord::id>("ksdjv", json_read::Presence::required),
      json_read::field<&ReleaseRecord::md5>("mzqpw", json_read::Presence::required),
      json_read::field<&ReleaseRecord::version>("tyrbn", json_read::Presence::required),
      json_read::field<&ReleaseRecord::release_note>("hwqex", json_read::Presence::required),
      json_read::field<&ReleaseRecord::critical>("cgzlo", json_read::Presence::required),
  };
};

docs_parser::Result<ReleaseRecord> ReleaseRecord::deserialize(const docs_parser::JsonValue& value) {
  return json_read::read_record<ReleaseSchema>(value);
}

// The answer object as it travels, with all three values still encoded.
struct AnswerRecord {
  std::string mixing;
  std::string version;
  std::vector<ReleaseRecord> releases;
};

struct AnswerSchema {
  using Record = AnswerRecord;
  static constexpr std::string_view name = "UpdateCheckResponse";
  static constexpr auto fields = std::tuple{
      json_read::field<&AnswerRecord::mixing>("hkgjdfs", json_read::Presence::required),
      json_read::field<&AnswerRecord::version>("wrdgfgff", json_read::Presence::required),
      json_read::field<&AnswerRecord::releases>("rnlkjf", json_read::Presence::required),
  };
};

AnswerError encoding_error(std::string text) { return {AnswerError::Kind::Encoding, std::move(text)}; }

// A release value: decoded, then taken out of its mixing values.
std::expected<std::string, std::string> release_value(std::string_view text, std::string_view mixing) {
  // Every release value uses kReleaseParams and is unwrapped with the answer's already decoded
  // mixing value.
  auto plain = decode_text(text, kReleaseParams);
  if (!plain) return std::unexpected(std::move(plain.error()));
  return unwrapped(*plain, mixing);
}

}  // namespace detail_codec

using namespace detail_codec;

// The steps run as shift, then block reversal, then rotation. None of them changes the number of
// code points, so the encoded text is as long, in characters, as the plain one.
std::expected<std::string, std::string> encode_text(std::string_view text, Params params) {
  auto points = code_points(text);
  if (!points) return std::unexpected(std::move(points.error()));
  shift(*points, params.shift);
  reverse_blocks(*points, params.block);
  rotate_left(*points, params.rotate);
  return utf8(*points);
}

std::expected<std::string, std::string> decode_text(std::string_view text, Params params) {
  auto points = code_points(text);
  if (!points) return std::unexpected(std::move(points.error()));
  // A left rotation by size minus rotate modulo size completes a full turn. Example: for length 10
  // and rotate 19, encoding rotates by 9 and decoding by 10 - 9 = 1. When the amount is a multiple
  // of the size, the rotation by size reduces to none.
  if (!points->empty()) rotate_left(*points, points->size() - params.rotate % points->size());
  reverse_blocks(*points, params.block);
  // Shifting by 95 minus the shift modulo 95 brings each printable code point back. With shift 17
  // this adds 78, and 17 + 78 = 95.
  shift(*points, kPrintableCount - params.shift % kPrintableCount);
  return utf8(*points);
}

// Alternates the first 32 characters of text and signature, text first, then appends the rest of
// the text; any signature characters past 32 are dropped. Example: "T0T1…" with "S0S1…" gives
// "T0S0T1S1…T31S31T32…".
std::expected<std::string, std::string> interleave(std::string_view text, std::string_view signature) {
  auto body = code_points(text);
  if (!body) return std::unexpected(std::move(body.error()));
  auto sign = code_points(signature);
  if (!sign) return std::unexpected(std::move(sign.error()));
  if (body->size() < kSignatureLength) return std::unexpected("the text is shorter than 32 characters");
  if (sign->size() < kSignatureLength) return std::unexpected("the signature is shorter than 32 characters");
  CodePoints out;
  out.reserve(body->size() + kSignatureLength);
  for (std::size_t i = 0; i < kSignatureLength; ++i) {
    out.push_back((*body)[i]);
    out.push_back((*sign)[i]);
  }
  out.append(*body, kSignatureLength);
  return utf8(out);
}

// This is the inverse of interleave. Even positions of the first 64 code points form the start of
// the text and odd ones the signature; everything after them is the rest of the text.
std::expected<Split, std::string> split(std::string_view interleaved) {
  auto points = code_points(interleaved);
  if (!points) return std::unexpected(std::move(points.error()));
  if (points->size() < 2 * kSignatureLength) return std::unexpected("the text is shorter than 64 characters");
  CodePoints text;
  CodePoints signature;
  for (std::size_t i = 0; i < kSignatureLength; ++i) {
    text.push_back((*points)[2 * i]);
    signature.push_back((*points)[2 * i + 1]);
  }
  text.append(*points, 2 * kSignatureLength);
  return Split{utf8(text), utf8(signature)};
}

// Salt, nonce, checksum and time are concatenated with no separators before taking the md5.
std::string request_signature(std::string_view salt, const UpdateCheckRequest& fields) {
  std::string text(salt);
  text += fields.nonce;
  text += fields.checksum;
  text += fields.time;
  return util::md5_hex(text);
}

// The nonce wraps the other values: the checksum is encoded as nonce + checksum + nonce, and the
// time with two nonce copies on each side. Each key has its own Params set, and the signature
// covers the plain fields.
std::expected<std::string, std::string> encode_request(const UpdateCheckRequest& fields, std::string_view salt) {
  const auto& n = fields.nonce;
  std::string json;
  {
    json_write::ObjectWriter object(json);
    json_write::write_string(object.plain_key("skgmtsgi"), encoded(n, kNonceParams));
    json_write::write_string(object.plain_key("rfjtuskm"), encoded(n + fields.checksum + n, kChecksumParams));
    json_write::write_string(object.plain_key("agkjtnssv"), encoded(n + n + fields.time + n + n, kTimeParams));
    object.close();
  }
  return frame(json, kRequestParams, request_signature(salt, fields));
}

// The wrappers are stripped by the length of the decoded nonce. The signature is returned as sent
// and is not checked here.
std::expected<DecodedRequest, std::string> decode_request(std::string_view body) {
  auto unframed = unframe(body, kRequestParams);
  if (!unframed) return std::unexpected(std::move(unframed.error()));
  auto value = parse_once(unframed->json);
  if (!value) return std::unexpected(std::move(value.error()));
  auto record = json_read::read_record<RequestSchema>(*value);
  if (!record) return std::unexpected(record.error().log_text());
  auto nonce = decode_text(record->nonce, kNonceParams);
  auto checksum = decode_text(record->checksum, kChecksumParams);
  auto time = decode_text(record->time, kTimeParams);
  if (!nonce || !checksum || !time) return std::unexpected("a request value cannot be decoded");
  const std::string& n = *nonce;
  // Example: nonce "1234567" and time "1700000000" give a decoded time of 4 × 7 + 10 = 38
  // characters; skipping 14 leaves the 10 time characters.
  if (checksum->size() < 2 * n.size() || !checksum->starts_with(n) || !checksum->ends_with(n) ||
      time->size() < 4 * n.size() || !time->starts_with(n + n) || !time->ends_with(n + n)) {
    return std::unexpected("a request value is not enclosed in the nonce");
  }
  DecodedRequest out;
  out.fields.nonce = n;
  out.fields.checksum = checksum->substr(n.size(), checksum->size() - 2 * n.size());
  out.fields.time = time->substr(2 * n.size(), time->size() - 4 * n.size());
  out.signature = std::move(unframed->signature);
  return out;
}

// Each value is prefixed by its decimal length and a colon before hashing, so "ab" then "c" adds
// "2:ab1:c", while "a" then "bc" adds "1:a2:bc".
std::string answer_signature(std::string_view salt, const UpdateCheckResponse& answer) {
  std::string text(salt);
  auto add = [&text](std::string_view value) {
    text += std::to_string(value.size());
    text.push_back(':');
    text += value;
  };
  add(answer.mixing);
  add(answer.current_version);
  for (const auto& release : answer.releases) {
    add(release.id);
    add(release.md5);
    add(release.version);
    add(release.release_note);
    add(release.critical);
  }
  return util::md5_hex(text);
}

// Every value except the mixing value itself is wrapped in copies of the mixing value before
// encoding. The release list is written by hand as a JSON array, one object per release in the
// given order. The signature is passed in, not computed here.
std::expected<std::string, std::string> encode_answer(const UpdateCheckResponse& answer, std::string_view signature) {
  const auto& mix = answer.mixing;
  auto release_text = [&mix](std::string_view value) { return encoded(wrapped(mix, value), kReleaseParams); };
  std::string json;
  {
    json_write::ObjectWriter object(json);
    json_write::write_string(object.plain_key("hkgjdfs"), encoded(mix, kMixingParams));
    json_write::write_string(object.plain_key("wrdgfgff"), encoded(wrapped(mix, answer.current_version), kVersionParams));
    auto& list = object.plain_key("rnlkjf");
    list.push_back('[');
    bool first = true;
    for (const auto& release : answer.releases) {
      if (!first) list.push_back(',');
      first = false;
      json_write::ObjectWriter item(list);
      json_write::write_string(item.plain_key("ksdjv"), release_text(release.id));
      json_write::write_string(item.plain_key("mzqpw"), release_text(release.md5));
      json_write::write_string(item.plain_key("tyrbn"), release_text(release.version));
      json_write::write_string(item.plain_key("hwqex"), release_text(release.release_note));
      json_write::write_string(item.plain_key("cgzlo"), release_text(release.critical));
      item.close();
    }
    list.push_back(']');
    object.close();
  }
  return frame(json, kAnswerParams, signature);
}

// Failures are sorted for the caller: unframing or value decoding is Encoding, strict parsing or a
// schema mismatch is Json, and a digest mismatch is Signature. The signature is checked last, over
// the decoded values, so every value must decode before the answer can be proved.
std::expected<UpdateCheckResponse, AnswerError> decode_answer(std::string_view data, std::string_view salt) {
  auto unframed = unframe(data, kAnswerParams);
  if (!unframed) return std::unexpected(encoding_error(std::move(unframed.error())));
  auto value = parse_once(unframed->json);
  if (!value) return std::unexpected(AnswerError{AnswerError::Kind::Json, std::move(value.error())});
  auto record = json_read::read_record<AnswerSchema>(*value);
  if (!record) return std::unexpected(AnswerError{AnswerError::Kind::Json, record.error().log_text()});

  UpdateCheckResponse answer;
  auto mixing = decode_text(record->mixing, kMixingParams);
  if (!mixing) return std::unexpected(encoding_error(std::move(mixing.error())));
  answer.mixing = std::move(*mixing);
  auto version = decode_text(record->version, kVersionParams);
  if (!version) return std::unexpected(encoding_error(std::move(version.error())));
  auto current = unwrapped(*version, answer.mixing);
  if (!current) return std::unexpected(encoding_error(std::move(current.error())));
  answer.current_version = std::move(*current);
  // The five fields of each release are paired source to target and decoded and unwrapped the same
  // way; the first failure ends the whole decoding.
  for (const auto& release : record->releases) {
    UpdateCheckResponseRelease offered;
    for (auto [from, to] : {std::pair{&release.id, &offered.id}, std::pair{&release.md5, &offered.md5},
                            std::pair{&release.version, &offered.version},
                            std::pair{&release.release_note, &offered.release_note},
                            std::pair{&release.critical, &offered.critical}}) {
      auto plain = release_value(*from, answer.mixing);
      if (!plain) return std::unexpected(encoding_error(std::move(plain.error())));
      *to = std::move(*plain);
    }
    answer.releases.push_back(std::move(offered));
  }

  const auto expected = answer_signature(salt, answer);
  if (expected.size() != unframed->signature.size() || expected != unframed->signature) {
    return std::unexpected(AnswerError{AnswerError::Kind::Signature, "the answer's signature differs"});
  }
  return answer;
}

}  // namespace backend::update::codec
